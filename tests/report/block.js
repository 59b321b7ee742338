// Builds data blocks of the HTML report for the tests, from plain points:
// the encodings of report-data.md, written the other way round.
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

// points: [{ms, lat, lon, turn?, line?, offset?}] (lat, lon in 1/10000
// degree; line: starts a line); buckets: [[key, kmh10]]; the summary's
// members may be given in summary.
function block({ points = [], buckets = [], bucketMs = 1000, zone = 'UTC', summary = {} } = {}) {
  const n = points.length;
  const ms = points.map((p) => p.ms);
  const s = Object.assign({
    points: n, segments: n ? 1 : 0, gaps: 0, gapMs: 0, backSteps: 0, segmentGapMs: 300000,
    firstMs: n ? ms[0] : null, lastMs: n ? ms[n - 1] : null,
    minMs: n ? Math.min(...ms) : null, maxMs: n ? Math.max(...ms) : null,
    firstOffsetS: n ? points[0].offset || 0 : null,
    lastOffsetS: n ? points[n - 1].offset || 0 : null,
    distanceM: 0, movingMs: 0, legs: 0, wildLegs: 0, typicalKmh10: null, highestKmh10: null,
    outOfRange: 0, linesNotMatched: 0, lengthNotMatched: 0
  }, summary);
  const pairs = [];
  let key = 0;
  for (const [k, v] of buckets) {
    pairs.push(k - key, v);
    key = k;
  }
  const palette = [];
  for (let c = 0; c < 64; c++) palette.push('#' + (c * 4).toString(16).padStart(2, '0') + '0000');
  return {
    format: 'conv-track report', version: 1, generator: 'conv-track 1.0.0',
    dump: { name: 'test.dump', bytes: 100 }, zone,
    map: { width: 1000, height: 800, margin: 40, lonScale: 1, scale: 92, x0: 500, y0: 400,
           minLon: 0, maxLat: 0 },
    palette, summary: s,
    track: {
      n,
      ms: vlq(deltas(ms)),
      lat: vlq(deltas(points.map((p) => p.lat))),
      lon: vlq(deltas(points.map((p) => p.lon))),
      turns: runs(points.map((p) => p.turn || 0)),
      lines: vlq(deltas(points.map((p, i) => (i === 0 || p.line ? i : -1)).filter((i) => i >= 0))),
      step: points.map((p, i) => ALPHABET[n > 1 ? Math.floor(i * 63 / (n - 1)) : 0]).join(''),
      offsets: runs(points.map((p) => p.offset || 0))
    },
    start: n ? [points[0].lat, points[0].lon, 0] : null,
    end: n ? [points[n - 1].lat, points[n - 1].lon, 63] : null,
    speed: { legMinMs: 10000, legMinM: 50, legMaxMs: 60000, movingKmh: 2, wildKmh: 1200,
             typicalPct: 50, highestPct: 95, bucketMs, buckets: vlq(pairs) }
  };
}

module.exports = { vlq, block };
