/*
 * The viewer of conv-track's HTML report.
 *
 * conv-track writes one page: report.html with this script and report.css
 * inside it, and one block of data, <script id="report-data"
 * type="application/json">. The script draws from that block the map of the
 * track (pan, zoom, scale bar, the point nearest the pointer), the chart of
 * speed over time and the summary. It loads nothing and needs no network.
 *
 * The data block, version 1 (report-data.md beside this file says the same,
 * with the rules of the figures). Every member is always present, in this
 * order; times are milliseconds since 1970-01-01 00:00:00 UTC, positions
 * are integers in 1/10000 degree, as the records hold them.
 *
 *   format     "conv-track report"
 *   version    1
 *   generator  "conv-track 1.0.0"
 *   dump       {name, bytes}: the dump's path as typed (a JSON string;
 *              bytes that are not UTF-8 become U+FFFD) and its size.
 *   zone       the local zone's name for labels: the value of TZ when a
 *              zone was loaded from it, "/etc/localtime" when TZ is unset
 *              and that file was loaded, else "UTC".
 *   map        {width: 1000, height: 800, margin: 40, lonScale, scale, x0,
 *              y0, minLon, maxLat}: the page of the map and the projection
 *              of the SVG export, page x = x0 + (lonU - minLon) * lonScale *
 *              scale and page y = y0 + (maxLat - lat) * scale, where lonU is
 *              the unwrapped longitude (see turns). Doubles are written so
 *              that they read back exactly.
 *   palette    the 64 colours of the time steps, "#rrggbb", earliest first.
 *   summary    figures over all the points of the track, not only those
 *              drawn:
 *                points, segments, gaps (breaks where time moved on by more
 *                than segmentGapMs), gapMs (the time of those breaks),
 *                backSteps (breaks where time went backwards), segmentGapMs;
 *                firstMs, lastMs (first and last point in record order),
 *                minMs, maxMs (earliest and latest), firstOffsetS,
 *                lastOffsetS (the zone's UTC offset at the first and last
 *                point): null when there are no points;
 *                distanceM (the length, as the SVG caption's);
 *                movingMs, legs, wildLegs, typicalKmh10 and highestKmh10
 *                (tenths of km/h; null without moving legs): see speed;
 *                outOfRange (records left out), linesNotMatched,
 *                lengthNotMatched (the two line warnings).
 *   track      the points drawn, after thinning (at most 131072):
 *                n      their number;
 *                ms     times, lat latitudes, lon longitudes as stored
 *                       (-1800000 to 1800000): each a list of integers,
 *                       the first as it is and each next one as the
 *                       difference from the one before, written as a VLQ
 *                       string (below);
 *                turns  runs of t (below): lonU = lon + t * 3600000. The
 *                       unwrapped longitude follows the short way round
 *                       from each point to the next, so a track across 180
 *                       degrees stays in one piece;
 *                lines  the indices of the points that start a line (the
 *                       first one 0), as a VLQ string of differences;
 *                step   one character of the VLQ alphabet a point: its
 *                       colour step, 0 to 63, in palette;
 *                offsets runs of the zone's UTC offset in seconds.
 *   start, end [lat, lonU, step] of the first and last point of the whole
 *              track (the last point need not be drawn); null without
 *              points.
 *   speed      the chart's series and the rules of the speed figures:
 *                legMinMs, legMinM, legMaxMs, movingKmh, wildKmh,
 *                typicalPct, highestPct (the parameters of the rules);
 *                bucketMs: the width of a bucket of time;
 *                buckets: a VLQ string of pairs (key, kmh10), keys
 *                ascending, the first key as it is and each next one as the
 *                difference from the one before: bucket key covers
 *                [key * bucketMs, (key + 1) * bucketMs), and kmh10 is the
 *                mean speed of the legs within it in tenths of km/h. A
 *                missing key is time without legs: a gap.
 *
 * VLQ strings: an integer v is first made non-negative, z = 2v for v >= 0
 * and -2v - 1 below, then written in groups of 5 bits, lowest first, one
 * character each of "A-Za-z0-9+/" (values 0 to 63), adding 32 to every
 * group but the last. So 0 is "A", -1 is "B", 1 is "C", 16 is "gB".
 *
 * Runs of a value over the points: a VLQ string of pairs (index, value),
 * each the difference from the pair before (from 0, 0): the value holds
 * from point index on, until the next pair, and is 0 before the first.
 */
(function () {
  'use strict';

  var SVG_NS = 'http://www.w3.org/2000/svg';
  var ALPHABET =
    'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var METRES_PER_UNIT = 6371008.8 * Math.PI / 180 / 10000;
  var UNITS_PER_TURN = 3600000;
  var STEPS = 64;

  // ---- Reading the data block --------------------------------------------

  var DIGITS = new Int8Array(128).fill(-1);
  for (var a = 0; a < ALPHABET.length; a++) DIGITS[ALPHABET.charCodeAt(a)] = a;

  function need(ok, what) {
    if (!ok) throw new Error(what);
  }

  function digitOf(text, i) {
    var c = text.charCodeAt(i);
    var d = c < 128 ? DIGITS[c] : -1;
    need(d >= 0, 'an encoded list holds the character ' + JSON.stringify(text[i]));
    return d;
  }

  // The integers of a VLQ string.
  function decodeNumbers(text) {
    need(typeof text === 'string', 'an encoded list is not a string');
    var out = [];
    var value = 0, scale = 1;
    for (var i = 0; i < text.length; i++) {
      var d = digitOf(text, i);
      value += (d & 31) * scale;
      if (d & 32) {
        scale *= 32;
        need(scale <= 1125899906842624, 'an encoded number is too long');  // 2^50
        continue;
      }
      out.push(value % 2 ? -(value + 1) / 2 : value / 2);
      value = 0;
      scale = 1;
    }
    need(scale === 1, 'an encoded list ends inside a number');
    return out;
  }

  // The running sums of a VLQ string of differences.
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

  // The track and its figures, checked and ready to draw.
  function readModel(data) {
    need(data && data.format === 'conv-track report', 'this is not a track report');
    need(data.version === 1, 'the report is of version ' + data.version +
         ', this page reads version 1');
    var t = data.track, n = t.n;
    need(Number.isInteger(n) && n >= 0, 'the number of points is not valid');
    need(data.palette.length === STEPS && data.palette.every(function (c) {
      return /^#[0-9a-fA-F]{6}$/.test(c);
    }), 'the palette is not 64 colours');
    var ms = decodeDeltas(t.ms, n), lat = decodeDeltas(t.lat, n);
    var lon = decodeDeltas(t.lon, n);
    var turns = decodeRuns(t.turns, n, 'the turns');
    var lonU = new Float64Array(n);
    for (var i = 0; i < n; i++) lonU[i] = lon[i] + turns[i] * UNITS_PER_TURN;
    var startsLine = new Uint8Array(n);
    decodeDeltas(t.lines).forEach(function (k) {
      need(k >= 0 && k < n, 'a line starts past the last point');
      startsLine[k] = 1;
    });
    need(t.step.length === n, 'the colour steps do not match the points');
    var step = new Uint8Array(n);
    for (i = 0; i < n; i++) step[i] = digitOf(t.step, i);
    var offset = decodeRuns(t.offsets, n, 'the zone offsets');

    // The points in order of time, for the chart's pointer.
    var byTime = new Uint32Array(n);
    for (i = 0; i < n; i++) byTime[i] = i;
    byTime.sort(function (x, y) { return ms[x] - ms[y] || x - y; });

    var sp = data.speed, keys = [], kmh = [];
    var pairs = decodeNumbers(sp.buckets);
    need(pairs.length % 2 === 0, 'the speed buckets are not pairs');
    for (var p = 0, key = 0; p < pairs.length; p += 2) {
      key += pairs[p];
      keys.push(key);
      kmh.push(pairs[p + 1] / 10);
    }
    return {
      data: data, n: n, ms: ms, lat: lat, lon: lon, lonU: lonU,
      startsLine: startsLine, step: step, offset: offset, byTime: byTime,
      bucketMs: sp.bucketMs, keys: keys, kmh: kmh
    };
  }

  // The kept point nearest in time to t (the earliest of equals).
  function pointAtTime(model, t) {
    var order = model.byTime, ms = model.ms;
    var lo = 0, hi = order.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (ms[order[mid]] < t) lo = mid + 1; else hi = mid;
    }
    if (lo === order.length) return order[lo - 1];
    if (lo > 0 && t - ms[order[lo - 1]] <= ms[order[lo]] - t) return order[lo - 1];
    return order[lo];
  }

  // The chart's speed at time t, in km/h; null in a gap.
  function speedAtTime(model, t) {
    var key = Math.floor(t / model.bucketMs), keys = model.keys;
    var lo = 0, hi = keys.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (keys[mid] < key) lo = mid + 1; else hi = mid;
    }
    return keys[lo] === key ? model.kmh[lo] : null;
  }

  // ---- Text -----------------------------------------------------------

  function pad(v, width) {
    var s = String(v);
    while (s.length < width) s = '0' + s;
    return s;
  }

  // "2017-07-14 23:59:00.120", as conv's listing writes times.
  function timeText(ms, offsetS) {
    var iso = new Date(ms + offsetS * 1000).toISOString();
    return iso.slice(0, 10) + ' ' + iso.slice(11, 23);
  }

  // "UTC+02:00".
  function offsetText(seconds) {
    var a = Math.abs(seconds);
    var text = 'UTC' + (seconds < 0 ? '\u2212' : '+') + pad(Math.floor(a / 3600), 2) +
      ':' + pad(Math.floor(a / 60) % 60, 2);
    return a % 60 ? text + ':' + pad(a % 60, 2) : text;
  }

  // The exact value of 1/10000 degree with four decimals: "-0.0005".
  function coordText(v) {
    var a = Math.abs(v);
    return (v < 0 ? '-' : '') + Math.floor(a / 10000) + '.' + pad(a % 10000, 4);
  }

  function countText(v) {
    return String(v).replace(/\B(?=(\d{3})+$)/g, ',');
  }

  // "850 m" below 999.5 m, "12.35 km" from there, as the SVG caption.
  function distanceText(metres) {
    if (metres < 999.5) return metres.toFixed(0) + ' m';
    return (metres / 1000).toFixed(2) + ' km';
  }

  function speedText(kmh10) {
    return kmh10 === null ? '\u2014' : (kmh10 / 10).toFixed(1) + ' km/h';
  }

  // "42.5 s", "2 min 11 s", "3 h 05 min", "2 d 4 h".
  function durationText(ms) {
    var s = Math.floor(ms / 1000);
    if (ms === 0) return '0 s';
    if (ms < 60000) return (ms / 1000).toFixed(ms < 10000 ? 3 : 1) + ' s';
    if (s < 3600) return Math.floor(s / 60) + ' min ' + pad(s % 60, 2) + ' s';
    if (s < 86400) {
      return Math.floor(s / 3600) + ' h ' + pad(Math.floor(s / 60) % 60, 2) + ' min';
    }
    return countText(Math.floor(s / 86400)) + ' d ' + Math.floor(s / 3600) % 24 + ' h';
  }

  function bytesText(bytes) {
    var units = ['KiB', 'MiB', 'GiB', 'TiB'], v = bytes, u = -1;
    while (v >= 1024 && u + 1 < units.length) {
      v /= 1024;
      u++;
    }
    var plain = countText(bytes) + (bytes === 1 ? ' byte' : ' bytes');
    return u < 0 ? plain : v.toFixed(1) + ' ' + units[u] + ' (' + plain + ')';
  }

  // The longest length of 1, 2 or 5 times a power of ten metres that is
  // at most metres; 1 below (the SVG's scale bar).
  function roundScaleLength(metres) {
    var best = 1;
    for (var power = 1; power <= 1e17; power *= 10) {
      [1, 2, 5].forEach(function (s) { if (s * power <= metres) best = s * power; });
      if (power > metres) break;
    }
    return best;
  }

  function scaleText(metres) {
    return metres < 1000 ? metres + ' m' : metres / 1000 + ' km';
  }

  // ---- DOM helpers ----------------------------------------------------

  function svg(name, attrs, parent) {
    var e = document.createElementNS(SVG_NS, name);
    setAttrs(e, attrs);
    if (parent) parent.appendChild(e);
    return e;
  }

  function setAttrs(e, attrs) {
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    return e;
  }

  function html(name, attrs, text, parent) {
    var e = document.createElement(name);
    setAttrs(e, attrs || {});
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }

  function byId(id) { return document.getElementById(id); }

  // Calls draw() once per frame at most, after the layout settles.
  function onResize(element, draw) {
    var pending = false;
    new ResizeObserver(function () {
      if (pending) return;
      pending = true;
      requestAnimationFrame(function () {
        pending = false;
        draw();
      });
    }).observe(element);
  }

  // ---- The map ------------------------------------------------------------

  function createMap(wrap, model, hooks) {
    var d = model.data, page = d.map, n = model.n;
    // Two layers: the track below, redrawn only when the view settles, and
    // the marks, the scale bar and the pointer above.
    var layer = svg('svg', { class: 'map-track', 'aria-hidden': 'true' });
    var root = svg('svg', {
      class: 'map', role: 'img',
      'aria-label': 'Map of the track, coloured by time'
    });
    wrap.insertBefore(root, wrap.firstChild);
    wrap.insertBefore(layer, root);

    // Points in units of the projection: u east of minLon, v south of maxLat.
    var u = new Float64Array(n), v = new Float64Array(n);
    for (var i = 0; i < n; i++) {
      u[i] = model.lonU[i] - page.minLon;
      v[i] = page.maxLat - model.lat[i];
    }

    var trackGroup = svg('g', { class: 'track' }, layer);
    drawLines(trackGroup, model, u, v);

    var marks = svg('g', { class: 'marks' }, root);
    var start = null, end = null;
    if (d.start) {
      start = svg('circle', { r: 7, class: 'start', fill: d.palette[d.start[2]] }, marks);
      svg('title', {}, start).textContent = 'start';
      end = svg('rect', { width: 12, height: 12, class: 'end', fill: d.palette[d.end[2]] },
                marks);
      svg('title', {}, end).textContent = 'end';
    } else {
      var none = svg('text', { class: 'no-points', 'text-anchor': 'middle' }, root);
      none.textContent = 'No points';
    }
    var ring = svg('circle', { r: 8, class: 'pointer-mark', visibility: 'hidden' }, root);

    var scaleBar = svg('g', { class: 'scale-bar', visibility: n ? 'visible' : 'hidden' },
                       root);
    var scalePath = svg('path', {}, scaleBar);
    var scaleLabel = svg('text', { 'text-anchor': 'middle', id: 'scale-label' }, scaleBar);
    var north = svg('g', { class: 'north' }, root);
    svg('path', { d: 'M0,0 l-6,16 h12 z' }, north);
    svg('text', { x: 0, y: 32, 'text-anchor': 'middle' }, north).textContent = 'N';

    var W = 1, H = 1, fit = 1;
    var view = { k: 1, cx: page.width / 2, cy: page.height / 2 };
    var marked = -1;
    var drawn = null, settle = 0;  // the view that the track layer shows
    // Zoom in until 1/10000 degree is about 1000 pixels, by 16 at least.
    var maxZoom = Math.max(16, Math.min(4096, 1000 / page.scale));

    // Screen pixels per page pixel.
    function gain() { return fit * view.k; }
    function screenX(pageX) { return W / 2 + (pageX - view.cx) * gain(); }
    function screenY(pageY) { return H / 2 + (pageY - view.cy) * gain(); }
    function pageX(lonU) {
      return page.x0 + (lonU - page.minLon) * page.lonScale * page.scale;
    }
    function pageY(lat) { return page.y0 + (page.maxLat - lat) * page.scale; }

    function layout() {
      W = Math.max(1, wrap.clientWidth);
      H = Math.max(1, wrap.clientHeight);
      root.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
      layer.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
      fit = Math.min(W / page.width, H / page.height);
      drawn = null;
      render();
    }

    // Draws the track for the view, or, while the view moves, shifts and
    // scales the picture last drawn with a CSS transform, which is cheap.
    function placeTrack(now) {
      var g = gain();
      clearTimeout(settle);
      if (now || !drawn) {
        trackGroup.setAttribute('transform', 'matrix(' + [
          g * page.lonScale * page.scale, 0, 0, g * page.scale,
          screenX(page.x0), screenY(page.y0)].join(' ') + ')');
        layer.style.transform = '';
        drawn = { k: view.k, cx: view.cx, cy: view.cy };
        return;
      }
      var s = view.k / drawn.k;
      var tx = W / 2 * (1 - s) + (drawn.cx - view.cx) * g;
      var ty = H / 2 * (1 - s) + (drawn.cy - view.cy) * g;
      layer.style.transform = 'translate(' + tx + 'px,' + ty + 'px) scale(' + s + ')';
      settle = setTimeout(function () { placeTrack(true); }, 150);
    }

    function placeRing() {
      ring.setAttribute('visibility', marked >= 0 ? 'visible' : 'hidden');
      if (marked >= 0) {
        setAttrs(ring, { cx: screenX(pageX(model.lonU[marked])),
                         cy: screenY(pageY(model.lat[marked])) });
      }
    }

    function render() {
      var g = gain();
      placeTrack(false);
      placeRing();
      if (start) {
        setAttrs(start, { cx: screenX(pageX(d.start[1])), cy: screenY(pageY(d.start[0])) });
        setAttrs(end, { x: screenX(pageX(d.end[1])) - 6, y: screenY(pageY(d.end[0])) - 6 });
      } else {
        setAttrs(none, { x: W / 2, y: H / 2 });
      }
      // The scale bar: the longest round length within 150 pixels.
      var mpp = METRES_PER_UNIT / (page.scale * g);
      var metres = roundScaleLength(Math.min(150, W / 3) * mpp);
      var length = metres / mpp, x = 16, y = H - 14;
      scalePath.setAttribute('d', 'M' + x + ',' + (y - 6) + 'V' + y + 'H' + (x + length) +
                             'V' + (y - 6));
      setAttrs(scaleLabel, { x: x + length / 2, y: y - 10, 'data-metres': metres });
      scaleLabel.textContent = scaleText(metres);
      north.setAttribute('transform', 'translate(' + (W - 22) + ',12)');
      root.setAttribute('data-zoom', view.k);
    }

    function clampView() {
      view.k = Math.min(maxZoom, Math.max(0.5, view.k));
      // Keep the track's page on screen.
      view.cx = Math.min(page.width, Math.max(0, view.cx));
      view.cy = Math.min(page.height, Math.max(0, view.cy));
    }

    // Zooms by factor, keeping the page point under (sx, sy) in place.
    function zoomAbout(sx, sy, factor) {
      var px = view.cx + (sx - W / 2) / gain(), py = view.cy + (sy - H / 2) / gain();
      view.k *= factor;
      clampView();
      view.cx = px - (sx - W / 2) / gain();
      view.cy = py - (sy - H / 2) / gain();
      clampView();
      render();
    }

    function panBy(dx, dy) {
      view.cx -= dx / gain();
      view.cy -= dy / gain();
      clampView();
      render();
    }

    function reset() {
      view = { k: 1, cx: page.width / 2, cy: page.height / 2 };
      render();
    }

    // The kept point nearest to the screen position, within reach pixels.
    function nearest(sx, sy, reach) {
      var g = gain();
      var ax = g * page.lonScale * page.scale, ay = g * page.scale;
      var ox = screenX(page.x0), oy = screenY(page.y0);
      var best = -1, bestD = reach * reach;
      for (var j = 0; j < n; j++) {
        var dx = ax * u[j] + ox - sx, dy = ay * v[j] + oy - sy;
        var dd = dx * dx + dy * dy;
        if (dd < bestD) {
          bestD = dd;
          best = j;
        }
      }
      return best;
    }

    function pointAt(e) {
      var r = root.getBoundingClientRect();
      return { x: e.clientX - r.left, y: e.clientY - r.top };
    }

    function pick(p, touch) {
      var j = nearest(p.x, p.y, touch ? 32 : 20);
      if (j >= 0) hooks.onPoint(j); else hooks.onNothing();
    }

    // Pointers: one drags, two pinch; a press that does not move picks.
    var pointers = new Map(), moved = false, downAt = null;
    root.addEventListener('pointerdown', function (e) {
      if (e.pointerType === 'mouse' && e.button !== 0) return;
      root.setPointerCapture(e.pointerId);
      var p = pointAt(e);
      pointers.set(e.pointerId, p);
      if (pointers.size === 1) {
        moved = false;
        downAt = p;
      }
      wrap.classList.add('dragging');
    });
    root.addEventListener('pointermove', function (e) {
      var p = pointAt(e);
      var last = pointers.get(e.pointerId);
      if (!last) {
        if (e.pointerType === 'mouse') pick(p, false);
        return;
      }
      if (pointers.size === 1) {
        if (Math.hypot(p.x - downAt.x, p.y - downAt.y) > 4) moved = true;
        if (moved) panBy(p.x - last.x, p.y - last.y);
      } else if (pointers.size === 2) {
        var other = null;
        pointers.forEach(function (q, id) { if (id !== e.pointerId) other = q; });
        var before = Math.hypot(last.x - other.x, last.y - other.y);
        var after = Math.hypot(p.x - other.x, p.y - other.y);
        panBy((p.x - last.x) / 2, (p.y - last.y) / 2);
        if (before > 0 && after > 0) {
          zoomAbout((p.x + other.x) / 2, (p.y + other.y) / 2, after / before);
        }
        moved = true;
      }
      pointers.set(e.pointerId, p);
    });
    function release(e) {
      if (!pointers.delete(e.pointerId)) return;
      if (pointers.size === 0) {
        wrap.classList.remove('dragging');
        if (!moved && e.type === 'pointerup') pick(pointAt(e), e.pointerType !== 'mouse');
      }
    }
    root.addEventListener('pointerup', release);
    root.addEventListener('pointercancel', release);
    root.addEventListener('pointerleave', function (e) {
      if (e.pointerType === 'mouse' && pointers.size === 0) hooks.onNothing();
    });
    root.addEventListener('wheel', function (e) {
      e.preventDefault();
      var lines = e.deltaMode === 1 ? 33 : e.deltaMode === 2 ? 800 : 1;
      var p = pointAt(e);
      zoomAbout(p.x, p.y, Math.exp(-e.deltaY * lines * 0.0015));
    }, { passive: false });
    root.addEventListener('dblclick', function (e) {
      var p = pointAt(e);
      zoomAbout(p.x, p.y, e.shiftKey ? 0.5 : 2);
    });
    wrap.addEventListener('keydown', function (e) {
      var keys = {
        '+': function () { zoomAbout(W / 2, H / 2, 2); },
        '=': function () { zoomAbout(W / 2, H / 2, 2); },
        '-': function () { zoomAbout(W / 2, H / 2, 0.5); },
        '0': reset,
        ArrowLeft: function () { panBy(60, 0); },
        ArrowRight: function () { panBy(-60, 0); },
        ArrowUp: function () { panBy(0, 60); },
        ArrowDown: function () { panBy(0, -60); }
      };
      if (!keys[e.key]) return;
      e.preventDefault();
      keys[e.key]();
    });
    byId('zoom-in').addEventListener('click', function () { zoomAbout(W / 2, H / 2, 2); });
    byId('zoom-out').addEventListener('click', function () {
      zoomAbout(W / 2, H / 2, 0.5);
    });
    byId('zoom-reset').addEventListener('click', reset);

    layout();
    onResize(wrap, layout);

    return {
      mark: function (j) {
        marked = j;
        placeRing();
      }
    };
  }

  // One path per colour step, earliest first: each run of successive edges
  // of the step is a subpath, and a line of a single point is a dot, as the
  // SVG export draws them. Coordinates are the projection's units; the
  // group's transform makes them pixels.
  function drawLines(group, model, u, v) {
    var n = model.n, step = model.step, starts = model.startsLine;
    var parts = [];
    for (var c = 0; c < STEPS; c++) parts.push([]);
    var openEnd = new Int32Array(STEPS).fill(-2);
    function at(i) { return u[i] + ' ' + v[i]; }
    for (var i = 0; i < n; i++) {
      var c2 = step[i], d = parts[c2];
      if (starts[i]) {
        if (i + 1 === n || starts[i + 1]) d.push('M' + at(i) + 'L' + at(i));
        continue;
      }
      if (openEnd[c2] !== i - 1) d.push('M' + at(i - 1));
      d.push('L' + at(i));
      openEnd[c2] = i;
    }
    parts.forEach(function (d, c3) {
      if (d.length) svg('path', { stroke: model.data.palette[c3], d: d.join('') }, group);
    });
  }

  // ---- The speed chart ----------------------------------------------------

  // 1, 2 or 5 times a power of ten, at least v.
  function niceStep(v) {
    var p = Math.pow(10, Math.floor(Math.log10(v)));
    return v <= p ? p : v <= 2 * p ? 2 * p : v <= 5 * p ? 5 * p : 10 * p;
  }

  var TIME_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200,
                    10800, 21600, 43200, 86400, 172800, 604800, 1209600,
                    2592000, 7776000, 31536000].map(function (s) { return s * 1000; });

  function createChart(box, model, hooks) {
    var d = model.data, s = d.summary;
    if (!model.keys.length) {
      html('p', { class: 'empty-chart' }, s.points
        ? 'No speed to show: no leg of the track lasts ' + d.speed.legMinMs / 1000 + ' s.'
        : 'No points.', box);
      return { show: function () {}, hide: function () {} };
    }
    var root = svg('svg', { class: 'chart', role: 'img',
                            'aria-label': 'Speed over time, km/h' }, box);
    var t0 = s.minMs, t1 = Math.max(s.maxMs, s.minMs + 1000);
    // The axis goes to the fastest bucket, or to twice the highest speed
    // when a few buckets (a wild record, say) are faster: those are clipped.
    var maxKmh = Math.max.apply(null, model.kmh.concat([1]));
    var clip = s.highestKmh10 ? Math.max(1, s.highestKmh10 / 5) : Infinity;
    var peak = Math.min(maxKmh, clip);
    var yStep = niceStep(peak / 4), yMax = Math.ceil(peak / yStep) * yStep;
    var left = 44, right = 14, top = 22, bottom = 40;
    var W = 1, H = 1, cursor = null;

    function x(t) { return left + (t - t0) / (t1 - t0) * (W - left - right); }
    function y(kmh) { return top + (1 - Math.min(kmh, yMax) / yMax) * (H - top - bottom); }
    function timeAt(px) {
      return t0 + (px - left) / (W - left - right) * (t1 - t0);
    }

    function draw() {
      W = Math.max(120, box.clientWidth);
      H = Math.max(120, box.clientHeight);
      root.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
      while (root.firstChild) root.removeChild(root.firstChild);
      var bottomY = H - bottom, w = model.bucketMs, keys = model.keys;

      // Gaps: time between buckets that are not neighbours.
      var gaps = svg('g', { class: 'gaps' }, root);
      for (var j = 1; j < keys.length; j++) {
        if (keys[j] === keys[j - 1] + 1) continue;
        var gx0 = x((keys[j - 1] + 1) * w), gx1 = x(keys[j] * w);
        svg('rect', { x: gx0, y: top, width: Math.max(1, gx1 - gx0),
                      height: bottomY - top }, gaps);
        if (gx1 - gx0 >= 30) {
          svg('text', { x: (gx0 + gx1) / 2, y: top + 12, 'text-anchor': 'middle' },
              gaps).textContent = 'gap';
        }
      }

      // The grid and the axes.
      var grid = svg('g', { class: 'grid' }, root);
      for (var k = 0; k <= yMax + 1e-9; k += yStep) {
        svg('line', { x1: left, x2: W - right, y1: y(k), y2: y(k) }, grid);
        svg('text', { x: left - 6, y: y(k) + 4, 'text-anchor': 'end' }, grid)
          .textContent = +k.toFixed(6);
      }
      svg('text', { x: 4, y: 11, class: 'unit' }, grid).textContent = 'km/h';
      var tick = TIME_STEPS.find(function (st) {
        return (t1 - t0) / st <= (W - left - right) / 90;
      }) || TIME_STEPS[TIME_STEPS.length - 1];
      for (var t = Math.ceil(t0 / tick) * tick; t <= t1; t += tick) {
        svg('line', { x1: x(t), x2: x(t), y1: bottomY, y2: bottomY + 4 }, grid);
        var iso = new Date(t).toISOString();
        var label = tick >= 86400000 ? iso.slice(5, 10)
          : tick >= 60000 ? iso.slice(11, 16) : iso.slice(11, 19);
        svg('text', { x: x(t), y: bottomY + 16, 'text-anchor': 'middle' }, grid)
          .textContent = label;
      }
      svg('text', { x: W - right, y: H - 4, 'text-anchor': 'end', class: 'unit' }, grid)
        .textContent = 'UTC';

      // The colours of time, as on the map.
      var strip = svg('g', { class: 'time-strip' }, root);
      var span = s.maxMs - s.minMs + 1;
      for (var c = 0; c < STEPS; c++) {
        var sx0 = x(s.minMs + span * c / STEPS), sx1 = x(s.minMs + span * (c + 1) / STEPS);
        svg('rect', { x: sx0, y: bottomY + 22, width: sx1 - sx0 + 0.5, height: 5,
                      fill: d.palette[c] }, strip);
      }

      // The speed: a step a bucket, broken at gaps.
      var line = '', area = '';
      for (j = 0; j < keys.length; j++) {
        var bx0 = x(keys[j] * w), bx1 = x((keys[j] + 1) * w), by = y(model.kmh[j]);
        if (j === 0 || keys[j] !== keys[j - 1] + 1) {
          if (j) area += 'V' + bottomY + 'Z';
          line += 'M' + bx0 + ',' + by;
          area += 'M' + bx0 + ',' + bottomY + 'V' + by;
        } else {
          line += 'V' + by;
          area += 'V' + by;
        }
        line += 'H' + bx1;
        area += 'H' + bx1;
      }
      area += 'V' + bottomY + 'Z';
      svg('path', { class: 'area', d: area }, root);
      svg('path', { class: 'line', d: line }, root);

      // A mark over each run of clipped buckets, with its fastest speed.
      var clipped = svg('g', { class: 'clipped' }, root);
      for (j = 0; j < keys.length; j++) {
        if (model.kmh[j] <= yMax) continue;
        var fastest = model.kmh[j], from = j;
        while (j + 1 < keys.length && keys[j + 1] === keys[j] + 1 &&
               model.kmh[j + 1] > yMax) {
          fastest = Math.max(fastest, model.kmh[++j]);
        }
        var mx = (x(keys[from] * w) + x((keys[j] + 1) * w)) / 2;
        svg('path', { d: 'M' + mx + ',' + (top - 9) + 'l-4,6h8z' }, clipped);
        svg('text', { x: mx + 6, y: top - 3 }, clipped).textContent =
          fastest.toFixed(0) + ' km/h';
      }
      svg('line', { class: 'axis', x1: left, x2: W - right, y1: bottomY, y2: bottomY },
          root);

      cursor = svg('g', { class: 'cursor', visibility: 'hidden' }, root);
      svg('line', { y1: top, y2: bottomY }, cursor);
      svg('circle', { r: 4 }, cursor);
      svg('text', { y: top + 12 }, cursor);
    }

    function show(t) {
      if (!cursor) return;
      var kmh = speedAtTime(model, t), cx = x(t);
      cursor.setAttribute('visibility', 'visible');
      setAttrs(cursor.children[0], { x1: cx, x2: cx });
      setAttrs(cursor.children[1], { cx: cx, cy: y(kmh || 0),
                                     visibility: kmh === null ? 'hidden' : 'inherit' });
      var text = cursor.children[2];
      text.textContent = (kmh === null ? 'no data' : kmh.toFixed(1) + ' km/h') + ', ' +
        timeText(t, 0).slice(11, 19);
      var rightSide = cx < W - 150;
      setAttrs(text, { x: rightSide ? cx + 6 : cx - 6,
                       'text-anchor': rightSide ? 'start' : 'end' });
    }

    root.addEventListener('pointermove', function (e) {
      var r = root.getBoundingClientRect();
      var px = (e.clientX - r.left) * W / r.width;
      var t = Math.min(t1, Math.max(t0, timeAt(px)));
      show(t);
      hooks.onTime(t);
    });
    root.addEventListener('pointerleave', function () {
      if (cursor) cursor.setAttribute('visibility', 'hidden');
      hooks.onNothing();
    });

    draw();
    onResize(box, draw);
    return {
      show: show,
      hide: function () { if (cursor) cursor.setAttribute('visibility', 'hidden'); }
    };
  }

  // ---- The summary --------------------------------------------------------

  function fillSummary(table, model) {
    var d = model.data, s = d.summary, sp = d.speed, zone = d.zone;
    var body = html('tbody', {}, undefined, table);

    function group(title) {
      var tr = html('tr', { class: 'group' }, undefined, body);
      html('th', { colspan: 2, scope: 'colgroup' }, title, tr);
    }
    // A row; value is the machine-readable figure, lines its text.
    function row(key, label, value, lines) {
      var tr = html('tr', {}, undefined, body);
      html('th', { scope: 'row' }, label, tr);
      var td = html('td', { 'data-key': key, 'data-value': value === null ? '' : value },
                    undefined, tr);
      [].concat(lines).forEach(function (text, i) {
        html('div', { class: i ? 'sub' : '' }, text, td);
      });
    }
    function when(ms, offsetS) {
      if (ms === null) return '\u2014';
      var lines = [timeText(ms, 0) + ' UTC'];
      if (zone !== 'UTC') lines.push(timeText(ms, offsetS) + ' ' + zone);
      return lines;
    }
    var minutes = s.segmentGapMs / 60000;
    var gapLabel = 'Gaps over ' + (Number.isInteger(minutes) ? minutes + ' min'
                                   : s.segmentGapMs / 1000 + ' s');

    group('Time');
    row('first', 'First point', s.firstMs, when(s.firstMs, s.firstOffsetS));
    row('last', 'Last point', s.lastMs, when(s.lastMs, s.lastOffsetS));
    var duration = s.points ? s.maxMs - s.minMs : null;
    row('duration', 'Duration', duration,
        duration === null ? '\u2014'
          : [durationText(duration), 'earliest to latest point']);
    row('moving', 'Time moving', s.movingMs, durationText(s.movingMs));

    group('Track');
    row('distance', 'Distance', s.distanceM, distanceText(s.distanceM));
    row('points', 'Points', s.points, s.points ? [countText(s.points),
        countText(model.n) + ' drawn on the map'] : '0');
    row('segments', 'Segments', s.segments, countText(s.segments));
    row('gaps', gapLabel, s.gaps,
        s.gaps ? [countText(s.gaps), durationText(s.gapMs) + ' in all'] : '0');
    row('back-steps', 'Time going back', s.backSteps, countText(s.backSteps));

    group('Speed');
    row('typical', 'Typical speed', s.typicalKmh10, speedText(s.typicalKmh10));
    row('highest', 'Highest speed', s.highestKmh10, speedText(s.highestKmh10));

    group('Data');
    row('out-of-range', 'Records left out (out of range)', s.outOfRange,
        countText(s.outOfRange));
    var warnings = s.linesNotMatched + s.lengthNotMatched;
    row('line-warnings', 'Line warnings', warnings, [countText(warnings),
        countText(s.linesNotMatched) + ' not matched, ' + countText(s.lengthNotMatched) +
        ' of another length']);
    row('dump', 'Dump', d.dump.bytes, [d.dump.name, bytesText(d.dump.bytes)]);

    byId('speed-note').textContent =
      'Speeds are taken over legs of at least ' + sp.legMinMs / 1000 + ' s and ' +
      sp.legMinM + ' m (or ' + sp.legMaxMs / 1000 + ' s) within a segment. ' +
      'Moving means ' + sp.movingKmh + ' km/h or more; typical is the median of the ' +
      'time moving, highest is exceeded during ' + (100 - sp.highestPct) + ' % of it. ' +
      (s.wildLegs ? countText(s.wildLegs) + ' of ' + countText(s.legs) +
       ' legs faster than ' + sp.wildKmh + ' km/h are left out as implausible.'
       : 'Legs faster than ' + sp.wildKmh + ' km/h would be left out as implausible.');
  }

  // ---- The page ----------------------------------------------------------

  function readout(model, i, kmh) {
    var grid = byId('readout-grid');
    byId('readout-hint').hidden = i >= 0;
    grid.hidden = i < 0;
    if (i < 0) return;
    var values = {
      utc: timeText(model.ms[i], 0),
      local: timeText(model.ms[i], model.offset[i]),
      offset: offsetText(model.offset[i]),
      lat: coordText(model.lat[i]),
      lon: coordText(model.lon[i]),
      speed: kmh === null ? '\u2014' : kmh.toFixed(1) + ' km/h',
      index: countText(i + 1) + ' of ' + countText(model.n) + ' drawn'
    };
    grid.querySelectorAll('[data-key]').forEach(function (e) {
      e.textContent = values[e.getAttribute('data-key')];
    });
  }

  function fillHeader(model) {
    var d = model.data, s = d.summary;
    document.title = d.dump.name + ' \u2014 track report';
    byId('title').textContent = d.dump.name;
    var facts = [countText(s.points) + (s.points === 1 ? ' point' : ' points')];
    if (s.points) {
      var from = timeText(s.firstMs, 0).slice(0, 16);
      var to = timeText(s.lastMs, 0).slice(0, 16);
      facts.unshift((from === to ? from : from + ' to ' + to) + ' UTC');
      facts.push(distanceText(s.distanceM));
    }
    byId('subtitle').textContent = facts.join(' \u00b7 ');
    byId('generator').textContent = d.generator;
    byId('local-label').textContent = 'Local (' + d.zone + ')';
    var legend = byId('legend');
    if (!s.points || s.minMs === s.maxMs) {
      legend.hidden = true;
      return;
    }
    byId('legend-bar').style.background =
      'linear-gradient(to right, ' + d.palette.join(', ') + ')';
    byId('legend-from').textContent = timeText(s.minMs, 0) + ' UTC';
    byId('legend-to').textContent = timeText(s.maxMs, 0) + ' UTC';
  }

  function main() {
    var model;
    try {
      model = readModel(JSON.parse(byId('report-data').textContent));
    } catch (e) {
      var box = byId('failure');
      box.hidden = false;
      box.textContent = 'This report\u2019s data cannot be read: ' + e.message + '.';
      return;
    }
    fillHeader(model);
    fillSummary(byId('summary'), model);
    var chart = null, map = null;
    map = createMap(byId('map-wrap'), model, {
      onPoint: function (i) {
        map.mark(i);
        readout(model, i, speedAtTime(model, model.ms[i]));
        chart.show(model.ms[i]);
      },
      onNothing: function () {
        map.mark(-1);
        readout(model, -1);
        chart.hide();
      }
    });
    chart = createChart(byId('chart-box'), model, {
      onTime: function (t) {
        var i = pointAtTime(model, t);
        map.mark(i);
        readout(model, i, speedAtTime(model, t));
      },
      onNothing: function () {
        map.mark(-1);
        readout(model, -1);
      }
    });
    if (!model.n) {
      ['zoom-in', 'zoom-out', 'zoom-reset'].forEach(function (id) {
        byId(id).disabled = true;
      });
    }
  }

  main();
})();
