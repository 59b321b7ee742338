/*
 * The data block decoded into plain arrays: the model that the rest of the
 * page draws from. report-data.md says what the block holds; in short,
 * version 2:
 *
 *   format, version, generator, dump {name, bytes}, zone {label,
 *   transitions [[ms, offsetS, abbr]]}, window {fromMs, toMs}, extent,
 *   palette (64 colours), summary (figures over all the points), track
 *   (the points drawn: n, tolerances of the four levels of detail, and VLQ
 *   strings ms, lat, lon, turns, lines, level, rec, kmh), start and end
 *   ([lat, lonU, ms, record]), glitches {count, list}, stops {radiusM,
 *   minMs, count, totalMs, list}, splits {days, segments, km}, geography
 *   (land, coasts, borders at levels of detail, places, and the places
 *   near the track's ends and its days'; null without), tiles ({url,
 *   credit} of an address; {file, credit, bound, list, leftOut} of tiles
 *   held in the page; or null), speed (the rules of the speeds and the chart's
 *   buckets, quadruples of key, kmh10, dm, movingMs).
 *
 * VLQ strings: an integer v is first made non-negative, z = 2v for v >= 0
 * and -2v - 1 below, then written in groups of 5 bits, lowest first, one
 * character each of "A-Za-z0-9+/" (values 0 to 63), adding 32 to every
 * group but the last. Runs of a value: pairs (index, value), each the
 * difference from the pair before, from (0, 0).
 *
 * readModel checks what it reads and throws an Error whose message the page
 * shows: the page puts nothing into the document that it has not checked.
 */
var reportData = (function () {
  'use strict';

  var VERSION = 2;
  var ALPHABET =
    'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var UNITS_PER_TURN = 3600000;
  var STEPS = 64;
  var LEVELS = 4;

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
  function isCount(v) { return isInt(v) && v >= 0; }
  function isIntOrNull(v) { return v === null || isInt(v); }
  function isMetres(v) { return typeof v === 'number' && isFinite(v) && v >= 0; }
  function isLat(v) { return isInt(v) && Math.abs(v) <= 900000; }
  function isLon(v) { return isInt(v) && Math.abs(v) <= 1800000; }

  function checkSummary(s) {
    need(s && typeof s === 'object', 'the summary is missing');
    ['points', 'segments', 'gaps', 'gapMs', 'backSteps', 'segmentGapMs', 'movingMs',
     'legs', 'wildLegs', 'glitches', 'stops', 'stopMs', 'outOfRange', 'linesNotMatched',
     'lengthNotMatched'].forEach(function (k) {
      need(isCount(s[k]), 'summary.' + k + ' is not valid');
    });
    ['firstMs', 'lastMs', 'minMs', 'maxMs', 'typicalKmh10', 'p95Kmh10', 'fastestKmh10',
     'fastestMs'].forEach(function (k) {
      need(isIntOrNull(s[k]), 'summary.' + k + ' is not valid');
    });
    ['distanceM', 'gapDistanceM'].forEach(function (k) {
      need(isMetres(s[k]), 'summary.' + k + ' is not valid');
    });
    need(s.points === 0 || (s.minMs !== null && s.maxMs !== null && s.minMs <= s.maxMs &&
                            s.firstMs !== null && s.lastMs !== null),
         'the summary\u2019s times are not valid');
    need((s.fastestKmh10 === null) === (s.fastestMs === null),
         'the summary\u2019s fastest leg is not valid');
  }

  // The zone: its label and its offsets and abbreviations from each
  // transition's instant on: {label, at, offset, abbr}.
  function readZone(z) {
    need(z && typeof z.label === 'string' && Array.isArray(z.transitions) &&
         z.transitions.length >= 1 && z.transitions.length <= 1000,
         'the zone is not described');
    var count = z.transitions.length;
    var out = { label: z.label, at: new Float64Array(count), offset: new Float64Array(count),
                abbr: [] };
    z.transitions.forEach(function (t, i) {
      need(Array.isArray(t) && t.length === 3 && isInt(t[0]) && isInt(t[1]) &&
           Math.abs(t[1]) < 86400 && typeof t[2] === 'string' && t[2].length <= 16 &&
           (i === 0 || t[0] > z.transitions[i - 1][0]),
           'a transition of the zone is not valid');
      out.at[i] = t[0];
      out.offset[i] = t[1];
      out.abbr.push(t[2]);
    });
    return out;
  }

  function readList(member, what, length, check) {
    need(member && isCount(member.count) && Array.isArray(member.list) &&
         member.list.length <= member.count, what + ' are not valid');
    member.list.forEach(function (e) {
      need(Array.isArray(e) && e.length === length && check(e), 'one of ' + what +
           ' is not valid');
    });
    return member.list;
  }

  // The lists of glitches, stops and splits, as objects.
  function readLists(d) {
    var glitches = readList(d.glitches, 'the glitches', 5, function (g) {
      return isCount(g[0]) && isInt(g[1]) && isLat(g[2]) && isLon(g[3]) &&
        (g[4] === 0 || g[4] === 1);
    });
    var st = d.stops;
    need(st && isCount(st.radiusM) && isCount(st.minMs) && isCount(st.totalMs),
         'the stops are not valid');
    var stops = readList(st, 'the stops', 4, function (s) {
      return isInt(s[0]) && isInt(s[1]) && s[0] <= s[1] && isLat(s[2]) && isLon(s[3]);
    });
    var sp = d.splits;
    need(sp && typeof sp === 'object', 'the splits are missing');
    function split(e, at) {
      return isInt(e[at]) && isInt(e[at + 1]) && isLat(e[at + 2]) && isLon(e[at + 3]) &&
        isLat(e[at + 4]) && isLon(e[at + 5]) && isMetres(e[at + 6]) && isCount(e[at + 7]);
    }
    function asSplit(e, at) {
      return { t0: e[at], t1: e[at + 1], lat0: e[at + 2], lon0: e[at + 3], lat1: e[at + 4],
               lon1: e[at + 5], metres: e[at + 6], movingMs: e[at + 7] };
    }
    var days = readList(sp.days, 'the splits by day', 9, function (e) {
      return isInt(e[0]) && split(e, 1);
    });
    var segments = readList(sp.segments, 'the splits by segment', 8, function (e) {
      return split(e, 0);
    });
    var km = readList(sp.km, 'the splits by kilometre', 2, function (e) {
      return isInt(e[0]) && isCount(e[1]);
    });
    return {
      glitches: {
        count: d.glitches.count,
        list: glitches.map(function (g) {
          return { record: g[0], ms: g[1], lat: g[2], lon: g[3], time: g[4] === 1 };
        })
      },
      stops: {
        radiusM: st.radiusM, minMs: st.minMs, count: st.count, totalMs: st.totalMs,
        list: stops.map(function (s) { return { t0: s[0], t1: s[1], lat: s[2], lon: s[3] }; })
      },
      splits: {
        days: { count: sp.days.count, list: days.map(function (e) {
          var out = asSplit(e, 1);
          out.day = e[0];
          return out;
        }) },
        segments: { count: sp.segments.count,
                    list: segments.map(function (e) { return asSplit(e, 0); }) },
        km: { count: sp.km.count, list: km.map(function (e) {
          return { endMs: e[0], movingMs: e[1] };
        }) }
      }
    };
  }

  // The chart's buckets: quadruples (key difference, kmh10, dm, movingMs).
  function readBuckets(sp) {
    need(sp && isInt(sp.bucketMs) && sp.bucketMs > 0, 'the speed buckets are not valid');
    ['legMinMs', 'legMinM', 'legMaxMs', 'movingKmh', 'wildKmh', 'typicalPct', 'highPct']
      .forEach(function (k) { need(isCount(sp[k]), 'speed.' + k + ' is not valid'); });
    var q = decodeNumbers(sp.buckets);
    need(q.length % 4 === 0, 'the speed buckets are not quadruples');
    var count = q.length / 4;
    var out = { keys: new Float64Array(count), kmh: new Float64Array(count),
                dm: new Float64Array(count), moving: new Float64Array(count) };
    for (var j = 0, key = 0; j < count; j++) {
      var p = 4 * j;
      need(j === 0 || q[p] > 0, 'the speed buckets are not in order');
      // (A track that goes back in time may be moving more than a
      // bucket's width within it: its segments overlap.)
      need(q[p + 1] >= -1 && q[p + 2] >= 0 && q[p + 3] >= 0, 'a speed bucket is not valid');
      key += q[p];
      out.keys[j] = key;
      out.kmh[j] = q[p + 1] < 0 ? NaN : q[p + 1] / 10;
      out.dm[j] = q[p + 2];
      out.moving[j] = q[p + 3];
    }
    return out;
  }

  // ---- Geography ---------------------------------------------------------

  var SCALES = [110, 50, 10];   // Natural Earth's 1:110m, 1:50m, 1:10m
  var PLACE_KINDS = 4;          // a place, a capital, a seat, a district

  function isText(v, most) { return typeof v === 'string' && v.length <= most; }
  // A string of at most most characters, as the program counts them (code
  // points).
  function isChars(v, most) {
    if (typeof v !== 'string') return false;
    if (v.length <= most) return true;
    var n = 0;
    for (var i = 0; i < v.length; i++) {
      var c = v.charCodeAt(i);
      if (c < 0xdc00 || c > 0xdfff || i === 0 || v.charCodeAt(i - 1) < 0xd800 ||
          v.charCodeAt(i - 1) > 0xdbff) n++;
    }
    return n <= most;
  }

  // ---- Map tiles held in the page -----------------------------------------

  var MAX_TILE_ZOOM = 24;
  var MAX_HELD_TILES = 65536;
  var TILE_TYPES = { png: 'image/png', jpeg: 'image/jpeg', webp: 'image/webp' };
  // The first bytes of each type (null: any byte).
  var TILE_MAGIC = {
    png: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
    jpeg: [0xff, 0xd8, 0xff],
    webp: [0x52, 0x49, 0x46, 0x46, null, null, null, null, 0x57, 0x45, 0x42, 0x50, 0x56,
           0x50, 0x38]
  };

  // A shape list {lat, lon, ends} as points back to back: lat and lon
  // (Float64Array, lon unwrapped like the box's), and ends, the index after
  // each shape's last point (Uint32Array).
  function readShapes(s, what) {
    need(s && typeof s === 'object', what + ' are missing');
    var lat = decodeDeltas(s.lat), lon = decodeDeltas(s.lon, lat.length);
    var ends = decodeDeltas(s.ends);
    for (var i = 0; i < lat.length; i++) {
      need(Math.abs(lat[i]) <= 900000 && Math.abs(lon[i]) <= 4 * UNITS_PER_TURN,
           'a point of ' + what + ' lies out of range');
    }
    var out = new Uint32Array(ends.length);
    for (var k = 0; k < ends.length; k++) {
      need(ends[k] > (k ? ends[k - 1] : 0) && ends[k] <= lat.length,
           'the shapes of ' + what + ' are not valid');
      out[k] = ends[k];
    }
    need(out.length ? out[out.length - 1] === lat.length : lat.length === 0,
         'the shapes of ' + what + ' do not end with their points');
    return { lat: lat, lon: lon, ends: out };
  }

  // A place that names a position, [name, country], as {name, country}; null
  // where none does.
  function readNear(p) {
    if (p === null) return null;
    need(Array.isArray(p) && p.length === 2 && isText(p[0], 200) && isText(p[1], 2),
         'a place near the track is not valid');
    return { name: p[0], country: p[1] };
  }

  // The geography (report-data.md): {credit, box {south, north, west,
  // east}, layers [{scale, tolerance, land, coast, borders}] coarsest first,
  // places [{name, country, population, lat, lon, kind}] largest first,
  // near {start, end, days [[start, end]] as the days' splits are listed}};
  // null without.
  function readGeography(g, days) {
    if (g === null) return null;
    need(g && typeof g === 'object' && isText(g.credit, 1000), 'the geography is not valid');
    var b = g.box;
    need(b && isLat(b.south) && isLat(b.north) && b.south <= b.north && isInt(b.west) &&
         isInt(b.east) && b.west <= b.east && b.east - b.west <= 2 * UNITS_PER_TURN,
         'the geography’s box is not valid');
    need(Array.isArray(g.layers) && g.layers.length >= 1 && g.layers.length <= SCALES.length,
         'the geography’s levels of detail are not valid');
    var layers = g.layers.map(function (l, k) {
      need(l && SCALES.indexOf(l.scale) >= 0 && isCount(l.tolerance) &&
           (k === 0 || l.tolerance <= g.layers[k - 1].tolerance),
           'a level of detail of the geography is not valid');
      return { scale: l.scale, tolerance: l.tolerance, land: readShapes(l.land, 'the land'),
               coast: readShapes(l.coast, 'the coasts'),
               borders: readShapes(l.borders, 'the borders') };
    });
    need(Array.isArray(g.places), 'the places are not valid');
    var places = g.places.map(function (p) {
      need(Array.isArray(p) && p.length === 6 && isText(p[0], 200) && isText(p[1], 2) &&
           isCount(p[2]) && isLat(p[3]) && isInt(p[4]) && isCount(p[5]) &&
           p[5] < PLACE_KINDS, 'one of the places is not valid');
      return { name: p[0], country: p[1], population: p[2], lat: p[3], lon: p[4], kind: p[5] };
    });
    var near = g.near;
    need(near && Array.isArray(near.days) && near.days.length === days.length,
         'the places near the track are not valid');
    return {
      credit: g.credit, box: { south: b.south, north: b.north, west: b.west, east: b.east },
      layers: layers, places: places,
      near: {
        start: readNear(near.start), end: readNear(near.end),
        days: near.days.map(function (d) {
          need(Array.isArray(d) && d.length === 2, 'a day’s places are not valid');
          return [readNear(d[0]), readNear(d[1])];
        })
      }
    };
  }

  // The map tiles of -tiles: {url, credit} of an address, {file, credit,
  // bound, list, leftOut} of a file's tiles held in the page, or null.
  function readTiles(t) {
    if (t === null) return null;
    need(t && typeof t === 'object' && isChars(t.credit, 1000), 'the map tiles are not valid');
    if (t.list === undefined) return readTilesAddress(t);
    need(isChars(t.file, 2000) && isCount(t.bound) && Array.isArray(t.list) &&
         t.list.length <= MAX_HELD_TILES, 'the map tiles are not valid');
    var held = new Map(), minZoom = Infinity, maxZoom = -Infinity;
    t.list.forEach(function (e) {
      need(Array.isArray(e) && e.length === 5 && isCount(e[0]) && e[0] <= MAX_TILE_ZOOM &&
           isCount(e[1]) && isCount(e[2]) && e[1] < Math.pow(2, e[0]) &&
           e[2] < Math.pow(2, e[0]) && TILE_TYPES.hasOwnProperty(e[3]) &&
           isImage(e[4], e[3]), 'one of the map tiles is not valid');
      var key = e[0] + '/' + e[1] + '/' + e[2];
      need(!held.has(key), 'a map tile comes twice');
      held.set(key, { type: e[3], data: e[4], uri: null });
      minZoom = Math.min(minZoom, e[0]);
      maxZoom = Math.max(maxZoom, e[0]);
    });
    var left = t.leftOut;
    need(left === null || (left && isCount(left.from) && isCount(left.to) &&
                           left.from <= left.to && left.to <= MAX_TILE_ZOOM &&
                           (left.why === 'bound' || left.why === 'lookups')),
         'the map tiles left out are not valid');
    return {
      file: t.file, credit: t.credit, bound: t.bound, count: held.size,
      minZoom: held.size ? minZoom : null, maxZoom: held.size ? maxZoom : null,
      leftOut: left,
      // The tile at z, x, y as a data: address, or null.
      uri: function (z, x, y) {
        var h = held.get(z + '/' + x + '/' + y);
        if (!h) return null;
        if (!h.uri) h.uri = 'data:' + TILE_TYPES[h.type] + ';base64,' + h.data;
        return h.uri;
      }
    };
  }

  // The address of tiles as the program checked it: http or https, a host
  // and port, and no braces but {z}, {x} and {y}, each of them there.
  function readTilesAddress(t) {
    need(isText(t.url, 2000) &&
         /^https?:\/\/[A-Za-z0-9.-]+(:[0-9]{1,5})?\//.test(t.url) &&
         t.url.replace(/\{[zxy]\}/g, '').indexOf('{') < 0 &&
         t.url.replace(/\{[zxy]\}/g, '').indexOf('}') < 0 &&
         ['{z}', '{x}', '{y}'].every(function (k) { return t.url.indexOf(k) >= 0; }),
         'the map tiles are not valid');
    return { url: t.url, credit: t.credit };
  }

  // Whether data is base64 whose bytes begin as an image of type does.
  function isImage(data, type) {
    if (typeof data !== 'string' || data.length % 4 !== 0 || data.length < 8 ||
        !/^[A-Za-z0-9+/]*={0,2}$/.test(data)) {
      return false;
    }
    var head = atob(data.slice(0, 20));
    var magic = TILE_MAGIC[type];
    for (var i = 0; i < magic.length; i++) {
      if (magic[i] !== null && head.charCodeAt(i) !== magic[i]) return false;
    }
    return head.length >= magic.length;
  }

  function readEnd(e, what) {
    if (e === null) return null;
    need(Array.isArray(e) && e.length === 4 && isLat(e[0]) && isInt(e[1]) && isInt(e[2]) &&
         isCount(e[3]), what + ' is not valid');
    return { lat: e[0], lonU: e[1], ms: e[2], record: e[3] };
  }

  // The track and its figures, checked and ready to draw.
  function readModel(d) {
    need(d && d.format === 'conv-track report', 'this is not a track report');
    need(d.version === VERSION, 'the report is of version ' + d.version +
         ', this page reads version ' + VERSION);
    var t = d.track;
    need(t && typeof t === 'object', 'the track is missing');
    var n = t.n;
    need(Number.isInteger(n) && n >= 0, 'the number of points is not valid');
    need(Array.isArray(d.palette) && d.palette.length === STEPS &&
         d.palette.every(function (c) { return /^#[0-9a-fA-F]{6}$/.test(c); }),
         'the palette is not 64 colours');
    need(d.dump && typeof d.dump.name === 'string' && isInt(d.dump.bytes),
         'the dump is not described');
    var zone = readZone(d.zone);
    need(d.window && isIntOrNull(d.window.fromMs) && isIntOrNull(d.window.toMs),
         'the window of time is not valid');
    checkSummary(d.summary);
    var s = d.summary;
    need(Array.isArray(t.tolerances) && t.tolerances.length === LEVELS &&
         t.tolerances.every(function (v, k) {
           return isMetres(v) && (k === 0 || v <= t.tolerances[k - 1]);
         }), 'the levels of detail are not valid');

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
    need(typeof t.level === 'string' && t.level.length === n,
         'the levels of detail do not match the points');
    var level = new Uint8Array(n);
    for (i = 0; i < n; i++) {
      level[i] = digitOf(t.level, i);
      need(level[i] < LEVELS, 'a point\u2019s level of detail is not valid');
    }
    var rec = decodeDeltas(t.rec, n), kmh10 = decodeDeltas(t.kmh, n);
    for (i = 0; i < n; i++) {
      need(rec[i] >= 0 && kmh10[i] >= -1, 'a point\u2019s record or speed is not valid');
    }

    // The points in order of time, for what goes by time (the chart).
    var byTime = new Uint32Array(n), inOrder = true;
    for (i = 0; i < n; i++) {
      byTime[i] = i;
      if (i && ms[i] < ms[i - 1]) inOrder = false;
    }
    if (!inOrder) byTime.sort(function (x, y) { return ms[x] - ms[y] || x - y; });

    var e = d.extent;
    need(e === null || (e && isLat(e.minLat) && isLat(e.maxLat) && isInt(e.minLonU) &&
                        isInt(e.maxLonU) && e.minLat <= e.maxLat && e.minLonU <= e.maxLonU),
         'the extent is not valid');
    var b = readBuckets(d.speed), lists = readLists(d);
    var geography = readGeography(d.geography, lists.splits.days.list);
    return {
      version: d.version, generator: String(d.generator), dump: d.dump,
      zone: zone, window: d.window, extent: e, palette: d.palette, summary: s,
      rules: d.speed,
      n: n, ms: ms, lat: lat, lon: lon, lonU: lonU, startsLine: startsLine,
      // The coarsest level of detail that draws each point (0 to 3), and
      // each level's tolerance in 1/10000 degree of latitude.
      level: level, tolerances: t.tolerances,
      // The index of each point's record, as the warnings count them.
      records: rec,
      // The speed of the leg that each point lies in, tenths of km/h; -1
      // where none.
      kmh10: kmh10,
      byTime: byTime,
      start: readEnd(d.start, 'the start'), end: readEnd(d.end, 'the end'),
      // The chart's buckets: bucket j covers [keys[j], keys[j] + 1) times
      // bucketMs, at kmh[j] km/h (NaN where only a leg of the distance
      // reaches it), dm[j] decimetres of distance and moving[j] ms moving.
      bucketMs: d.speed.bucketMs, keys: b.keys, kmh: b.kmh, dm: b.dm, moving: b.moving,
      // The time of the whole track, earliest to latest.
      minMs: s.points ? s.minMs : 0, maxMs: s.points ? s.maxMs : 0,
      glitches: lists.glitches, stops: lists.stops, splits: lists.splits,
      geography: geography, tiles: readTiles(d.tiles)
    };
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

  // The zone's transition in force at t: the last one at or before t, the
  // first before them all.
  function transitionAt(zone, t) {
    var at = zone.at;
    var k = lowerBound(at.length, function (i) { return at[i]; }, t + 0.5);
    return Math.max(0, k - 1);
  }

  // The zone at instant t: {offset (seconds east of UTC), abbr}.
  function zoneAt(model, t) {
    var k = transitionAt(model.zone, t);
    return { offset: model.zone.offset[k], abbr: model.zone.abbr[k] };
  }

  function offsetAtTime(model, t) {
    return model.zone.offset[transitionAt(model.zone, t)];
  }

  // The index of the bucket that holds time t, or -1 in a gap.
  function bucketAt(model, t) {
    var key = Math.floor(t / model.bucketMs), keys = model.keys;
    var j = lowerBound(keys.length, function (k) { return keys[k]; }, key);
    return j < keys.length && keys[j] === key ? j : -1;
  }

  // The chart's speed at time t in km/h; null in a gap or where the bucket
  // has no speed.
  function speedAtTime(model, t) {
    var j = bucketAt(model, t);
    return j < 0 || isNaN(model.kmh[j]) ? null : model.kmh[j];
  }

  // The stop listed that holds time t, or null. (A track that goes back
  // in time lists its stops out of order: at most 2000 are looked at.)
  function stopAt(model, t) {
    var list = model.stops.list;
    for (var k = 0; k < list.length; k++) {
      if (list[k].t0 <= t && t <= list[k].t1) return list[k];
    }
    return null;
  }

  // A longitude as stored, turned by whole turns to lie nearest the
  // track's unwrapped longitudes (the middle of its extent): where a
  // glitch or a stop is drawn on the map.
  function unwrapNear(model, lon) {
    var e = model.extent;
    if (!e) return lon;
    var middle = (e.minLonU + e.maxLonU) / 2;
    return lon + Math.round((middle - lon) / UNITS_PER_TURN) * UNITS_PER_TURN;
  }

  return {
    VERSION: VERSION, ALPHABET: ALPHABET, STEPS: STEPS, LEVELS: LEVELS,
    decodeNumbers: decodeNumbers, decodeDeltas: decodeDeltas, decodeRuns: decodeRuns,
    readModel: readModel, lowerBound: lowerBound, pointAtTime: pointAtTime,
    zoneAt: zoneAt, offsetAtTime: offsetAtTime, bucketAt: bucketAt,
    speedAtTime: speedAtTime, stopAt: stopAt, unwrapNear: unwrapNear
  };
})();
if (typeof module === 'object' && module.exports) module.exports = reportData;
