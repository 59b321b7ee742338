// The data block decoded (report/data.js): the VLQ strings and
// runs of report-data.md, a block read into the model, the zone's
// transitions across changes of summer time, the lists, the geography and
// the tiles, the checks that refuse a damaged block, and the look-ups by
// time.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const data = require('../data.js');
const format = require('../format.js');
const { vlq, block, shapes } = require('./block.js');

test('VLQ strings: the examples of report-data.md and the ends of the range', () => {
  const table = [['A', [0]], ['B', [-1]], ['C', [1]], ['e', [15]], ['gB', [16]],
                 ['v+B', [-1000]], ['w+B', [1000]], ['', []]];
  for (const [text, want] of table) {
    assert.deepEqual(Array.from(data.decodeNumbers(text)), want, text);
  }
  const big = [2 ** 52, -(2 ** 52), 2 ** 32 * 1000 + 65535, 1e15 + 1];
  assert.deepEqual(Array.from(data.decodeNumbers(vlq(big))), big);
  assert.deepEqual(Array.from(data.decodeDeltas(vlq([5, -2, 3]))), [5, 3, 6]);
  for (const [bad, why] of [['A*', /character/], ['g', /ends inside/],
                            ['gggggggggggggA', /too long/]]) {
    assert.throws(() => data.decodeNumbers(bad), why, bad);
  }
  assert.throws(() => data.decodeDeltas('AAA', 2), /3 numbers instead of 2/);
});

test('runs of a value over the points', () => {
  // 0 before the first pair; 7 from point 2; 7 - 3 = 4 from point 5.
  assert.deepEqual(Array.from(data.decodeRuns(vlq([2, 7, 3, -3]), 7, 'runs')),
                   [0, 0, 7, 7, 7, 4, 4]);
  assert.deepEqual(Array.from(data.decodeRuns('', 3, 'runs')), [0, 0, 0]);
  assert.throws(() => data.decodeRuns(vlq([4, 1]), 3, 'the turns'), /the turns are not in order/);
  assert.throws(() => data.decodeRuns(vlq([1]), 3, 'the turns'), /not pairs/);
});

test('a block read into plain arrays', () => {
  const t0 = Date.parse('2024-03-31T00:59:50Z');
  // Across 180 degrees (a turn), a second line, a point earlier in time
  // than the one before, levels, records and speeds.
  const points = [
    { ms: t0, lat: 100000, lon: 1799990, rec: 4, kmh10: -1 },
    { ms: t0 + 10000, lat: 100010, lon: -1799995, turn: 1, level: 2, rec: 5, kmh10: 52 },
    { ms: t0 + 5000, lat: 100020, lon: -1799980, turn: 1, line: true, level: 3, rec: 9,
      kmh10: 61 }
  ];
  const m = data.readModel(block({
    points, bucketMs: 1000,
    // The last bucket moving longer than it lasts: segments that overlap
    // in time (time going back) both move in it.
    buckets: [[1711846790, 52, 14, 1000], [1711846795, -1, 3, 0], [1711846796, 61, 17, 1500]]
  }));
  assert.equal(m.n, 3);
  assert.deepEqual(Array.from(m.lonU), [1799990, 1800005, 1800020]);
  assert.deepEqual(Array.from(m.startsLine), [1, 0, 1]);
  assert.deepEqual(Array.from(m.level), [0, 2, 3]);
  assert.deepEqual(Array.from(m.records), [4, 5, 9]);
  assert.deepEqual(Array.from(m.kmh10), [-1, 52, 61]);
  assert.deepEqual(Array.from(m.byTime), [0, 2, 1]);
  assert.deepEqual(m.start, { lat: 100000, lonU: 1799990, ms: t0, record: 4 });
  assert.deepEqual(m.end, { lat: 100020, lonU: 1800020, ms: t0 + 5000, record: 9 });
  assert.deepEqual(Array.from(m.keys), [1711846790, 1711846795, 1711846796]);
  assert.deepEqual(Array.from(m.kmh), [5.2, NaN, 6.1]);
  assert.deepEqual(Array.from(m.dm), [14, 3, 17]);
  assert.deepEqual(Array.from(m.moving), [1000, 0, 1500]);
  assert.equal(data.pointAtTime(m, t0 + 4000), 2);
  assert.equal(data.pointAtTime(m, t0 + 2500), 0);   // the earlier of equals
  assert.equal(data.pointAtTime(m, t0 + 60000), 1);
  assert.equal(data.speedAtTime(m, 1711846790500), 5.2);
  assert.equal(data.speedAtTime(m, 1711846791000), null);  // no bucket
  assert.equal(data.speedAtTime(m, 1711846795500), null);  // a bucket of distance only
  assert.equal(data.speedAtTime(m, 1711846796999), 6.1);
});

// The zone's transitions as Intl has them, from..to: the first entry, and
// one at each change of offset or name, found by bisection within the day.
const formats = {};
function intlTransitions(zone, from, to) {
  const f = formats[zone] || (formats[zone] = new Intl.DateTimeFormat('en-US', {
    timeZone: zone, timeZoneName: 'short', hourCycle: 'h23', year: 'numeric',
    month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric'
  }));
  const at = (ms) => {
    const parts = {};
    f.formatToParts(new Date(ms)).forEach((p) => { parts[p.type] = p.value; });
    const local = Date.UTC(+parts.year, parts.month - 1, +parts.day, +parts.hour,
                           +parts.minute, +parts.second);
    return [Math.round((local - Math.floor(ms / 1000) * 1000) / 1000), parts.timeZoneName];
  };
  const out = [[from, ...at(from)]];
  for (let t = from; t < to; t += 86400000) {
    const a = at(t), b = at(Math.min(to, t + 86400000));
    if (a[0] === b[0] && a[1] === b[1]) continue;
    let lo = t, hi = Math.min(to, t + 86400000);
    while (hi - lo > 1000) {
      const mid = lo + Math.floor((hi - lo) / 2000) * 1000;
      const v = at(mid);
      if (v[0] === a[0] && v[1] === a[1]) lo = mid; else hi = mid;
    }
    out.push([hi, ...at(hi)]);
  }
  return out;
}

test('local times from the zone\u2019s transitions across changes of summer time', () => {
  const cases = [
    // zone, from, to: a year of Berlin, New York's autumn night twice, Lord
    // Howe's half hour.
    ['Europe/Berlin', '2024-01-01T00:00:00Z', '2025-01-01T00:00:00Z', 3],
    ['America/New_York', '2024-11-03T04:00:00Z', '2024-11-03T08:00:00Z', 2],
    ['Australia/Lord_Howe', '2024-04-06T12:00:00Z', '2024-04-07T12:00:00Z', 2]
  ];
  for (const [zone, from, to, count] of cases) {
    const a = Date.parse(from), b = Date.parse(to);
    const transitions = intlTransitions(zone, a, b);
    assert.equal(transitions.length, count, zone);
    const m = data.readModel(block({
      points: [{ ms: a, lat: 0, lon: 0 }, { ms: b, lat: 0, lon: 0 }], zone, transitions
    }));
    // Around each change, a millisecond before and at it, and before the
    // first entry and after the last.
    const instants = [a - 86400000, b + 86400000];
    transitions.slice(1).forEach((t) => instants.push(t[0] - 1, t[0], t[0] + 1800000));
    for (const t of instants) {
      const want = intlTransitions(zone, t, t)[0];
      const got = data.zoneAt(m, t);
      if (t < a || t > b) {
        // Outside the track the nearest entry holds.
        const edge = t < a ? transitions[0] : transitions[transitions.length - 1];
        assert.deepEqual([got.offset, got.abbr], [edge[1], edge[2]], `${zone} ${t}`);
        continue;
      }
      assert.equal(got.offset, want[1], `${zone} ${new Date(t).toISOString()}`);
      assert.equal(data.offsetAtTime(m, t), want[1]);
    }
  }
  // The names as the page writes them: letters as they are, digits as an
  // offset.
  const m = data.readModel(block({
    points: [{ ms: 0, lat: 0, lon: 0 }], zone: 'Asia/Kathmandu',
    transitions: [[0, 19800, '+0530'], [504901800000, 20700, '+0545']]
  }));
  assert.equal(format.localText(504901800000 - 1, data.zoneAt(m, 504901800000 - 1)),
               '1985-12-31 23:59:59.999 UTC+05:30');
  assert.equal(format.localText(504901800000, data.zoneAt(m, 504901800000)),
               '1986-01-01 00:15:00 UTC+05:45');
  assert.equal(format.zoneText({ offset: 7200, abbr: 'CEST' }), 'CEST');
  assert.equal(format.zoneText({ offset: -10800, abbr: '-03' }), 'UTC\u221203:00');
});

test('the lists: glitches, stops, splits', () => {
  const points = [{ ms: 1000, lat: 1, lon: 1799990 }, { ms: 900000, lat: 3, lon: -1799990,
                                                       turn: 1 }];
  const b = block({
    points,
    glitches: { count: 3, list: [[7, 1500, 10, 20, 0], [9, 99999, 30, -1799999, 1]] },
    stops: [[2000, 200000, 2, 1799995], [300000, 500000, 2, -1799995]],
    splits: {
      days: { count: 1, list: [[0, 1000, 900000, 1, 1799990, 3, -1799990, 2225.5, 800000]] },
      segments: { count: 2, list: [[1000, 900000, 1, 1799990, 3, -1799990, 2225.5, 800000]] },
      km: { count: 2, list: [[400000, 300000], [850000, 350000]] }
    }
  });
  const m = data.readModel(b);
  assert.deepEqual(m.glitches, { count: 3, list: [
    { record: 7, ms: 1500, lat: 10, lon: 20, time: false },
    { record: 9, ms: 99999, lat: 30, lon: -1799999, time: true }] });
  assert.deepEqual(m.stops.list[1], { t0: 300000, t1: 500000, lat: 2, lon: -1799995 });
  assert.equal(m.splits.days.list[0].day, 0);
  assert.equal(m.splits.segments.count, 2);
  assert.deepEqual(m.splits.km.list[1], { endMs: 850000, movingMs: 350000 });
  assert.equal(data.stopAt(m, 250000), null);
  assert.equal(data.stopAt(m, 300000), m.stops.list[1]);
  // Longitudes as stored, turned to lie by the track (which crosses 180).
  assert.equal(data.unwrapNear(m, -1799995), 1800005);
  assert.equal(data.unwrapNear(m, 1799995), 1799995);
});

// A ferry across 180 degrees: two levels of detail, an island's ring with
// a lake (land) next to a second ring that meets it along a cell's edge,
// a coast and a border, two places, and names for the start, the end and
// the one day.
function ferryGeography() {
  const island = [[-170000, 1795000], [-170000, 1799000], [-168000, 1799000],
                  [-168000, 1795000]];
  const lake = [[-169500, 1796000], [-169000, 1796000], [-169000, 1797000]];
  const east = [[-170000, 1799000], [-170000, 1801000], [-168000, 1801000],
                [-168000, 1799000]];
  const layer = (scale, tolerance) => ({
    scale, tolerance, land: shapes([island, lake, east]),
    coast: shapes([[[-170000, 1795000], [-168000, 1795000]]]),
    borders: shapes([])
  });
  return {
    credit: 'Land: NE. Places: GN.',
    box: { south: -171000, north: -167000, west: 1794000, east: 1802000 },
    layers: [layer(50, 40), layer(10, 10)],
    places: [['Labasa', 'FJ', 27949, -164167, 1793833, 0],
             ['Savusavu', 'FJ', 4970, -167833, 1793333, 2]],
    near: { start: ['Savusavu', 'FJ'], end: null, days: [[['Savusavu', 'FJ'], null]] }
  };
}

function ferry(overrides = {}) {
  return block(Object.assign({
    points: [{ ms: 1000, lat: -168000, lon: 1796000 },
             { ms: 7200000, lat: -168500, lon: -1799000, turn: 1 }],
    splits: { days: { count: 1, list: [[0, 1000, 7200000, -168000, 1796000, -168500,
                                        -1799000, 57000, 7000000]] } },
    geography: ferryGeography()
  }, overrides));
}

test('the geography: shapes at levels of detail, places, the names of the ends and days', () => {
  const m = data.readModel(ferry());
  const g = m.geography;
  assert.equal(g.credit, 'Land: NE. Places: GN.');
  assert.deepEqual(g.box, { south: -171000, north: -167000, west: 1794000, east: 1802000 });
  assert.deepEqual(g.layers.map((l) => [l.scale, l.tolerance]), [[50, 40], [10, 10]]);
  const land = g.layers[1].land;
  assert.deepEqual(Array.from(land.ends), [4, 7, 11]);
  assert.deepEqual(Array.from(land.lat.slice(4, 7)), [-169500, -169000, -169000]);
  // Unwrapped like the box: east of 180 beyond 1800000.
  assert.deepEqual(Array.from(land.lon.slice(7)), [1799000, 1801000, 1801000, 1799000]);
  assert.deepEqual(Array.from(g.layers[0].coast.ends), [2]);
  assert.equal(g.layers[0].borders.lat.length, 0);
  assert.deepEqual(g.places[1], { name: 'Savusavu', country: 'FJ', population: 4970,
                                  lat: -167833, lon: 1793333, kind: 2 });
  assert.deepEqual(g.near, { start: { name: 'Savusavu', country: 'FJ' }, end: null,
                             days: [[{ name: 'Savusavu', country: 'FJ' }, null]] });
  assert.equal(m.tiles, null);
  assert.equal(data.readModel(ferry({ geography: null })).geography, null);
});

test('map tiles: an address with {z}, {x} and {y} and its credit', () => {
  const url = 'https://tile.example.org:8080/{z}/{x}/{y}.png?k=1';
  assert.deepEqual(data.readModel(ferry({ tiles: { url, credit: '\u00a9 Example' } })).tiles,
                   { url, credit: '\u00a9 Example' });
  for (const bad of ['ftp://tile.example.org/{z}/{x}/{y}.png', 'https://tile.example.org/{z}/{x}.png',
                     'https://tile.example.org/{s}/{z}/{x}/{y}.png', '//tile.example.org/{z}/{x}/{y}',
                     'https://a b/{z}/{x}/{y}', 'javascript:alert(1)//{z}{x}{y}']) {
    assert.throws(() => data.readModel(ferry({ tiles: { url: bad, credit: '' } })),
                  /map tiles are not valid/, bad);
  }
});

test('map tiles held in the page: each by zoom, column and row, checked by its bytes', () => {
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  const png = b64([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
  const jpeg = b64([0xff, 0xd8, 0xff, 0xe0, 0, 0x10]);
  const webp = b64(Buffer.concat([Buffer.from('RIFF'), Buffer.from([9, 0, 0, 0]),
                                  Buffer.from('WEBPVP8L'), Buffer.from([7, 7])]));
  const held = (list, more = {}) => Object.assign(
    { file: 'city.mbtiles', credit: '\u00a9 Makers', bound: 8388608, list, leftOut: null }, more);
  const t = data.readModel(ferry({ tiles: held(
    [[12, 2200, 1400, 'png', png], [13, 4400, 2801, 'jpeg', jpeg], [17, 70000, 45000, 'webp', webp]],
    { leftOut: { from: 18, to: 19, why: 'bound' } }) })).tiles;
  assert.equal(t.count, 3);
  assert.equal(t.minZoom, 12);
  assert.equal(t.maxZoom, 17);
  assert.equal(t.uri(12, 2200, 1400), 'data:image/png;base64,' + png);
  assert.equal(t.uri(13, 4400, 2801), 'data:image/jpeg;base64,' + jpeg);
  assert.equal(t.uri(17, 70000, 45000), 'data:image/webp;base64,' + webp);
  assert.equal(t.uri(12, 2200, 1401), null);
  assert.deepEqual(t.leftOut, { from: 18, to: 19, why: 'bound' });
  // A credit of 1000 characters, some beyond the 16 bits of a JavaScript
  // character.
  const credit = '\u{1F5FA}'.repeat(500) + 'e'.repeat(500);
  assert.equal(data.readModel(ferry({ tiles: held([], { credit }) })).tiles.credit, credit);
  const cases = [
    [{ credit: credit + 'e' }, /map tiles are not valid/],
    [{ file: 7 }, /map tiles are not valid/],
    [{ list: [[12, 4096, 0, 'png', png]] }, /one of the map tiles/],
    [{ list: [[25, 0, 0, 'png', png]] }, /one of the map tiles/],
    [{ list: [[1, 0, 0, 'gif', png]] }, /one of the map tiles/],
    [{ list: [[1, 0, 0, 'jpeg', png]] }, /one of the map tiles/],
    [{ list: [[1, 0, 0, 'png', png.slice(0, -1)]] }, /one of the map tiles/],
    [{ list: [[1, 0, 0, 'png', '"><img src=x>']] }, /one of the map tiles/],
    [{ list: [[1, 0, 0, 'png', png, 1]] }, /one of the map tiles/],
    [{ list: [[1, 0, 0, 'png', png], [1, 0, 0, 'png', png]] }, /comes twice/],
    [{ leftOut: { from: 3, to: 2, why: 'bound' } }, /left out are not valid/],
    [{ leftOut: { from: 3, to: 4, why: 'x' } }, /left out are not valid/]
  ];
  for (const [more, why] of cases) {
    assert.throws(() => data.readModel(ferry({ tiles: held([], more) })), why,
                  JSON.stringify(more));
  }
});

test('a damaged geography is refused with a reason', () => {
  const cases = [
    [(g) => { g.credit = 5; }, /geography is not valid/],
    [(g) => { g.box.south = 900001; }, /box/],
    [(g) => { g.box.east = g.box.west - 1; }, /box/],
    [(g) => { g.layers = []; }, /levels of detail/],
    [(g) => { g.layers[0].scale = 20; }, /level of detail/],
    [(g) => { g.layers[1].tolerance = 41; }, /level of detail/],
    [(g) => { g.layers[0].land.ends = vlq([4, 3, 3]); }, /do not end with their points/],
    [(g) => { g.layers[0].land.ends = vlq([4, 0, 7]); }, /shapes of the land are not valid/],
    [(g) => { g.layers[0].land.ends = vlq([4, 3, 4, 1]); }, /shapes of the land are not valid/],
    [(g) => { g.layers[0].coast.lon = vlq([1795000]); }, /has 1 numbers instead of 2/],
    [(g) => { g.layers[0].coast.lat = vlq([-170000, -900000]); }, /out of range/],
    [(g) => { delete g.layers[1].borders; }, /borders are missing/],
    [(g) => { g.places[0][5] = 4; }, /one of the places/],
    [(g) => { g.places[0][1] = 'FJI'; }, /one of the places/],
    [(g) => { g.places[0][0] = null; }, /one of the places/],
    [(g) => { g.near.start = ['Savusavu']; }, /place near the track/],
    [(g) => { g.near.days = []; }, /places near the track are not valid/],
    [(g) => { g.near.days[0] = [null]; }, /day\u2019s places/]
  ];
  for (const [damage, why] of cases) {
    const g = ferryGeography();
    damage(g);
    assert.throws(() => data.readModel(ferry({ geography: g })), why, String(why));
  }
});

test('a damaged block is refused with a reason', () => {
  const good = () => block({
    points: [{ ms: 1000, lat: 1, lon: 2 }, { ms: 2000, lat: 3, lon: 4 }],
    buckets: [[1, 10, 5, 1000]], stops: [[1000, 2000, 1, 2]],
    glitches: { count: 1, list: [[7, 1500, 10, 20, 0]] }
  });
  assert.equal(data.readModel(good()).n, 2);
  const cases = [
    [(b) => { b.format = 'x'; }, /not a track report/],
    [(b) => { b.version = 1; }, /version 1, this page reads version 2/],
    [(b) => { b.track.n = 3; }, /2 numbers instead of 3/],
    [(b) => { b.track.level = 'A'; }, /levels of detail do not match/],
    [(b) => { b.track.level = 'AE'; }, /level of detail is not valid/],
    [(b) => { b.track.tolerances = [1, 2, 0.5, 0.1]; }, /levels of detail are not valid/],
    [(b) => { b.track.rec = vlq([0, -1]); }, /record or speed/],
    [(b) => { b.track.lat = vlq([1, 900000]); }, /out of range/],
    [(b) => { b.track.lines = vlq([0, 5]); }, /past the last point/],
    [(b) => { b.palette.pop(); }, /palette/],
    [(b) => { b.zone = 'UTC'; }, /zone is not described/],
    [(b) => { b.zone.transitions = [[5, 0, 'UTC'], [5, 3600, 'CET']]; }, /transition/],
    [(b) => { b.zone.transitions = [[0, 86400, 'X']]; }, /transition/],
    [(b) => { b.window = { fromMs: 'x', toMs: null }; }, /window/],
    [(b) => { b.summary.minMs = 'x'; }, /summary.minMs/],
    [(b) => { b.summary.p95Kmh10 = 1.5; }, /summary.p95Kmh10/],
    [(b) => { b.summary.fastestMs = 5; }, /fastest leg/],
    [(b) => { b.summary.gapDistanceM = null; }, /summary.gapDistanceM/],
    [(b) => { b.start = [1, 2, 3]; }, /the start/],
    [(b) => { b.speed.buckets = vlq([5, 1, 0, 1, 0, 1, 0, 1]); }, /not in order/],
    [(b) => { b.speed.buckets = vlq([5, 1, 0]); }, /quadruples/],
    [(b) => { b.speed.buckets = vlq([5, 1, 0, -1]); }, /bucket is not valid/],
    [(b) => { b.speed.bucketMs = 0; }, /buckets are not valid/],
    [(b) => { b.glitches.list = [[7, 1500, 900001, 20, 0]]; }, /one of the glitches/],
    [(b) => { b.glitches.count = 0; }, /the glitches are not valid/],
    [(b) => { b.stops.list = [[2000, 1000, 1, 2]]; }, /one of the stops/],
    [(b) => { b.splits.km = { count: 1, list: [[5]] }; }, /splits by kilometre/],
    [(b) => { delete b.splits.days; }, /splits by day/]
  ];
  for (const [damage, why] of cases) {
    const b = good();
    damage(b);
    assert.throws(() => data.readModel(b), why, String(why));
  }
});
