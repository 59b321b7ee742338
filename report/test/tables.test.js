// The lists as rows of text (report/tables.js): splits per day,
// per segment and per kilometre, the stops and the glitches, with local
// times, dates where a track spans days, paces where they fit, and "and N
// more" beyond the lists that the block holds.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const data = require('../data.js');
const tables = require('../tables.js');
const { block } = require('./block.js');

const MIN = 60000, HOUR = 3600000, DAY = 86400000;
const T0 = Date.parse('2024-07-03T06:00:00Z');  // 08:00 in Vienna

// Two days' walk in Vienna, 08:00 to 14:59 local each day, in two
// segments, 12.5 km a day in 3 h moving; the block lists one of the three
// stops and two of the 25 kilometres.
function twoDays(overrides = {}) {
  const points = [{ ms: T0, lat: 472600, lon: 113900 },
                  { ms: T0 + 6 * HOUR + 59 * MIN, lat: 473000, lon: 114000 },
                  { ms: T0 + DAY, lat: 473000, lon: 114000, line: true },
                  { ms: T0 + DAY + 6 * HOUR + 59 * MIN, lat: 474000, lon: 115000 }];
  const day = (k, from, to) => [19907 + k, from, to, 472600, 113900, 473000, 114000, 12500,
                                3 * HOUR];
  const b = block(Object.assign({
    points, zone: 'Europe/Vienna', transitions: [[T0, 7200, 'CEST']],
    summary: { distanceM: 25300, movingMs: 6 * HOUR + 4 * MIN, segments: 2, stops: 3 },
    stops: [[T0 + 4 * HOUR, T0 + 5 * HOUR + 30000, 472800, -1799999]],
    splits: {
      days: { count: 2, list: [day(0, T0, T0 + 6 * HOUR + 59 * MIN),
                               day(1, T0 + DAY, T0 + DAY + 6 * HOUR + 59 * MIN)] },
      segments: { count: 2, list: [day(0, T0, T0 + 6 * HOUR + 59 * MIN).slice(1),
                                   day(1, T0 + DAY, T0 + DAY + 6 * HOUR + 59 * MIN).slice(1)] },
      km: { count: 25, list: [[T0 + 14 * MIN, 14 * MIN], [T0 + 30 * MIN + 30000, 15 * MIN]] }
    },
    glitches: { count: 2, list: [[17, T0 + 3 * DAY, 0, 0, 1], [5, T0 + 20000, 472700, 113950, 0]] }
  }, overrides));
  b.stops.count = 3;
  return data.readModel(b);
}

test('splits per day and per segment: times, distance, time moving, speed and pace', () => {
  const m = twoDays();
  assert.ok(tables.paceFits(m));
  assert.ok(tables.manyDays(m));
  const days = tables.dayTable(m);
  assert.deepEqual(days.columns, ['Day', 'Distance', 'Moving', 'Average']);
  assert.deepEqual(days.rows[1].cells, [['Thu 4 Jul', '08:00\u201314:59'], '12.50 km',
                                        '3 h 00 min', ['4.2 km/h', '14:24 min/km']]);
  assert.deepEqual([days.rows[1].t0, days.rows[1].t1, days.more],
                   [T0 + DAY, T0 + DAY + 6 * HOUR + 59 * MIN, 0]);
  // The segments carry their day, the track spanning two.
  const segments = tables.segmentTable(m);
  assert.deepEqual(segments.rows[0].cells.slice(0, 2), ['1', ['Wed 3 Jul', '08:00\u201314:59']]);
  // A segment that runs past midnight names the second day too.
  const night = twoDays({ splits: { segments: { count: 1, list: [
    [T0 + 15 * HOUR, T0 + 17 * HOUR, 1, 2, 3, 4, 0, 0]] } } });
  assert.deepEqual(tables.segmentTable(night).rows[0].cells.slice(1),
                   [['Wed 3 Jul', '23:00\u2013Thu 4 Jul, 01:00'], '0 m', '\u2014', '\u2014']);
});

test('where a stretch began and ended, as the places near its ends name it', () => {
  const wien = { name: 'Vienna', country: 'AT' }, linz = { name: 'Linz', country: 'AT' };
  const cases = [[wien, wien, 'near Vienna, AT'], [wien, linz, 'from near Vienna, AT to near Linz, AT'],
                 [wien, null, 'from near Vienna, AT'], [null, linz, 'to near Linz, AT'],
                 [null, null, null]];
  for (const [a, b, want] of cases) assert.equal(tables.nearText(a, b), want);
  // Each day's split names where it began and ended, below its times.
  const geography = {
    credit: 'c', box: { south: 470000, north: 480000, west: 110000, east: 120000 },
    layers: [{ scale: 10, tolerance: 1, land: { lat: '', lon: '', ends: '' },
               coast: { lat: '', lon: '', ends: '' }, borders: { lat: '', lon: '', ends: '' } }],
    places: [], near: { start: ['Vienna', 'AT'], end: ['Linz', 'AT'],
                        days: [[['Vienna', 'AT'], ['Vienna', 'AT']], [null, ['Linz', 'AT']]] }
  };
  const days = tables.dayTable(twoDays({ geography })).rows.map((r) => r.cells[0]);
  assert.deepEqual(days, [['Wed 3 Jul', '08:00\u201314:59', 'near Vienna, AT'],
                          ['Thu 4 Jul', '08:00\u201314:59', 'to near Linz, AT']]);
});

test('splits per kilometre where a pace fits, with "and N more"', () => {
  const km = tables.kmTable(twoDays());
  assert.deepEqual(km.columns, ['Km', 'Reached', 'Time', 'Pace']);
  assert.deepEqual(km.rows.map((r) => r.cells), [
    ['1', 'Wed 3 Jul, 08:14', '14:00', '14:00 /km'],
    ['2', 'Wed 3 Jul, 08:30', '16:30', '15:00 /km']]);
  assert.equal(km.more, 23);
  // Every kilometre listed: the rest of the distance closes the list.
  const short = twoDays({ summary: { distanceM: 2300, movingMs: 35 * MIN } });
  short.splits.km.count = 2;
  const rest = tables.kmTable(short);
  assert.deepEqual(rest.rows[2].cells, ['+300 m', 'Thu 4 Jul, 14:59', '30:28:30', '20:00 /km']);
  assert.equal(rest.more, 0);
  // A drive: no pace, no splits per kilometre.
  const drive = twoDays({ summary: { distanceM: 300000, movingMs: 4 * HOUR } });
  assert.ok(!tables.paceFits(drive));
  assert.equal(tables.kmTable(drive), null);
  assert.deepEqual(tables.dayTable(drive).rows[0].cells[3], '4.2 km/h');
});

test('stops and glitches', () => {
  const m = twoDays();
  const stops = tables.stopTable(m);
  assert.deepEqual(stops.rows[0].cells, ['1', ['Wed 3 Jul', '12:00\u201313:00'], '1 h 00 min',
                                         ['47.2800,', '-179.9999']]);
  assert.equal(stops.more, 2);
  const glitches = tables.glitchTable(m);
  assert.deepEqual(glitches.rows.map((r) => r.cells), [
    ['17', ['2024-07-06 08:00:00', 'CEST'], ['0.0000,', '0.0000'],
     'time out of line'],
    ['5', ['2024-07-03 08:00:20', 'CEST'], ['47.2700,', '11.3950'],
     'position out of reach']]);
  assert.equal(glitches.more, 0);
});

test('what the page holds of a file of tiles', () => {
  const t = { file: 'city.mbtiles', bound: 8388608, count: 214, minZoom: 12, maxZoom: 16,
              leftOut: { from: 17, to: 17, why: 'bound' } };
  assert.deepEqual(tables.tilesLines(t), ['city.mbtiles: 214 tiles, zooms 12 to 16',
    'zoom 17 left out: the page holds at most 8 MiB of tiles']);
  t.bound = 1000;
  assert.equal(tables.tilesLines(t)[1], 'zoom 17 left out: the page holds at most 1,000 bytes of tiles');
  t.leftOut = { from: 19, to: 22, why: 'lookups' };
  t.count = 1;
  t.maxZoom = 12;
  assert.deepEqual(tables.tilesLines(t), ['city.mbtiles: 1 tile, zoom 12',
    'zooms 19 to 22 left out: too many tiles to look up']);
  assert.deepEqual(tables.tilesLines({ file: 'far.mbtiles', count: 0, leftOut: null }),
                   ['far.mbtiles: no tile of the track']);
});
