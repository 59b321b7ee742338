/*
 * The data block decoded into plain arrays: the model that the rest of the
 * page draws from. report-data.md says what the block holds; in short,
 * version 1:
 *
 *   format, version, generator, dump {name, bytes}, zone (a label),
 *   map (the SVG export's frame; the page has its own), palette (64
 *   colours), summary (figures over all the points), track (the points
 *   drawn: n, and VLQ strings ms, lat, lon, turns, lines, step, offsets),
 *   start and end ([lat, lonU, step]), speed (the rules of the speeds and
 *   the chart's buckets).
 *
 * VLQ strings: an integer v is first made non-negative, z = 2v for v >= 0
 * and -2v - 1 below, then written in groups of 5 bits, lowest first, one
 * character each of "A-Za-z0-9+/" (values 0 to 63), adding 32 to every
 * group but the last. Runs of a value: pairs (index, value), each the
 * difference from the pair before, from (0, 0).
 *
 * readModel checks what it reads and throws an Error whose message the page
 * shows. Members that some blocks of version 1 have and others not
 * (summary.gapDistanceM, summary.glitches, summary.fromMs and toMs, and
 * the list glitches) are read where they are. The model's members that
 * later versions of the block will fill (records, the numbers of the
 * records drawn; stops, splits; levels of detail) are there already,
 * empty, so that the parts of the page can take them as they come.
 */
var reportData = (function () {
  'use strict';

  var ALPHABET =
    'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var UNITS_PER_TURN = 3600000;
  var STEPS = 64;

  var DIGITS = new Int8Array(128).fill(-1);
  for (var a = 0; a < ALPHABET.length; a++) DIGITS[ALPHABET.charCodeAt(a)] = a;

  function need(ok, what) {
    if (!ok) throw new Error(what);
  }

  function digitOf(text, i) {
    var c = text.charCodeAt(i);
    var d = c < 128 ? DIGITS[c] : -1;
    if (d < 0) throw new Error('an encoded list holds the character ' + JSON.stringify(text[i]));
    return d;
  }

  // The integers of a VLQ string, decoded with arithmetic rather than
  // 32-bit bit operations, so that values up to 2^53 are exact: a
  // Float64Array, as many as the string has characters below 32.
  function decodeNumbers(text) {
    need(typeof text === 'string', 'an encoded list is not a string');
    var count = 0, i, d;
    for (i = 0; i < text.length; i++) {
      d = digitOf(text, i);
      if (d < 32) count++;
    }
    var out = new Float64Array(count), k = 0;
    var value = 0, scale = 1;
    for (i = 0; i < text.length; i++) {
      d = DIGITS[text.charCodeAt(i)];
      value += (d & 31) * scale;
      if (d & 32) {
        scale *= 32;
        need(scale <= 1125899906842624, 'an encoded number is too long');  // 2^50
        continue;
      }
      out[k++] = value % 2 ? -(value + 1) / 2 : value / 2;
      value = 0;
      scale = 1;
    }
    need(scale === 1, 'an encoded list ends inside a number');
    return out;
  }

  // The running sums of a VLQ string of differences, n of them (any number
  // when n is undefined).
  function decodeDeltas(text, n) {
    var values = decodeNumbers(text);
    need(n === undefined || values.length === n, 'an encoded list has ' +
         values.length + ' numbers instead of ' + n);
    for (var i = 1; i < values.length; i++) values[i] += values[i - 1];
    return values;
  }

  // The value of each of n points from a VLQ string of runs.
  function decodeRuns(text, n, what) {
    var pairs = decodeNumbers(text), out = new Float64Array(n);
    need(pairs.length % 2 === 0, what + ' are not pairs');
    var value = 0, from = 0, to = 0;
    for (var r = 0; r <= pairs.length; r += 2) {
      to = r < pairs.length ? to + pairs[r] : n;
      need(to >= from && to <= n, what + ' are not in order');
      out.fill(value, from, to);
      if (r < pairs.length) value += pairs[r + 1];
      from = to;
    }
    return out;
  }

  function isInt(v) { return Number.isSafeInteger(v); }
  function isIntOrNull(v) { return v === null || isInt(v); }

  function checkSummary(s) {
    need(s && typeof s === 'object', 'the summary is missing');
    ['points', 'segments', 'gaps', 'gapMs', 'backSteps', 'segmentGapMs', 'movingMs',
     'legs', 'wildLegs', 'outOfRange', 'linesNotMatched', 'lengthNotMatched']
      .forEach(function (k) { need(isInt(s[k]) && s[k] >= 0, 'summary.' + k + ' is not valid'); });
    ['firstMs', 'lastMs', 'minMs', 'maxMs', 'firstOffsetS', 'lastOffsetS', 'typicalKmh10',
     'highestKmh10'].forEach(function (k) {
      need(isIntOrNull(s[k]), 'summary.' + k + ' is not valid');
    });
    need(typeof s.distanceM === 'number' && isFinite(s.distanceM) && s.distanceM >= 0,
         'summary.distanceM is not valid');
    need(s.points === 0 || (s.minMs !== null && s.maxMs !== null && s.minMs <= s.maxMs),
         'the summary\u2019s times are not valid');
    // Members that not every block has.
    ['fromMs', 'toMs'].forEach(function (k) {
      need(s[k] === undefined || isIntOrNull(s[k]), 'summary.' + k + ' is not valid');
    });
    need(s.glitches === undefined || (isInt(s.glitches) && s.glitches >= 0),
         'summary.glitches is not valid');
    need(s.gapDistanceM === undefined ||
         (typeof s.gapDistanceM === 'number' && isFinite(s.gapDistanceM) && s.gapDistanceM >= 0),
         'summary.gapDistanceM is not valid');
  }

  // The track and its figures, checked and ready to draw.
  function readModel(data) {
    need(data && data.format === 'conv-track report', 'this is not a track report');
    need(data.version === 1, 'the report is of version ' + data.version +
         ', this page reads version 1');
    var t = data.track;
    need(t && typeof t === 'object', 'the track is missing');
    var n = t.n;
    need(Number.isInteger(n) && n >= 0, 'the number of points is not valid');
    need(Array.isArray(data.palette) && data.palette.length === STEPS &&
         data.palette.every(function (c) { return /^#[0-9a-fA-F]{6}$/.test(c); }),
         'the palette is not 64 colours');
    need(data.dump && typeof data.dump.name === 'string' && isInt(data.dump.bytes),
         'the dump is not described');
    need(typeof data.zone === 'string', 'the zone is not named');
    checkSummary(data.summary);
    var sp = data.speed;
    need(sp && isInt(sp.bucketMs) && sp.bucketMs > 0, 'the speed buckets are not valid');

    var ms = decodeDeltas(t.ms, n), lat = decodeDeltas(t.lat, n);
    var lon = decodeDeltas(t.lon, n);
    var turns = decodeRuns(t.turns, n, 'the turns');
    var lonU = new Float64Array(n);
    for (var i = 0; i < n; i++) {
      if (!(Math.abs(lat[i]) <= 900000 && Math.abs(lon[i]) <= 1800000)) {
        throw new Error('a point lies out of range');
      }
      lonU[i] = lon[i] + turns[i] * UNITS_PER_TURN;
    }
    var startsLine = new Uint8Array(n);
    if (n) startsLine[0] = 1;
    decodeDeltas(t.lines).forEach(function (k) {
      need(k >= 0 && k < n, 'a line starts past the last point');
      startsLine[k] = 1;
    });
    need(typeof t.step === 'string' && t.step.length === n,
         'the colour steps do not match the points');
    var step = new Uint8Array(n);
    for (i = 0; i < n; i++) step[i] = digitOf(t.step, i);
    var offset = decodeRuns(t.offsets, n, 'the zone offsets');

    // The points in order of time, for what goes by time (the chart).
    var byTime = new Uint32Array(n), inOrder = true;
    for (i = 0; i < n; i++) {
      byTime[i] = i;
      if (i && ms[i] < ms[i - 1]) inOrder = false;
    }
    if (!inOrder) byTime.sort(function (x, y) { return ms[x] - ms[y] || x - y; });

    var pairs = decodeNumbers(sp.buckets);
    need(pairs.length % 2 === 0, 'the speed buckets are not pairs');
    var keys = new Float64Array(pairs.length / 2), kmh = new Float64Array(pairs.length / 2);
    for (var p = 0, key = 0; p < pairs.length; p += 2) {
      key += pairs[p];
      need(p === 0 || pairs[p] > 0, 'the speed buckets are not in order');
      need(pairs[p + 1] >= 0, 'a speed bucket is negative');
      keys[p / 2] = key;
      kmh[p / 2] = pairs[p + 1] / 10;
    }
    var s = data.summary;
    return {
      version: data.version, generator: String(data.generator), dump: data.dump,
      zone: data.zone, palette: data.palette, summary: s, rules: sp,
      n: n, ms: ms, lat: lat, lon: lon, lonU: lonU, startsLine: startsLine, step: step,
      offset: offset, byTime: byTime,
      start: data.start, end: data.end,
      // The chart's buckets: bucket j covers [keys[j], keys[j] + 1) times
      // bucketMs, at kmh[j] km/h.
      bucketMs: sp.bucketMs, keys: keys, kmh: kmh,
      // The time of the whole track, earliest to latest.
      minMs: s.points ? s.minMs : 0, maxMs: s.points ? s.maxMs : 0,
      // The glitches left out, where the block lists them: {record, ms,
      // lat, lon, time (its time was wrong, not its position)}.
      glitches: readGlitches(data.glitches),
      // Filled by later versions of the block; empty or null here.
      records: null,    // the record's number of each point drawn
      zoneAbbr: null,   // the zone's abbreviation at each point drawn
      stops: [], splits: [], levels: null
    };
  }

  // The list of glitches, [[record, ms, lat, lon, kind], ...] with kind 1
  // for a wrong time and 0 for a wrong position; none without the member.
  function readGlitches(list) {
    if (list === undefined) return [];
    need(Array.isArray(list), 'the glitches are not a list');
    return list.map(function (g) {
      need(Array.isArray(g) && g.length === 5 && g.every(isInt) && g[0] >= 0 &&
           Math.abs(g[2]) <= 900000 && Math.abs(g[3]) <= 1800000 && (g[4] === 0 || g[4] === 1),
           'a glitch is not valid');
      return { record: g[0], ms: g[1], lat: g[2], lon: g[3], time: g[4] === 1 };
    });
  }

  // The first index of sorted (by key(i)) order whose key is at least v.
  function lowerBound(length, key, v) {
    var lo = 0, hi = length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (key(mid) < v) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  // The point drawn nearest in time to t (the earliest of equals); -1
  // without points.
  function pointAtTime(model, t) {
    var order = model.byTime, ms = model.ms;
    if (!order.length) return -1;
    var lo = lowerBound(order.length, function (k) { return ms[order[k]]; }, t);
    if (lo === order.length) return order[lo - 1];
    if (lo > 0 && t - ms[order[lo - 1]] <= ms[order[lo]] - t) return order[lo - 1];
    return order[lo];
  }

  // The zone's offset in seconds at t, from the point drawn nearest in time.
  function offsetAtTime(model, t) {
    var i = pointAtTime(model, t);
    return i < 0 ? (model.summary.firstOffsetS || 0) : model.offset[i];
  }

  // The index of the bucket that holds time t, or -1 in a gap.
  function bucketAt(model, t) {
    var key = Math.floor(t / model.bucketMs), keys = model.keys;
    var j = lowerBound(keys.length, function (k) { return keys[k]; }, key);
    return j < keys.length && keys[j] === key ? j : -1;
  }

  // The chart's speed at time t in km/h; null in a gap.
  function speedAtTime(model, t) {
    var j = bucketAt(model, t);
    return j < 0 ? null : model.kmh[j];
  }

  return {
    ALPHABET: ALPHABET, STEPS: STEPS, decodeNumbers: decodeNumbers,
    decodeDeltas: decodeDeltas, decodeRuns: decodeRuns, readModel: readModel,
    lowerBound: lowerBound, pointAtTime: pointAtTime, offsetAtTime: offsetAtTime,
    bucketAt: bucketAt, speedAtTime: speedAtTime
  };
})();
if (typeof module === 'object' && module.exports) module.exports = reportData;
