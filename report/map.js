/*
 * The map: a Leaflet map in Web Mercator, the geography under the track
 * (geography.js: sea, land, coasts, borders, the names of places; map
 * tiles with -tiles), the track drawn on a canvas of its own, a labelled
 * grid of latitudes and longitudes, the marks of the first and last point,
 * the stops with their length, the glitches on demand, a scale bar, zoom
 * buttons, the credits, and a tooltip by the pointer that reads the point
 * drawn nearest to it.
 *
 * The track's canvas (a CanvasLayer: it moves and scales with the map as
 * Leaflet's own do) draws all the points itself: the points' Mercator
 * positions are worked out once, and each drawing takes the coarsest level
 * of detail whose tolerance is at most half a pixel of the view, scales
 * its points, leaves out steps shorter than a pixel and lines off the
 * canvas, and strokes one path a colour. Leaflet's polylines would project
 * and simplify each point again at every zoom. With places to name, the
 * drawing also notes the cells of the view that the track takes, and the
 * names go where they take none.
 *
 * Panes, bottom up: the geography (150), the tiles (200), the grid (300),
 * the track (400), the marks (600).
 */
var reportMap = (function (format, data, figures, tables, labels, geography) {
  'use strict';

  var TILE = 256;            // Leaflet's world at zoom 0, in pixels
  var MAX_ZOOM = 22;         // 1/10000 degree is then about 300 pixels
  var FIT_MAX_ZOOM = 18;
  var LINE_WIDTH = 2.5;
  var WIDE_LINES_MAX = 6000;  // steps drawn wide; more are drawn fine, then widened
  var DIM_ALPHA = 0.22;      // the points outside a chosen stretch of time
  var GREY = '#9aa0a6';      // points without a colour (no speed there)
  var STOP_RADIUS = 6;       // a stop's ring, pixels
  var GLITCH_COLOUR = '#c2185b';
  var FONT = '600 11px system-ui, -apple-system, "Segoe UI", Roboto, sans-serif';
  var CELL = 4;              // pixels a cell of the names' occupancy
  var TRACK_ROOM = 3;        // pixels about the track that names keep clear of

  // The track's canvas. setColours gives each point a colour step and the
  // colours; setRange dims the points outside [t0, t1]; setGlitches shows
  // the glitches or not; setNames gives the names of places to draw after
  // the track (geography.PlaceNames), or null. avoid() gives the boxes
  // (container pixels) that the stops' labels and the names keep clear of.
  var TrackCanvas = geography.CanvasLayer.extend({
    options: { padding: 0.15, className: 'track-canvas' },

    initialize: function (model, avoid, options) {
      L.Renderer.prototype.initialize.call(this, options);
      this._model = model;
      this._avoid = avoid;
      this._names = null;
      var n = model.n;
      this._x = new Float64Array(n);
      this._y = new Float64Array(n);
      for (var i = 0; i < n; i++) {
        this._x[i] = figures.mercatorX(model.lonU[i]);
        this._y[i] = figures.mercatorY(model.lat[i]);
      }
      this._levels = figures.levelIndices(model);
      // The middle latitude, where a pixel's height is measured.
      this._midLat = model.extent ? (model.extent.minLat + model.extent.maxLat) / 2 : 0;
      this._stops = model.stops.list.map(function (st) {
        return { x: figures.mercatorX(data.unwrapNear(model, st.lon)),
                 y: figures.mercatorY(st.lat), text: format.durationText(st.t1 - st.t0) };
      });
      this._glitches = model.glitches.list.map(function (g) {
        return { x: figures.mercatorX(data.unwrapNear(model, g.lon)),
                 y: figures.mercatorY(g.lat) };
      });
      this._showGlitches = false;
      this._steps = new Uint8Array(n);
      this._colours = model.palette;
      this._range = null;
      this.drawn = 0;          // times drawn, for the benchmark and the tests
      this.segments = 0;       // steps in the last drawing
      this.level = 0;          // the level of detail of the last drawing
      this.glitchesDrawn = 0;  // glitches on the canvas in the last drawing
      this.stopLabels = 0;     // stops labelled in the last drawing
      this.labelBoxes = [];    // their labels' boxes, container pixels
      this.nameBoxes = [];     // the names' boxes, container pixels
    },

    setColours: function (steps, colours) {
      this._steps = steps;
      this._colours = colours;
      if (this._map) this._draw();
    },

    setRange: function (range) {
      this._range = range;
      if (this._map) this._draw();
    },

    setGlitches: function (show) {
      this._showGlitches = show;
      if (this._map) this._draw();
    },

    setNames: function (names) {
      this._names = names;
      if (this._map) this._draw();
    },

    // The level of detail for the map's zoom.
    levelAt: function (zoom) {
      return figures.chooseLevel(this._model.tolerances,
                                 figures.unitsPerPixel(zoom, this._midLat));
    },

    // The points of level that lie within the map's view.
    pointsInView: function (level) {
      var map = this._map, s = TILE * Math.pow(2, map.getZoom());
      var o = map.getPixelBounds(), idx = this._levels[level], count = 0;
      for (var j = 0; j < idx.length; j++) {
        var x = this._x[idx[j]] * s, y = this._y[idx[j]] * s;
        if (x >= o.min.x && x <= o.max.x && y >= o.min.y && y <= o.max.y) count++;
      }
      return count;
    },

    // Point i's position in the map container's pixels, as the track is
    // drawn there.
    containerPointOf: function (i) {
      var f = this._frame(), shift = this._shift();
      return L.point(this._x[i] * f.s - f.ox - shift.x, this._y[i] * f.s - f.oy - shift.y);
    },

    _draw: function () {
      this._clear();
      var ctx = this._ctx, c = this._container, m = this._model;
      this.nameBoxes = [];
      if (!m.n) return;
      var f = this._frame(), X = this._x, Y = this._y, steps = this._steps;
      var level = this.levelAt(this._map.getZoom()), idx = this._levels[level];
      var count = idx.length;
      var starts = m.startsLine, ms = m.ms, range = this._range;
      var W = f.w, H = f.h, e = LINE_WIDTH * 2;
      // With names to place: the cells of the view that the track takes,
      // in the map container's pixels (sx, sy: its origin on the canvas).
      var size = this._map.getSize(), shift = this._shift(), sx = shift.x, sy = shift.y;
      var occupancy = this._names ? new labels.Occupancy(size.x, size.y, CELL) : null;
      var colours = this._colours.length;
      // One path a colour, and as many again for the dimmed points.
      var paths = [], dots = [];
      var lastX = 0, lastY = 0, lastKey = -1, open = false, segments = 0;
      for (var j = 0; j < count; j++) {
        var i = idx[j];
        var x = X[i] * f.s - f.ox, y = Y[i] * f.s - f.oy;
        var step = steps[i];
        var key = step < colours ? step : colours;
        if (range && (ms[i] < range.t0 || ms[i] > range.t1)) key += colours + 1;
        var endsLine = j + 1 === count || starts[idx[j + 1]];
        if (starts[i] || j === 0) {
          if (endsLine && x > -e && x < W + e && y > -e && y < H + e) {
            (dots[key] = dots[key] || []).push(x, y);
            if (occupancy) occupancy.markSegment(x - sx, y - sy, x - sx, y - sy, TRACK_ROOM);
          }
          lastX = x;
          lastY = y;
          lastKey = -1;
          open = false;
          continue;
        }
        // A step within a pixel of the last point drawn, in its colour,
        // adds nothing (unless it ends the line).
        if (key === lastKey && Math.abs(x - lastX) < 0.7 && Math.abs(y - lastY) < 0.7 &&
            !endsLine) {
          continue;
        }
        // A step wholly off one side of the canvas is left out.
        if ((x < -e && lastX < -e) || (x > W + e && lastX > W + e) ||
            (y < -e && lastY < -e) || (y > H + e && lastY > H + e)) {
          open = false;
        } else {
          var p = paths[key] || (paths[key] = new Path2D());
          if (!open || key !== lastKey) p.moveTo(lastX, lastY);
          p.lineTo(x, y);
          segments++;
          open = true;
          if (occupancy) occupancy.markSegment(lastX - sx, lastY - sy, x - sx, y - sy, TRACK_ROOM);
        }
        lastX = x;
        lastY = y;
        lastKey = key;
      }
      var self = this;
      function colourOf(k) {
        var base = k > colours ? k - colours - 1 : k;
        return base < colours ? self._colours[base] : GREY;
      }
      // Many steps are drawn as lines of one pixel, which the browser
      // draws many times faster than wide ones, and then made wider by
      // laying that picture over itself a pixel to the right and down.
      var fine = segments > WIDE_LINES_MAX;
      function stroke(into, dim) {
        into.lineWidth = fine ? 1 : LINE_WIDTH;
        into.lineCap = 'round';
        into.lineJoin = 'round';
        for (var k = 0; k < paths.length || k < dots.length; k++) {
          if ((k > colours) !== dim) continue;
          if (paths[k]) {
            into.strokeStyle = colourOf(k);
            into.stroke(paths[k]);
          }
          if (dots[k]) {
            into.fillStyle = colourOf(k);
            for (var d = 0; d < dots[k].length; d += 2) {
              into.beginPath();
              into.arc(dots[k][d], dots[k][d + 1], fine ? 1 : LINE_WIDTH, 0, 2 * Math.PI);
              into.fill();
            }
          }
        }
      }
      // Dimmed first, then the rest over them.
      ctx.globalAlpha = DIM_ALPHA;
      stroke(ctx, true);
      ctx.globalAlpha = 1;
      if (!fine) {
        stroke(ctx, false);
      } else {
        var scratch = this._scratch || (this._scratch = document.createElement('canvas'));
        if (scratch.width !== c.width || scratch.height !== c.height) {
          scratch.width = c.width;
          scratch.height = c.height;
        }
        var sctx = scratch.getContext('2d');
        sctx.setTransform(1, 0, 0, 1, 0, 0);
        sctx.clearRect(0, 0, c.width, c.height);
        sctx.setTransform(this._ratio, 0, 0, this._ratio, 0, 0);
        stroke(sctx, false);
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        [[0, 0], [1, 0], [0, 1], [1, 1]].forEach(function (o) {
          ctx.drawImage(scratch, o[0], o[1]);
        });
        ctx.setTransform(this._ratio, 0, 0, this._ratio, 0, 0);
      }
      this._drawStops(ctx, f, W, H, occupancy);
      this._drawGlitches(ctx, f, W, H);
      if (occupancy) this._drawNames(ctx, occupancy, shift);
      this.segments = segments;
      this.level = level;
      this.drawn++;
      if (this.drawn === 1 && window.performance && performance.mark) {
        performance.mark('track-drawn');
      }
    },

    // Each stop in view as a ring, and its length beside it where the label
    // has room: clear of the other labels, the track's ends and the
    // controls. The rings and labels take their cells of occupancy.
    _drawStops: function (ctx, f, W, H, occupancy) {
      var shown = 0;
      this.labelBoxes = [];
      if (!this._stops.length) {
        this.stopLabels = 0;
        return;
      }
      // The map container's origin on the canvas.
      var shift = this._shift();
      var taken = this._avoid().map(function (r) {
        return { left: r.left + shift.x, right: r.right + shift.x,
                 top: r.top + shift.y, bottom: r.bottom + shift.y };
      });
      ctx.font = FONT;
      ctx.textBaseline = 'middle';
      ctx.lineJoin = 'round';
      for (var k = 0; k < this._stops.length; k++) {
        var st = this._stops[k];
        var x = st.x * f.s - f.ox, y = st.y * f.s - f.oy;
        if (x < -10 || y < -10 || x > W + 10 || y > H + 10) continue;
        ctx.beginPath();
        ctx.arc(x, y, STOP_RADIUS, 0, 2 * Math.PI);
        ctx.fillStyle = 'rgba(255, 255, 255, 0.85)';
        ctx.fill();
        ctx.lineWidth = 2.5;
        ctx.strokeStyle = '#3b2f1e';
        ctx.stroke();
        ctx.beginPath();
        ctx.arc(x, y, 2, 0, 2 * Math.PI);
        ctx.fillStyle = '#3b2f1e';
        ctx.fill();
        if (occupancy) {
          occupancy.markBox(x - shift.x - STOP_RADIUS - 2, y - shift.y - STOP_RADIUS - 2,
                            x - shift.x + STOP_RADIUS + 2, y - shift.y + STOP_RADIUS + 2);
        }
        // To the right of the ring, or else to its left.
        var wide = ctx.measureText(st.text).width;
        var box = [x + STOP_RADIUS + 3, x - STOP_RADIUS - 5 - wide].map(function (left) {
          return { left: left, right: left + wide + 2, top: y - 8, bottom: y + 8 };
        }).find(function (b) {
          return !taken.some(function (r) {
            return b.left < r.right && b.right > r.left && b.top < r.bottom && b.bottom > r.top;
          });
        });
        if (!box) continue;
        taken.push(box);
        var inView = { left: box.left - shift.x, right: box.right - shift.x,
                       top: box.top - shift.y, bottom: box.bottom - shift.y };
        this.labelBoxes.push(inView);
        if (occupancy) occupancy.markBox(inView.left, inView.top, inView.right, inView.bottom);
        ctx.lineWidth = 3.5;
        ctx.strokeStyle = 'rgba(255, 255, 255, 0.95)';
        ctx.strokeText(st.text, box.left + 1, y);
        ctx.fillStyle = '#3b2f1e';
        ctx.fillText(st.text, box.left + 1, y);
        shown++;
      }
      this.stopLabels = shown;
    },

    // The names of places where they take no cell that the track, its
    // marks, the stops, the controls or the grid's labels take.
    _drawNames: function (ctx, occupancy, shift) {
      this._avoid().forEach(function (r) {
        occupancy.markBox(r.left, r.top, r.right, r.bottom);
      });
      var f = this._frame(), sx = shift.x, sy = shift.y;
      var placed = this._names.draw(ctx, function (lat, lon) {
        return { x: figures.mercatorX(lon) * f.s - f.ox - sx,
                 y: figures.mercatorY(lat) * f.s - f.oy - sy };
      }, occupancy);
      geography.drawNames(ctx, placed, shift);
      this.nameBoxes = placed.map(function (l) { return l.box; });
    },

    // The glitches, when shown: a cross each.
    _drawGlitches: function (ctx, f, W, H) {
      var drawn = 0;
      if (this._showGlitches) {
        ctx.lineCap = 'round';
        for (var k = 0; k < this._glitches.length; k++) {
          var g = this._glitches[k];
          var x = g.x * f.s - f.ox, y = g.y * f.s - f.oy;
          if (x < -8 || y < -8 || x > W + 8 || y > H + 8) continue;
          [['rgba(255, 255, 255, 0.9)', 5], [GLITCH_COLOUR, 2.5]].forEach(function (pen) {
            ctx.strokeStyle = pen[0];
            ctx.lineWidth = pen[1];
            ctx.beginPath();
            ctx.moveTo(x - 5, y - 5);
            ctx.lineTo(x + 5, y + 5);
            ctx.moveTo(x + 5, y - 5);
            ctx.lineTo(x - 5, y + 5);
            ctx.stroke();
          });
          drawn++;
        }
      }
      this.glitchesDrawn = drawn;
    },

    // The point drawn (at the level of the last drawing) nearest to the
    // container point p, within reach pixels; -1 when none is.
    nearest: function (p, reach) {
      var map = this._map, s = TILE * Math.pow(2, map.getZoom());
      var w = map.containerPointToLayerPoint(p).add(map.getPixelOrigin());
      var X = this._x, Y = this._y, best = -1, bestD = reach * reach;
      var range = this._range, ms = this._model.ms;
      var idx = this._levels[this.levelAt(map.getZoom())];
      for (var j = 0; j < idx.length; j++) {
        var i = idx[j];
        var dx = X[i] * s - w.x, dy = Y[i] * s - w.y, dd = dx * dx + dy * dy;
        // Points outside a chosen stretch of time count only when near.
        if (range && (ms[i] < range.t0 || ms[i] > range.t1)) dd *= 4;
        if (dd < bestD) {
          bestD = dd;
          best = i;
        }
      }
      return best;
    },

    // The glitch shown nearest to the container point p, within reach
    // pixels; -1 when none is (or they are not shown).
    nearestGlitch: function (p, reach) {
      if (!this._showGlitches) return -1;
      var map = this._map, s = TILE * Math.pow(2, map.getZoom());
      var w = map.containerPointToLayerPoint(p).add(map.getPixelOrigin());
      var best = -1, bestD = reach * reach;
      for (var k = 0; k < this._glitches.length; k++) {
        var dx = this._glitches[k].x * s - w.x, dy = this._glitches[k].y * s - w.y;
        if (dx * dx + dy * dy < bestD) {
          bestD = dx * dx + dy * dy;
          best = k;
        }
      }
      return best;
    }
  });

  // The grid of latitudes and longitudes, on a canvas over the whole view
  // in a pane of its own (over the geography and the tiles, below the
  // track), with labels along the top and the right edge.
  function Grid(map, pane, avoid) {
    var canvas = L.DomUtil.create('canvas', 'grid-canvas', pane);
    var ctx = canvas.getContext('2d');

    function draw() {
      var size = map.getSize(), ratio = window.devicePixelRatio || 1;
      // The pane moves with the map: the canvas stays on the view.
      L.DomUtil.setPosition(canvas, map.containerPointToLayerPoint([0, 0]).round());
      canvas.width = Math.round(size.x * ratio);
      canvas.height = Math.round(size.y * ratio);
      canvas.style.width = size.x + 'px';
      canvas.style.height = size.y + 'px';
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, size.x, size.y);
      var b = map.getBounds();
      var south = Math.max(b.getSouth(), -85), north = Math.min(b.getNorth(), 85);
      var west = b.getWest(), east = b.getEast();
      if (!(north > south && east > west)) return;
      var lat = figures.gridStep(north - south, Math.max(2, size.y / 90));
      var lon = figures.gridStep(east - west, Math.max(2, size.x / 120));
      var box = avoid();
      drawn.length = 0;
      ctx.lineWidth = 1;
      ctx.strokeStyle = 'rgba(60, 70, 80, 0.13)';
      ctx.font = '11px system-ui, sans-serif';
      ctx.fillStyle = '#5b6672';
      ctx.beginPath();
      var labels = [], k, v, x, y;
      for (k = Math.ceil(west / lon.step); k * lon.step <= east && labels.length < 100; k++) {
        v = k * lon.step;
        x = Math.round(map.latLngToContainerPoint([0, v]).x) + 0.5;
        ctx.moveTo(x, 0);
        ctx.lineTo(x, size.y);
        labels.push({ text: format.degreeLabel(v, lon.decimals, false), x: x + 3, y: 3,
                      align: 'left' });
      }
      for (k = Math.ceil(south / lat.step); k * lat.step <= north && labels.length < 200; k++) {
        v = k * lat.step;
        y = Math.round(map.latLngToContainerPoint([v, west]).y) + 0.5;
        ctx.moveTo(0, y);
        ctx.lineTo(size.x, y);
        labels.push({ text: format.degreeLabel(v, lat.decimals, true), x: size.x - 4,
                      y: y - 14, align: 'right' });
      }
      ctx.stroke();
      ctx.textBaseline = 'top';
      ctx.lineJoin = 'round';
      labels.forEach(function (l) {
        ctx.textAlign = l.align;
        var wide = ctx.measureText(l.text).width;
        var left = l.align === 'left' ? l.x : l.x - wide;
        if (l.y < 0 || l.y > size.y - 14 || left < 0 || left + wide > size.x) return;
        // The latitudes keep clear of the row of longitudes.
        if (l.align === 'right' && l.y < 16) return;
        if (box.some(function (r) {
          return left < r.right + 4 && left + wide > r.left - 4 && l.y < r.bottom &&
            l.y + 12 > r.top;
        })) return;
        ctx.strokeStyle = 'rgba(244, 244, 240, 0.9)';
        ctx.lineWidth = 3;
        ctx.strokeText(l.text, l.x, l.y);
        ctx.fillText(l.text, l.x, l.y);
        drawn.push({ left: left, right: left + wide, top: l.y, bottom: l.y + 12 });
      });
    }
    var drawn = [];  // the labels' boxes, container pixels
    map.on('move zoom resize viewreset', draw);
    return { draw: draw, labels: drawn };
  }

  // The buttons: zoom in, zoom out, the whole track.
  var Buttons = L.Control.extend({
    options: { position: 'topleft' },
    onAdd: function () {
      var box = L.DomUtil.create('div', 'leaflet-bar map-buttons');
      var self = this;
      [['zoom-in', '+', 'Zoom in (+)', function () { self._map.zoomIn(); }],
       ['zoom-out', '\u2212', 'Zoom out (\u2212)', function () { self._map.zoomOut(); }],
       ['zoom-reset', '\u2922', 'Whole track (0)', function () { self.options.fit(); }]]
        .forEach(function (b) {
          var e = L.DomUtil.create('button', '', box);
          e.type = 'button';
          e.id = b[0];
          e.textContent = b[1];
          e.title = b[2];
          e.setAttribute('aria-label', b[2].replace(/ \(.*\)$/, ''));
          L.DomEvent.on(e, 'click', function (ev) {
            L.DomEvent.stop(ev);
            b[3]();
          });
        });
      L.DomEvent.disableClickPropagation(box);
      L.DomEvent.disableScrollPropagation(box);
      return box;
    }
  });

  function mark(latLng, className, size, zIndex, title) {
    return L.marker(latLng, {
      icon: L.divIcon({ className: 'mark ' + className, iconSize: [size, size] }),
      interactive: false, keyboard: false, zIndexOffset: zIndex, title: title
    });
  }

  // One line at the bottom right: the report can have streets, offline.
  var StreetsNote = L.Control.extend({
    options: { position: 'bottomright' },
    onAdd: function () {
      var p = L.DomUtil.create('p', 'streets-note');
      p.id = 'streets-note';
      p.textContent = 'Streets: conv-track -tiles MAP.mbtiles (man conv-track)';
      return p;
    }
  });

  function latLngOf(lat, lonU) { return L.latLng(lat / 10000, lonU / 10000); }

  // hooks: onPoint(i, containerPoint), onNothing(); steps: each point's
  // colour step in the palette. Returns the map's handle: showPoint(i),
  // hidePoint(), fitAll(), showRange(t0, t1) or showRange(null),
  // setColours(steps, colours), showGlitches(show), labelBoxes(), and
  // leaflet, the map, track, its canvas, land, the geography's canvas,
  // tiles, the tile layer, and names, the names of places (each null
  // without).
  function createMap(wrap, model, hooks, steps) {
    var n = model.n, geo = model.geography;
    var box = figures.extentBox(model.extent);
    wrap.style.setProperty('--map-aspect', String(figures.frameAspect(box)));

    var map = L.map(wrap, {
      zoomControl: false, attributionControl: false, zoomSnap: 0, zoomDelta: 1,
      wheelPxPerZoomLevel: 100, inertia: false, maxZoom: MAX_ZOOM, minZoom: 0,
      fadeAnimation: false, boxZoom: false
    });
    [['geo', 150], ['grid', 300]].forEach(function (p) {
      var pane = map.createPane(p[0]);
      pane.style.zIndex = p[1];
      pane.style.pointerEvents = 'none';
    });
    // What labels keep clear of: the controls, the marks of the ends, and
    // (for the grid's) the names of places.
    function avoidBoxes() {
      return controlBoxes().concat([start, end].filter(Boolean).map(function (m) {
        var p = map.latLngToContainerPoint(m.getLatLng()), r = 13;
        return { left: p.x - r, right: p.x + r, top: p.y - r, bottom: p.y + r };
      }));
    }
    var start = null, end = null, grid = null;
    // The stops' labels and the names keep clear of the grid's labels too.
    var track = new TrackCanvas(model, function () {
      return avoidBoxes().concat(grid ? grid.labels : []);
    });
    if (steps) track.setColours(steps, model.palette);

    // The geography under the track, the tiles over it (the drawn land
    // shows where a tile is missing), and the names of places without
    // tiles, which have their own.
    var land = geo ? new geography.GeoCanvas(geo, { pane: 'geo' }) : null;
    var tiles = geography.tileLayer(model.tiles, MAX_ZOOM);
    if (land && tiles) land.setBorders(false);
    var names = geo && !tiles && geo.places.length
      ? geography.PlaceNames(geo, [model.start, model.end]) : null;
    wrap.classList.toggle('with-geography', !!geo);

    var fitted = true, range = null;
    var buttons = new Buttons({ fit: function () { fitAll(); } }).addTo(map);
    var scale = L.control.scale({ imperial: false, position: 'bottomleft', maxWidth: 120 })
      .addTo(map);
    var credits = geography.credits(model), attribution = null;
    if (credits.length) {
      attribution = L.control.attribution({ prefix: false, position: 'bottomright' }).addTo(map);
      attribution.addAttribution(credits.map(format.htmlText).join(' \u00b7 '));
    }
    // Without tiles, above the credits: how to have streets.
    var note = model.tiles ? null : new StreetsNote().addTo(map);

    // What the grid's labels, the names and the track's ends keep clear of.
    function controlBoxes() {
      var origin = wrap.getBoundingClientRect();
      return [buttons, scale, attribution, note].filter(Boolean).map(function (c) {
        var r = c.getContainer().getBoundingClientRect();
        return { left: r.left - origin.left, right: r.right - origin.left,
                 top: r.top - origin.top, bottom: r.bottom - origin.top };
      });
    }
    grid = new Grid(map, map.getPane('grid'), function () {
      return avoidBoxes().concat(track.nameBoxes);
    });

    if (model.start) {
      end = mark(latLngOf(model.end.lat, model.end.lonU), 'mark-end', 14, 0, 'end')
        .addTo(map);
      start = mark(latLngOf(model.start.lat, model.start.lonU), 'mark-start', 22, 500,
                   'start').addTo(map);
    } else {
      L.DomUtil.create('p', 'no-points', wrap).textContent = 'No points';
    }
    var pointer = mark([0, 0], 'pointer-mark', 20, 1000, '');
    var tooltip = L.DomUtil.create('div', 'map-tooltip', wrap);
    tooltip.id = 'tooltip';
    tooltip.hidden = true;
    tooltip.setAttribute('role', 'status');

    // Room around the track for the buttons, the scale bar and the
    // credits, the grid's labels and the marks.
    function padding() {
      var b = controlBoxes(), buttonsBox = b[0];
      var bottom = Math.min.apply(null, b.slice(1).map(function (r) { return r.top; }));
      var w = wrap.clientWidth, h = wrap.clientHeight;
      return {
        paddingTopLeft: L.point(buttonsBox.right + 16, 22),
        paddingBottomRight: L.point(Math.min(56, w / 6), Math.max(18, h - bottom + 12))
      };
    }

    function fitBox(b) {
      if (!b) {
        map.setView([0, 0], 1, { animate: false });
        return;
      }
      var sw = map.unproject(L.point(b.x0 * TILE, b.y1 * TILE), 0);
      var ne = map.unproject(L.point(b.x1 * TILE, b.y0 * TILE), 0);
      var bounds = L.latLngBounds(sw, ne);
      var p = padding();
      p.maxZoom = FIT_MAX_ZOOM;
      p.animate = false;
      map.fitBounds(bounds, p);
    }

    function withEnds(b) {
      if (!b || !model.start) return b;
      var out = { x0: b.x0, x1: b.x1, y0: b.y0, y1: b.y1 };
      [model.start, model.end].forEach(function (e) {
        var x = figures.mercatorX(e.lonU), y = figures.mercatorY(e.lat);
        out.x0 = Math.min(out.x0, x);
        out.x1 = Math.max(out.x1, x);
        out.y0 = Math.min(out.y0, y);
        out.y1 = Math.max(out.y1, y);
      });
      return out;
    }

    function fitAll() {
      fitBox(withEnds(box));
      fitted = true;
    }

    function showRange(r) {
      range = r;
      track.setRange(r);
      if (!r) {
        fitAll();
        return;
      }
      var runs = figures.runsInRange(model, r.t0, r.t1), b = null;
      runs.forEach(function (run) {
        var e = figures.extent(model, run[0], run[1]);
        if (!b) b = e;
        else b = { x0: Math.min(b.x0, e.x0), x1: Math.max(b.x1, e.x1),
                   y0: Math.min(b.y0, e.y0), y1: Math.max(b.y1, e.y1) };
      });
      if (b) fitBox(b);
      fitted = false;
    }

    // The tooltip's rows, [key, label, text], beside the pointer at p.
    function showTooltip(rows, p) {
      tooltip.textContent = '';
      var dl = L.DomUtil.create('dl', '', tooltip);
      rows.forEach(function (r, k) {
        var row = L.DomUtil.create('div', k ? '' : 'main', dl);
        L.DomUtil.create('dt', '', row).textContent = r[1];
        var dd = L.DomUtil.create('dd', '', row);
        dd.setAttribute('data-key', r[0]);
        dd.textContent = r[2];
      });
      tooltip.hidden = false;
      // Beside the pointer, on the side with room.
      var w = tooltip.offsetWidth, h = tooltip.offsetHeight;
      var W = wrap.clientWidth, H = wrap.clientHeight;
      var x = p.x + 16, y = p.y + 16;
      if (x + w > W - 4) x = p.x - 16 - w;
      if (y + h > H - 4) y = p.y - 16 - h;
      tooltip.style.left = Math.max(4, x) + 'px';
      tooltip.style.top = Math.max(4, y) + 'px';
    }

    // A point's time (local, then UTC), position, speed, record and stop.
    function tooltipAt(i, p) {
      var t = model.ms[i], z = data.zoneAt(model, t), kmh10 = model.kmh10[i];
      var rows = [
        ['local', 'Local time', format.localText(t, z)],
        ['utc', 'UTC', format.timeText(t, 0)],
        ['lat', 'Latitude', format.coordText(model.lat[i])],
        ['lon', 'Longitude', format.coordText(model.lon[i])],
        ['speed', 'Speed', kmh10 < 0 ? 'no speed here' : format.speedText(kmh10)],
        ['record', 'Record', 'record ' + model.records[i]]
      ];
      var stop = data.stopAt(model, t);
      if (stop) {
        rows.push(['stop', 'Stop', format.durationText(stop.t1 - stop.t0) + ', ' +
                   format.clockText(stop.t0, data.offsetAtTime(model, stop.t0), 'minute') +
                   '\u2013' +
                   format.clockText(stop.t1, data.offsetAtTime(model, stop.t1), 'minute')]);
      }
      showTooltip(rows, p);
    }

    // A glitch's record, time, position and why it was left out.
    function glitchTooltipAt(k, p) {
      var g = model.glitches.list[k];
      showTooltip([
        ['glitch', 'Glitch', 'record ' + g.record],
        ['local', 'Local time', format.localText(g.ms, data.zoneAt(model, g.ms))],
        ['lat', 'Latitude', format.coordText(g.lat)],
        ['lon', 'Longitude', format.coordText(g.lon)],
        ['why', 'Left out', tables.glitchReason(g)]
      ], p);
    }

    function showPoint(i) {
      pointer.setLatLng(latLngOf(model.lat[i], model.lonU[i]));
      if (!map.hasLayer(pointer)) pointer.addTo(map);
    }

    function hidePoint() {
      if (map.hasLayer(pointer)) pointer.remove();
      tooltip.hidden = true;
    }

    // The pointer: hovering reads the nearest point, a tap (or click) too,
    // with a longer reach; the tooltip follows.
    var pending = null;
    function pick(p, reach) {
      var k = track.nearestGlitch(p, reach);
      if (k >= 0) {
        if (map.hasLayer(pointer)) pointer.remove();
        glitchTooltipAt(k, p);
        hooks.onNothing();
        return;
      }
      var i = n ? track.nearest(p, reach) : -1;
      if (i < 0) {
        hidePoint();
        hooks.onNothing();
        return;
      }
      showPoint(i);
      tooltipAt(i, p);
      hooks.onPoint(i);
    }
    map.on('mousemove', function (e) {
      if (pending) return;
      pending = requestAnimationFrame(function () {
        pending = null;
        pick(e.containerPoint, 16);
      });
    });
    map.on('click', function (e) { pick(e.containerPoint, 28); });
    map.getContainer().addEventListener('mouseleave', function () {
      hidePoint();
      hooks.onNothing();
    });
    map.on('movestart', function () { tooltip.hidden = true; });
    map.on('dragstart zoomstart', function () { fitted = false; });
    map.on('zoomend moveend', function () {
      wrap.setAttribute('data-zoom', map.getZoom().toFixed(4));
    });
    wrap.addEventListener('keydown', function (e) {
      if (e.key === '0') fitAll();
    });

    // Twice: the scale bar, whose room the fit keeps, has a height only
    // once the map has a view.
    fitAll();
    fitAll();
    if (land) map.addLayer(land);
    if (tiles) tiles.addTo(map);
    if (names) track.setNames(names);
    map.addLayer(track);
    grid.draw();
    wrap.setAttribute('data-zoom', map.getZoom().toFixed(4));

    // A new size keeps the whole track (or the chosen stretch) in view
    // while the view is the one fitted to it.
    var wasFitted = true;
    var size = map.getSize();
    new ResizeObserver(function () {
      var now = L.point(wrap.clientWidth, wrap.clientHeight);
      if (now.equals(size)) return;  // the first call, or a move only
      size = now;
      wasFitted = fitted;
      map.invalidateSize({ animate: false });
      if (wasFitted) {
        if (range) showRange(range); else fitAll();
      }
      grid.draw();
    }).observe(wrap);

    return {
      leaflet: map, track: track, land: land, tiles: tiles, names: names,
      showPoint: showPoint, hidePoint: hidePoint, fitAll: fitAll, showRange: showRange,
      setColours: function (steps, colours) { track.setColours(steps, colours); },
      // The labels on the map (the grid's, the stops', the places'),
      // container pixels.
      labelBoxes: function () {
        return grid.labels.concat(track.labelBoxes, track.nameBoxes);
      },
      showGlitches: function (show) { track.setGlitches(show); }
    };
  }

  return { createMap: createMap, TrackCanvas: TrackCanvas };
})(typeof require === 'function' ? require('./format.js') : reportFormat,
   typeof require === 'function' ? require('./data.js') : reportData,
   typeof require === 'function' ? require('./figures.js') : reportFigures,
   typeof require === 'function' ? require('./tables.js') : reportTables,
   typeof require === 'function' ? require('./labels.js') : reportLabels,
   typeof require === 'function' ? require('./geography.js') : reportGeography);
if (typeof module === 'object' && module.exports) module.exports = reportMap;
