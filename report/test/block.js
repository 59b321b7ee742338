// Builds data blocks of the HTML report (version 2) for the tests, from
// plain points: the encodings of report-data.md, written the other way
// round.
'use strict';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

function vlq(values) {
  let out = '';
  for (const v of values) {
    let z = v >= 0 ? 2 * v : -2 * v - 1;
    while (z >= 32) {
      out += ALPHABET[32 + (z % 32)];
      z = Math.floor(z / 32);
    }
    out += ALPHABET[z];
  }
  return out;
}

function deltas(values) {
  return values.map((v, i) => v - (i ? values[i - 1] : 0));
}

function runs(values) {
  const pairs = [];
  let index = 0, value = 0;
  values.forEach((v, i) => {
    if (v !== value) {
      pairs.push(i - index, v - value);
      index = i;
      value = v;
    }
  });
  return vlq(pairs);
}

// A shape list of the geography from shapes, each a list of [lat, lon].
function shapes(list = []) {
  const points = list.flat();
  return {
    lat: vlq(deltas(points.map((p) => p[0]))),
    lon: vlq(deltas(points.map((p) => p[1]))),
    // The index after each shape's last point, as differences: its length.
    ends: vlq(list.map((sh) => sh.length))
  };
}

// points: [{ms, lat, lon, turn?, line?, level?, rec?, kmh10?}] (lat, lon in
// 1/10000 degree; line: starts a line; level: the coarsest level that
// draws it, 0 by default; rec: its record, its index by default; kmh10:
// -1 by default); buckets: [[key, kmh10, dm, movingMs]]; transitions:
// [[ms, offsetS, abbr]]; the summary's members may be given in summary,
// and stops, splits, glitches, geography and tiles as the block holds them.
function block({ points = [], buckets = [], bucketMs = 1000, zone = 'UTC',
                 transitions = [[0, 0, 'UTC']], summary = {}, stops = [], splits = {},
                 glitches = { count: 0, list: [] }, tolerances = [4, 1, 0.25, 0.0625],
                 window = { fromMs: null, toMs: null }, geography = null,
                 tiles = null } = {}) {
  const n = points.length;
  const ms = points.map((p) => p.ms);
  const lats = points.map((p) => p.lat);
  const lonsU = points.map((p) => p.lon + (p.turn || 0) * 3600000);
  const s = Object.assign({
    points: n, segments: n ? 1 : 0, gaps: 0, gapMs: 0, backSteps: 0, segmentGapMs: 300000,
    firstMs: n ? ms[0] : null, lastMs: n ? ms[n - 1] : null,
    minMs: n ? Math.min(...ms) : null, maxMs: n ? Math.max(...ms) : null,
    distanceM: 0, gapDistanceM: 0, movingMs: 0, legs: 0, wildLegs: 0,
    typicalKmh10: null, p95Kmh10: null, fastestKmh10: null, fastestMs: null,
    glitches: glitches.count, stops: stops.length,
    stopMs: stops.reduce((a, st) => a + st[1] - st[0], 0),
    outOfRange: 0, linesNotMatched: 0, lengthNotMatched: 0
  }, summary);
  const quads = [];
  let key = 0;
  for (const [k, kmh10, dm, moving] of buckets) {
    quads.push(k - key, kmh10, dm, moving);
    key = k;
  }
  const palette = [];
  for (let c = 0; c < 64; c++) palette.push('#' + (c * 4).toString(16).padStart(2, '0') + '0000');
  const end = (i) => [lats[i], lonsU[i], ms[i], points[i].rec === undefined ? i : points[i].rec];
  return {
    format: 'conv-track report', version: 2, generator: 'conv-track 1.0.0',
    dump: { name: 'test.dump', bytes: 100 }, zone: { label: zone, transitions }, window,
    extent: n ? { minLat: Math.min(...lats), maxLat: Math.max(...lats),
                  minLonU: Math.min(...lonsU), maxLonU: Math.max(...lonsU) } : null,
    palette, summary: s,
    track: {
      n, tolerances,
      ms: vlq(deltas(ms)),
      lat: vlq(deltas(lats)),
      lon: vlq(deltas(points.map((p) => p.lon))),
      turns: runs(points.map((p) => p.turn || 0)),
      lines: vlq(deltas(points.map((p, i) => (i === 0 || p.line ? i : -1)).filter((i) => i >= 0))),
      level: points.map((p) => ALPHABET[p.level || 0]).join(''),
      rec: vlq(deltas(points.map((p, i) => (p.rec === undefined ? i : p.rec)))),
      kmh: vlq(deltas(points.map((p) => (p.kmh10 === undefined ? -1 : p.kmh10))))
    },
    start: n ? end(0) : null,
    end: n ? end(n - 1) : null,
    glitches,
    stops: { radiusM: 50, minMs: 180000, count: stops.length, totalMs: s.stopMs, list: stops },
    splits: Object.assign({ days: { count: 0, list: [] }, segments: { count: 0, list: [] },
                            km: { count: 0, list: [] } }, splits),
    geography, tiles,
    speed: { legMinMs: 10000, legMinM: 50, legMaxMs: 60000, movingKmh: 2, wildKmh: 1200,
             typicalPct: 50, highPct: 95, distanceLegM: 30, bucketMs, buckets: vlq(quads) }
  };
}

module.exports = { vlq, block, shapes };
