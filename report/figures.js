/*
 * What the page works out from the model, as pure functions: the chart's
 * time axis with its breaks and ticks, the colours of the points, the
 * level of detail to draw (of the track and of the geography), the figures
 * of a stretch of time, the map's projection and frame, the grid's step.
 */
var reportFigures = (function (format, data) {
  'use strict';

  var STEPS = 64;
  var DAY_MS = 86400000;
  var MAX_MERCATOR_LAT = 85.0511287798;

  // ---- The time axis ----------------------------------------------------

  // The chart's axis: time from the earliest to the latest point, in
  // milliseconds, except that long stretches without speed (nights,
  // gaps between segments) are breaks, drawn narrow, so that the time with
  // speed fills the width. A stretch without buckets is a break when it
  // lasts at least twice the segment gap and 3 % of the whole time; each
  // break is drawn 1.5 % of the rest wide (all breaks together 20 % at
  // most), or as long as it is when that is less.
  //
  // Returns {span, breaks: [{t0, t1, x0, x1}], toAxis(t), fromAxis(x)}:
  // axis positions run from 0 to span.
  function timeAxis(model) {
    var d0 = model.minMs, d1 = Math.max(model.maxMs, model.minMs + 1000);
    var w = model.bucketMs, keys = model.keys;
    if (keys.length) {
      d0 = Math.min(d0, keys[0] * w);
      d1 = Math.max(d1, (keys[keys.length - 1] + 1) * w);
    }
    var whole = d1 - d0;
    var minBreak = Math.max(2 * model.summary.segmentGapMs, 0.03 * whole, 2 * w);
    // The stretches without buckets, as [from, to).
    var holes = [], at = d0;
    for (var j = 0; j < keys.length; j++) {
      var a = keys[j] * w;
      if (a > at) holes.push([at, a]);
      at = a + w;
    }
    if (keys.length && d1 > at) holes.push([at, d1]);
    var cut = holes.filter(function (h) { return h[1] - h[0] >= minBreak; });
    var cutMs = cut.reduce(function (sum, h) { return sum + h[1] - h[0]; }, 0);
    var kept = whole - cutMs;
    var each = cut.length ? Math.min(0.015 * kept, 0.2 * kept / cut.length) : 0;
    // Knots of the piecewise linear map from time to axis.
    var kt = [d0], kx = [0], breaks = [], x = 0, t = d0;
    cut.forEach(function (h) {
      x += h[0] - t;
      var width = Math.min(each, h[1] - h[0]);
      breaks.push({ t0: h[0], t1: h[1], x0: x, x1: x + width });
      kt.push(h[0], h[1]);
      kx.push(x, x + width);
      x += width;
      t = h[1];
    });
    x += d1 - t;
    kt.push(d1);
    kx.push(x);

    function interpolate(from, to, v) {
      var k = data.lowerBound(from.length, function (i) { return from[i]; }, v);
      if (k <= 0) return to[0] + (v - from[0]);
      if (k >= from.length) return to[to.length - 1] + (v - from[from.length - 1]);
      var f0 = from[k - 1], f1 = from[k];
      return f1 === f0 ? to[k] : to[k - 1] + (v - f0) * (to[k] - to[k - 1]) / (f1 - f0);
    }
    return {
      t0: d0, t1: d1, span: x, breaks: breaks,
      toAxis: function (time) { return interpolate(kt, kx, time); },
      fromAxis: function (pos) { return interpolate(kx, kt, pos); },
      // The break that holds time, or null.
      breakAt: function (time) {
        for (var b = 0; b < breaks.length; b++) {
          if (time > breaks[b].t0 && time < breaks[b].t1) return breaks[b];
        }
        return null;
      }
    };
  }

  var TICK_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200,
                    10800, 21600, 43200, 86400, 172800, 604800, 1209600, 2419200,
                    7257600, 29030400].map(function (s) { return s * 1000; });

  // The ticks of the axis for a plot widthPx wide: [{t, x, label, date}],
  // in local time (offsetAt(t) gives the zone's offset in seconds): clock
  // times on round local times, or days at local midnight; date names the
  // day on the first tick and wherever the day changes when the axis spans
  // more than one local day (null elsewhere). No two ticks come closer
  // than 0.8 spacing pixels, nor into a break, nor within 0.3 spacing of
  // the end.
  function timeTicks(axis, widthPx, offsetAt, spacing) {
    spacing = spacing || 72;
    var pxPerUnit = widthPx / Math.max(axis.span, 1);
    var step = TICK_STEPS.find(function (s) { return s * pxPerUnit >= spacing; }) ||
      TICK_STEPS[TICK_STEPS.length - 1];
    var manyDays = format.dayNumber(axis.t0, offsetAt(axis.t0)) !==
      format.dayNumber(axis.t1, offsetAt(axis.t1));
    var pieces = [], from = axis.t0;
    axis.breaks.forEach(function (b) {
      pieces.push([from, b.t0]);
      from = b.t1;
    });
    pieces.push([from, axis.t1]);
    var ticks = [], lastDay = null, lastX = -Infinity;
    pieces.forEach(function (piece) {
      var off = offsetAt(piece[0]);
      // Local time L; the instant is L minus the offset then.
      var local = Math.ceil((piece[0] + off * 1000) / step) * step;
      for (var guard = 0; guard < 10000; guard++, local += step) {
        var t = local - off * 1000;
        var o2 = offsetAt(t);
        if (o2 !== off) {
          t = local - o2 * 1000;
          off = o2;
        }
        if (t > piece[1]) break;
        if (t < piece[0]) continue;
        var x = axis.toAxis(t);
        if ((x - lastX) * pxPerUnit < spacing * 0.8) continue;
        // Nor so close to the end that its label would stand outside.
        if ((axis.span - x) * pxPerUnit < spacing * 0.3) continue;
        var day = format.dayNumber(t, off);
        var label = step >= DAY_MS ? format.dayText(t, off, false)
          : format.clockText(t, off, step < 60000 ? 'second' : 'minute');
        var date = manyDays && step < DAY_MS && day !== lastDay ? format.dayText(t, off, false)
          : null;
        ticks.push({ t: t, x: x, label: label, date: date });
        lastDay = day;
        lastX = x;
      }
      // A tick may not follow a break too closely either.
      lastX = Math.max(lastX, axis.toAxis(piece[1]) - spacing * 0.4 / pxPerUnit);
    });
    return ticks;
  }

  // ---- Colours ----------------------------------------------------------

  // The time moving before each instant: a function of t, from the
  // buckets' time moving (spread evenly within a bucket), and the total.
  function movingClock(model) {
    var keys = model.keys, moving = model.moving, w = model.bucketMs;
    var before = new Float64Array(keys.length + 1);
    for (var j = 0; j < keys.length; j++) before[j + 1] = before[j] + moving[j];
    function at(t) {
      var key = Math.floor(t / w);
      var j = data.lowerBound(keys.length, function (k) { return keys[k]; }, key);
      if (j < keys.length && keys[j] === key) {
        return before[j] + moving[j] * Math.min(1, (t - key * w) / w);
      }
      return before[j];
    }
    return { at: at, total: before[keys.length] };
  }

  function stepOf(f) {
    return Math.max(0, Math.min(STEPS - 1, Math.floor(f * STEPS)));
  }

  // The colour step (0 to 63) of each point by its time, spread over the
  // time moving: a point's colour is the share of the time moving before
  // it, so that nights, stops and gaps take no colours and each hour on
  // the move as many. Without time moving, its place on the chart's axis.
  function timeSteps(model, axis) {
    var out = new Uint8Array(model.n), clock = movingClock(model);
    for (var i = 0; i < model.n; i++) {
      out[i] = stepOf(clock.total > 0 ? clock.at(model.ms[i]) / clock.total
                      : axis.toAxis(model.ms[i]) / Math.max(axis.span, 1));
    }
    return out;
  }

  // The time at which a share f of the time moving is reached (the
  // legend's marks); null without time moving.
  function timeAtMovingShare(model, f) {
    var clock = movingClock(model);
    if (!(clock.total > 0)) return null;
    var want = f * clock.total, done = 0, w = model.bucketMs;
    for (var j = 0; j < model.keys.length; j++) {
      var m = model.moving[j];
      if (done + m >= want && m > 0) return model.keys[j] * w + (want - done) / m * w;
      done += m;
    }
    return model.maxMs;
  }

  // The top of the speed colours: the 95th percentile speed rounded up to
  // a round number (the fastest bucket without it), at least 1 km/h.
  function speedTop(model) {
    var s = model.summary, top = s.p95Kmh10 !== null ? s.p95Kmh10 / 10 : 0;
    if (!top) {
      for (var j = 0; j < model.kmh.length; j++) {
        if (model.kmh[j] > top) top = model.kmh[j];
      }
    }
    return Math.max(1, niceCeil(top));
  }

  // The colour step of each point by the speed of its leg, 0 for standing
  // to 63 for top km/h and over; NO_SPEED where it lies in no leg.
  var NO_SPEED = 255;
  function speedSteps(model, top) {
    var out = new Uint8Array(model.n);
    for (var i = 0; i < model.n; i++) {
      var v = model.kmh10[i];
      out[i] = v < 0 ? NO_SPEED : stepOf(v / 10 / top);
    }
    return out;
  }

  // ---- Levels of detail ----------------------------------------------------

  // The points of each level of detail: levels[k] holds the indices of the
  // points whose level is k or coarser, in order.
  function levelIndices(model) {
    var out = [];
    for (var k = 0; k < data.LEVELS; k++) {
      var count = 0, i;
      for (i = 0; i < model.n; i++) if (model.level[i] <= k) count++;
      var idx = new Uint32Array(count);
      for (i = 0, count = 0; i < model.n; i++) if (model.level[i] <= k) idx[count++] = i;
      out.push(idx);
    }
    return out;
  }

  // A pixel's height in 1/10000 degree of latitude at latitude lat (1/10000
  // degree) in Web Mercator at zoom (Leaflet's world of 256 pixels at 0).
  function unitsPerPixel(zoom, lat) {
    var phi = Math.max(-MAX_MERCATOR_LAT, Math.min(MAX_MERCATOR_LAT, lat / 10000)) *
      Math.PI / 180;
    return 360 * 10000 * Math.cos(phi) / (256 * Math.pow(2, zoom));
  }

  // The level to draw: the coarsest whose tolerance is at most half a
  // pixel (pixel given in 1/10000 degree of latitude), the finest when
  // none is.
  function chooseLevel(tolerances, pixel) {
    for (var k = 0; k < tolerances.length; k++) {
      if (tolerances[k] <= pixel / 2) return k;
    }
    return tolerances.length - 1;
  }

  // The geography's level of detail to draw at zoom: as the track's, the
  // coarsest whose tolerance is at most half a pixel, measured at the
  // middle latitude of its box; the finest when none is.
  function geoLevel(geography, zoom) {
    var b = geography.box;
    return chooseLevel(geography.layers.map(function (l) { return l.tolerance; }),
                       unitsPerPixel(zoom, (b.south + b.north) / 2));
  }

  // ---- Numbers ------------------------------------------------------------

  // 1, 2 or 5 times a power of ten, at least v.
  function niceCeil(v) {
    if (!(v > 0)) return 0;
    var p = Math.pow(10, Math.floor(Math.log10(v)));
    var m = v / p;
    var k = m <= 1 + 1e-9 ? 1 : m <= 2 + 1e-9 ? 2 : m <= 5 + 1e-9 ? 5 : 10;
    return k * p;
  }

  // The grid's step in degrees for span degrees across: a 1-2-5 step (or
  // 10, 15, 30, 45 degrees) that draws about lines lines, and the decimals
  // its labels need.
  function gridStep(span, lines) {
    var raw = span / Math.max(lines, 1);
    var step;
    if (raw > 10) {
      step = [15, 30, 45, 90].find(function (s) { return s >= raw; }) || 90;
    } else {
      step = Math.max(niceCeil(raw), 0.0001);
    }
    var decimals = Math.max(0, Math.min(4, -Math.floor(Math.log10(step) + 1e-9)));
    if (step < 1 && Number(step.toFixed(decimals)) !== step) decimals++;
    return { step: step, decimals: decimals };
  }

  // ---- The map --------------------------------------------------------------

  // Web Mercator of the unwrapped longitude and the latitude (1/10000
  // degree) as fractions of the world's width: x east from -180 degrees,
  // y south from the top (85.05 degrees north); latitudes beyond are held
  // there.
  function mercatorX(lonU) { return 0.5 + lonU / 10000 / 360; }
  function mercatorY(lat) {
    var deg = Math.max(-MAX_MERCATOR_LAT, Math.min(MAX_MERCATOR_LAT, lat / 10000));
    var phi = deg * Math.PI / 180;
    return 0.5 - Math.log(Math.tan(Math.PI / 4 + phi / 2)) / (2 * Math.PI);
  }

  // The extent of points from..to (all without them) in Mercator units:
  // {x0, y0, x1, y1}, or null without points.
  function extent(model, from, to) {
    from = from || 0;
    to = to === undefined ? model.n : to;
    if (to <= from) return null;
    var x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
    for (var i = from; i < to; i++) {
      var x = mercatorX(model.lonU[i]), y = mercatorY(model.lat[i]);
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
    return { x0: x0, y0: y0, x1: x1, y1: y1 };
  }

  // The extent of the data block (1/10000 degree) in Mercator units, or
  // null.
  function extentBox(e) {
    if (!e) return null;
    return { x0: mercatorX(e.minLonU), x1: mercatorX(e.maxLonU),
             y0: mercatorY(e.maxLat), y1: mercatorY(e.minLat) };
  }

  // The shape of the map's frame, width over height: the track's own in
  // Web Mercator, within 0.8 (tall) and 2.2 (wide); 1.6 for a point or
  // none.
  function frameAspect(box) {
    if (!box) return 1.6;
    var w = box.x1 - box.x0, h = box.y1 - box.y0;
    if (!(w > 0 || h > 0)) return 1.6;
    return Math.max(0.8, Math.min(2.2, h > 0 ? w / h : Infinity));
  }

  // ---- A stretch of time ----------------------------------------------------

  // The speed at pct percent of weighted values: the smallest v whose
  // weights, with those of all slower ones, reach pct percent of all.
  function percentile(values, weights, pct) {
    var order = values.map(function (v, i) { return i; });
    order.sort(function (a, b) { return values[a] - values[b]; });
    var total = weights.reduce(function (s, w) { return s + w; }, 0);
    if (!(total > 0)) return null;
    var run = 0;
    for (var k = 0; k < order.length; k++) {
      run += weights[order[k]];
      if (run * 100 >= pct * total - 1e-6) return values[order[k]];
    }
    return values[order[order.length - 1]];
  }

  // The stretch from t0 to t1 widened to whole buckets, whose figures
  // the buckets then give exactly.
  function snapRange(model, t0, t1) {
    var w = model.bucketMs, a = Math.min(t0, t1), b = Math.max(t0, t1);
    a = Math.floor(a / w) * w;
    b = Math.max(a + w, Math.ceil(b / w) * w);
    return { t0: a, t1: b };
  }

  // The figures of the time from t0 to t1 (whole buckets: snapRange), from
  // the chart's buckets: distanceM and movingMs (each bucket counting in
  // proportion to its time within the stretch), averageKmh (that distance
  // over that time), typicalKmh and p95Kmh (the median and 95th percentile
  // of the buckets' speeds over their time moving), topKmh (the fastest
  // bucket), the stops that overlap it (stops, stopMs: their time within
  // it), and the points drawn within it (points; first, last: the
  // earliest and the latest, whose times are the figures' t0 and t1: the
  // stretch as the track fills it). Null figures where there is nothing
  // to take them from.
  function rangeFigures(model, t0, t1) {
    var from = Math.max(t0, model.minMs), to = Math.min(t1, model.maxMs);
    var points = 0, first = -1, last = -1, ms = model.ms;
    for (var i = 0; i < model.n; i++) {
      if (ms[i] < t0 || ms[i] > t1) continue;
      points++;
      if (first < 0 || ms[i] < ms[first]) first = i;
      if (last < 0 || ms[i] >= ms[last]) last = i;
    }
    var w = model.bucketMs, keys = model.keys;
    var dm = 0, moving = 0, speeds = [], weights = [], top = null;
    var j = data.lowerBound(keys.length, function (k) { return keys[k]; },
                            Math.floor(t0 / w));
    for (; j < keys.length && keys[j] * w < t1; j++) {
      var share = (Math.min(t1, (keys[j] + 1) * w) - Math.max(t0, keys[j] * w)) / w;
      if (share <= 0) continue;
      dm += model.dm[j] * share;
      moving += model.moving[j] * share;
      var v = model.kmh[j];
      if (isNaN(v)) continue;
      top = top === null ? v : Math.max(top, v);
      if (model.moving[j] > 0) {
        speeds.push(v);
        weights.push(model.moving[j] * share);
      }
    }
    var stops = 0, stopMs = 0;
    model.stops.list.forEach(function (s) {
      var inside = Math.min(t1, s.t1) - Math.max(t0, s.t0);
      if (inside > 0 || (s.t0 >= t0 && s.t1 <= t1)) {
        stops++;
        stopMs += Math.max(0, inside);
      }
    });
    var metres = dm / 10;
    // The stretch as the track fills it: from its earliest point drawn to
    // its latest.
    if (first >= 0) {
      from = ms[first];
      to = ms[last];
    }
    return {
      t0: from, t1: Math.max(from, to), durationMs: Math.max(0, to - from),
      points: points, first: first, last: last, distanceM: metres,
      movingMs: moving,
      averageKmh: moving > 0 ? metres / moving * 3600 : null,
      typicalKmh: percentile(speeds, weights, model.rules.typicalPct),
      p95Kmh: percentile(speeds, weights, model.rules.highPct),
      topKmh: top, stops: stops, stopMs: stopMs
    };
  }

  // The indices of the points drawn between t0 and t1, as [from, to)
  // pairs of runs in the order of the points.
  function runsInRange(model, t0, t1) {
    var runs = [], open = -1;
    for (var i = 0; i <= model.n; i++) {
      var inside = i < model.n && model.ms[i] >= t0 && model.ms[i] <= t1;
      if (inside && open < 0) open = i;
      if (!inside && open >= 0) {
        runs.push([open, i]);
        open = -1;
      }
    }
    return runs;
  }

  return {
    STEPS: STEPS, NO_SPEED: NO_SPEED, timeAxis: timeAxis, timeTicks: timeTicks,
    movingClock: movingClock, timeSteps: timeSteps, timeAtMovingShare: timeAtMovingShare,
    speedTop: speedTop, speedSteps: speedSteps, levelIndices: levelIndices,
    unitsPerPixel: unitsPerPixel, chooseLevel: chooseLevel, geoLevel: geoLevel,
    snapRange: snapRange,
    niceCeil: niceCeil, gridStep: gridStep, mercatorX: mercatorX, mercatorY: mercatorY,
    extent: extent, extentBox: extentBox, frameAspect: frameAspect,
    percentile: percentile, rangeFigures: rangeFigures, runsInRange: runsInRange
  };
})(typeof require === 'function' ? require('./format.js') : reportFormat,
   typeof require === 'function' ? require('./data.js') : reportData);
if (typeof module === 'object' && module.exports) module.exports = reportFigures;
