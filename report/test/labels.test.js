// Where the names of places go (report/labels.js): the cells that
// the track and the marks take, the names placed beside their dots where
// they take none, the largest first, and their sizes by population.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const labels = require('../labels.js');

// The cells taken, as rows of '#' and '.'.
function picture(o) {
  const rows = [];
  for (let r = 0; r < o.rows; r++) {
    let row = '';
    for (let c = 0; c < o.cols; c++) row += o.taken[r * o.cols + c] ? '#' : '.';
    rows.push(row);
  }
  return rows;
}

test('the cells that segments and boxes take', () => {
  // A grid of 10 x 5 cells of 4 pixels.
  const cases = [
    // A step within a cell, and pad around it.
    [(o) => o.markSegment(5, 5, 7, 7, 2), ['###.......', '###.......', '###.......',
                                           '..........', '..........']],
    // A diagonal across the grid: the cells along it, and no more.
    [(o) => o.markSegment(0, 0, 39, 19, 1), ['###.......', '.####.....', '...####...',
                                             '.....####.', '.......###']],
    // A long line far beyond the grid, crossing it: only its crossing.
    [(o) => o.markSegment(-4000, 10, 4000, 10, 1), ['..........', '..........', '##########',
                                                    '..........', '..........']],
    // A line wholly off the grid takes nothing.
    [(o) => o.markSegment(-400, -50, 400, -60, 2), ['..........', '..........', '..........',
                                                    '..........', '..........']],
    // A box, cut at the grid's edge.
    [(o) => o.markBox(30, 12, 60, 15), ['..........', '..........', '..........',
                                        '.......###', '..........']]
  ];
  for (const [mark, want] of cases) {
    const o = new labels.Occupancy(40, 20, 4);
    mark(o);
    assert.deepEqual(picture(o), want, String(mark));
  }
  const o = new labels.Occupancy(40, 20, 4);
  o.markBox(16, 8, 19, 11);
  assert.equal(o.isFree(0, 0, 15, 7), true);
  assert.equal(o.isFree(10, 4, 16, 8), false);   // touches the box's cell
  assert.equal(o.isFree(-1, 0, 10, 5), false);   // leaves the grid
  assert.equal(o.isFree(30, 10, 41, 12), false);
});

test('names beside their dots where they take nothing, the largest first', () => {
  const place = (x, y, width) => ({ x, y, width, height: 12, dot: 3 });
  // A view of 200 x 100 pixels, a track across it at y = 50.
  function view(cell) {
    const o = new labels.Occupancy(200, 100, cell);
    o.markSegment(0, 50, 200, 50, 3);
    return o;
  }
  // Right of the dot by default; left where the right leaves the view;
  // above where marks take both sides; below when only that is free; a
  // dot on the track is not named. (Cells of a pixel: the boxes exact.)
  const o = view(1);
  o.markBox(105, 19, 150, 28);   // beside the third place, right and left
  o.markBox(50, 19, 95, 28);
  o.markBox(105, 66, 150, 76);   // right, left and above the fourth place
  o.markBox(50, 66, 95, 76);
  o.markBox(85, 57, 115, 60);
  const placed = labels.placeLabels(o, [
    place(20, 90, 40), place(180, 90, 40), place(100, 20, 30), place(100, 75, 30),
    place(60, 50, 30)], 2, 10);
  assert.deepEqual(placed.map((p) => [p.index, p.side]),
                   [[0, 'right'], [1, 'left'], [2, 'above'], [3, 'below']]);
  assert.deepEqual(placed[0].box, { left: 26, top: 84, right: 66, bottom: 96 });
  assert.deepEqual(placed[3].box, { left: 85, top: 79, right: 115, bottom: 91 });
  // A city that the track runs through is named near its dot without it
  // (the nearest room first: 14 pixels above, beside the track), a town
  // not.
  const city = labels.placeLabels(view(1), [Object.assign(place(60, 50, 30), { area: true }),
                                            place(120, 50, 30)], 2, 10);
  assert.deepEqual(city, [{ index: 0, side: 'area',
                            box: { left: 45, top: 30, right: 75, bottom: 42 } }]);
  // A place of the heading whose dot the track covers, in a band of track
  // 100 pixels high: a city's reach finds no room, the heading's does,
  // above the band.
  const band = () => {
    const v = new labels.Occupancy(200, 200, 1);
    v.markBox(0, 60, 200, 160);
    return v;
  };
  assert.deepEqual(labels.placeLabels(band(), [Object.assign(place(100, 110, 30),
                                                             { area: true })], 2, 10), []);
  assert.deepEqual(labels.placeLabels(band(), [Object.assign(place(100, 110, 30),
                                                             { area: true, heading: true })],
                                      2, 10),
                   [{ index: 0, side: 'area', box: { left: 85, top: 34, right: 115, bottom: 46 } }]);
  // A place of the heading whose dot is free but hemmed in by the track on
  // every side: named without its dot, above the band.
  const hemmed = new labels.Occupancy(200, 200, 1);
  hemmed.markBox(0, 60, 200, 104);
  hemmed.markBox(0, 116, 200, 160);
  assert.deepEqual(labels.placeLabels(hemmed, [Object.assign(place(100, 110, 30),
                                                             { heading: true })], 2, 10),
                   [{ index: 0, side: 'area', box: { left: 85, top: 34, right: 115, bottom: 46 } }]);
  // A smaller place beside a larger one yields to it: its name would take
  // the larger one's cells.
  const both = labels.placeLabels(view(4), [place(20, 20, 60), place(30, 22, 20),
                                           place(120, 20, 20)], 2, 10);
  assert.deepEqual(both.map((p) => p.index), [0, 2]);
  // No more than most of them.
  assert.equal(labels.placeLabels(view(4), [place(20, 20, 20), place(120, 20, 20),
                                           place(20, 80, 20)], 2, 2).length, 2);
  // Zoomed out, places crowd together and fewer are named.
  const crowd = (spread) => labels.placeLabels(new labels.Occupancy(200, 100, 4),
    [0, 1, 2, 3, 4, 5].map((k) => place(100 + spread * (k % 3 - 1), 50 + spread * (k > 2 ? 1 : -1),
                                        24)), 3, 10).length;
  assert.ok(crowd(8) < crowd(40), `${crowd(8)} names close together, ${crowd(40)} apart`);
  assert.equal(crowd(40), 6);
});

test('names sized by population, districts apart', () => {
  const cases = [
    [{ population: 1691468, kind: 1 }, { size: 15, weight: 600, italic: false, dot: 3.5, area: true }],
    [{ population: 132493, kind: 2 }, { size: 13, weight: 600, italic: false, dot: 3, area: true }],
    [{ population: 201882, kind: 3 }, { size: 12, weight: 600, italic: true, dot: 3, area: true }],
    [{ population: 27949, kind: 0 }, { size: 12, weight: 400, italic: false, dot: 2.5, area: false }],
    [{ population: 2684, kind: 2 }, { size: 11, weight: 400, italic: false, dot: 2.5, area: false }],
    [{ population: 0, kind: 0 }, { size: 11, weight: 400, italic: false, dot: 2.5, area: false }]
  ];
  for (const [p, want] of cases) assert.deepEqual(labels.placeStyle(p), want, JSON.stringify(p));
});

test('the places that the heading names: by name and country, nearest the end', () => {
  const places = [
    { name: 'Lugano', country: 'CH', lat: 460000, lon: 89500 },
    { name: 'Hafen', country: 'WL', lat: 420000, lon: 135000 },
    { name: 'Hafen', country: 'WL', lat: 445000, lon: 145000 },
    { name: 'Hafen', country: 'EL', lat: 440000, lon: 140000 }
  ];
  const near = [{ name: 'Hafen', country: 'WL' }, { name: 'Lugano', country: 'CH' }];
  assert.deepEqual(labels.headingPlaces(places, near, [{ lat: 441000, lonU: 141000 },
                                                       { lat: 0, lonU: 0 }]), [2, 0]);
  assert.deepEqual(labels.headingPlaces(places, [null, { name: 'Suva', country: 'FJ' }],
                                        [{ lat: 0, lonU: 0 }, { lat: 0, lonU: 0 }]), [-1, -1]);
  assert.deepEqual(labels.headingPlaces(places, near, [null, null]), [-1, -1]);
});

