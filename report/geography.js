/*
 * The geography under the track (report-data.md's geography and tiles):
 * the sea over the box that the data cover, the land filled by the
 * even-odd rule without an outline (its rings meet along the edges of the
 * data's cells), the coasts and the dashed borders, on a canvas of their
 * own below the grid, at the coarsest level of detail whose tolerance is
 * at most half a pixel of the view; the names of places, which the
 * track's canvas draws clear of everything else (labels.js); the map
 * tiles of -tiles; and the credits that go with them.
 *
 * CanvasLayer is the canvas that both this and the track draw on: a
 * Leaflet renderer (it moves and scales with the map as Leaflet's own do)
 * that draws itself anew after each move and zoom.
 */
var reportGeography = (function (figures, labels) {
  'use strict';

  var TILE = 256;              // Leaflet's world at zoom 0, in pixels
  var SEA = '#dbe8f0', LAND = '#f4f2ea', COAST = '#8fb0c8', BORDER = '#9c8a8a';
  var FAR = 100000;            // pixels off the canvas where a point is held
  var TILES_NATIVE_ZOOM = 19;  // the deepest zoom that tile servers commonly serve
  var HELD_BELOW = 2;          // zooms below the coarsest held that still show it
  var HELD_ANCESTORS = 8;      // zooms up that a missing held tile is looked for
  var NAME_GAP = 4;            // pixels between a name and anything else
  var NAME_AREA = 9000;        // square pixels of the view a name, at most
  var FONT_FAMILY = 'system-ui, -apple-system, "Segoe UI", Roboto, sans-serif';

  var CanvasLayer = L.Renderer.extend({
    options: { padding: 0.15 },

    _initContainer: function () {
      this._container = document.createElement('canvas');
      this._container.className = this.options.className || '';
      this._ctx = this._container.getContext('2d');
    },

    _destroyContainer: function () {
      L.DomUtil.remove(this._container);
    },

    _update: function () {
      if (this._map._animatingZoom && this._bounds) return;
      L.Renderer.prototype._update.call(this);
      var b = this._bounds, size = b.getSize(), c = this._container;
      var ratio = window.devicePixelRatio || 1;
      L.DomUtil.setPosition(c, b.min);
      c.width = Math.round(ratio * size.x);
      c.height = Math.round(ratio * size.y);
      c.style.width = size.x + 'px';
      c.style.height = size.y + 'px';
      this._ratio = ratio;
      this._draw();
    },

    // The world's size in pixels at the map's zoom, the canvas's origin in
    // the same pixels, and the canvas's size in CSS pixels.
    _frame: function () {
      var s = TILE * Math.pow(2, this._map.getZoom());
      var o = this._map.getPixelOrigin().add(this._bounds.min);
      var c = this._container;
      return { s: s, ox: o.x, oy: o.y, w: c.width / this._ratio, h: c.height / this._ratio };
    },

    // Clears the canvas and sets its scale to CSS pixels.
    _clear: function () {
      var ctx = this._ctx, c = this._container;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, c.width, c.height);
      ctx.setTransform(this._ratio, 0, 0, this._ratio, 0, 0);
    },

    // The map container's origin in the canvas's pixels.
    _shift: function () {
      return this._map.containerPointToLayerPoint([0, 0]).subtract(this._bounds.min);
    }
  });

  // A shape list of the geography projected once: each point's Web
  // Mercator x and y (fractions of the world's width) and each shape's
  // bounds (x0, x1, y0, y1 a shape).
  function project(shapes) {
    var n = shapes.lat.length, ends = shapes.ends;
    var x = new Float64Array(n), y = new Float64Array(n);
    for (var i = 0; i < n; i++) {
      x[i] = figures.mercatorX(shapes.lon[i]);
      y[i] = figures.mercatorY(shapes.lat[i]);
    }
    var bounds = new Float64Array(4 * ends.length);
    for (var k = 0, from = 0; k < ends.length; from = ends[k++]) {
      var x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
      for (i = from; i < ends[k]; i++) {
        if (x[i] < x0) x0 = x[i];
        if (x[i] > x1) x1 = x[i];
        if (y[i] < y0) y0 = y[i];
        if (y[i] > y1) y1 = y[i];
      }
      bounds.set([x0, x1, y0, y1], 4 * k);
    }
    return { x: x, y: y, ends: ends, bounds: bounds };
  }

  // The sea, the land, the coasts and (without tiles) the borders.
  var GeoCanvas = CanvasLayer.extend({
    options: { padding: 0.15, className: 'geo-canvas' },

    initialize: function (geography, options) {
      L.Renderer.prototype.initialize.call(this, options);
      this._geo = geography;
      this._projected = [];  // the levels projected when first drawn
      var b = geography.box;
      this._box = { x0: figures.mercatorX(b.west), x1: figures.mercatorX(b.east),
                    y0: figures.mercatorY(b.north), y1: figures.mercatorY(b.south) };
      this._borders = true;
      this.drawn = 0;      // times drawn, for the benchmark and the tests
      this.level = -1;     // the level of detail of the last drawing
      this.points = 0;     // points in the last drawing
    },

    // Without the borders: under map tiles, which have their own.
    setBorders: function (show) {
      this._borders = show;
      if (this._map) this._draw();
    },

    levelAt: function (zoom) {
      return figures.geoLevel(this._geo, zoom);
    },

    _layer: function (k) {
      if (!this._projected[k]) {
        var l = this._geo.layers[k];
        this._projected[k] = { land: project(l.land), coast: project(l.coast),
                            borders: project(l.borders) };
      }
      return this._projected[k];
    },

    _draw: function () {
      this._clear();
      var ctx = this._ctx, f = this._frame(), b = this._box;
      // The sea over the box that the data cover; beyond it the map's own
      // colour says that nothing is known there.
      var x0 = clamp(b.x0 * f.s - f.ox, f.w), x1 = clamp(b.x1 * f.s - f.ox, f.w);
      var y0 = clamp(b.y0 * f.s - f.oy, f.h), y1 = clamp(b.y1 * f.s - f.oy, f.h);
      ctx.fillStyle = SEA;
      ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
      var level = this.levelAt(this._map.getZoom()), p = this._layer(level);
      this.points = 0;
      ctx.fillStyle = LAND;
      ctx.fill(this._path(p.land, f, true), 'evenodd');
      ctx.lineWidth = 1;
      ctx.lineJoin = 'round';
      ctx.strokeStyle = COAST;
      ctx.stroke(this._path(p.coast, f, false));
      if (this._borders) {
        ctx.strokeStyle = BORDER;
        ctx.setLineDash([4, 3]);
        ctx.stroke(this._path(p.borders, f, false));
        ctx.setLineDash([]);
      }
      this.level = level;
      this.drawn++;
      if (this.drawn === 1) this._projectRest(0);
    },

    // The other levels projected while the page is idle, one at a time, so
    // that the first zoom into one does not wait for it.
    _projectRest: function (k) {
      var self = this, idle = window.requestIdleCallback || function (f) { setTimeout(f, 50); };
      for (; k < this._geo.layers.length; k++) {
        if (this._projected[k]) continue;
        idle(function () {
          self._layer(k);
          self._projectRest(k + 1);
        });
        return;
      }
    },

    // The shapes in view as one path: those whose bounds miss the canvas
    // are left out, and points within half a pixel of the last one drawn
    // (but a shape's last).
    _path: function (p, f, rings) {
      var path = new Path2D(), X = p.x, Y = p.y, B = p.bounds, ends = p.ends, s = f.s;
      var vx0 = (f.ox - 2) / s, vx1 = (f.ox + f.w + 2) / s;
      var vy0 = (f.oy - 2) / s, vy1 = (f.oy + f.h + 2) / s;
      var points = 0;
      for (var k = 0, from = 0; k < ends.length; from = ends[k++]) {
        if (B[4 * k] > vx1 || B[4 * k + 1] < vx0 || B[4 * k + 2] > vy1 || B[4 * k + 3] < vy0) {
          continue;
        }
        var last = ends[k] - 1, lx = 0, ly = 0;
        for (var i = from; i <= last; i++) {
          var x = clamp(X[i] * s - f.ox, f.w), y = clamp(Y[i] * s - f.oy, f.h);
          if (i === from) {
            path.moveTo(x, y);
          } else if (Math.abs(x - lx) < 0.5 && Math.abs(y - ly) < 0.5 && i < last) {
            continue;
          } else {
            path.lineTo(x, y);
          }
          lx = x;
          ly = y;
          points++;
        }
        if (rings) path.closePath();
      }
      this.points += points;
      return path;
    }
  });

  // A coordinate on a canvas size pixels across, held within FAR pixels of
  // it: the land of a cell far larger than the view still covers it (its
  // long edges run along the cell's, north-south or east-west, and stay
  // so), and the canvas never meets coordinates that it cannot hold.
  function clamp(v, size) {
    return v < -FAR ? -FAR : v > size + FAR ? size + FAR : v;
  }

  // The names of the places, placed by the track's canvas after the track:
  // draw(ctx, at, occupancy) places each place whose dot lies in the view
  // where labels.placeLabels finds room, at(lat, lon) giving its position
  // in the map container's pixels and occupancy the cells taken there, and
  // returns them for drawNames. After it, boxes holds the names' boxes in
  // the map container's pixels, names their names, shown their number.
  // The places that the heading names near ends (the track's first and
  // last point, {lat, lonU}) come first.
  function PlaceNames(geography, ends) {
    var heading = labels.headingPlaces(geography.places,
                                       [geography.near.start, geography.near.end], ends);
    var places = geography.places.map(function (p, i) {
      var style = labels.placeStyle(p);
      // A place of the heading comes first, and is named near its dot where
      // the track covers that.
      if (heading.indexOf(i) >= 0) style.area = true;
      return {
        name: p.name, lat: p.lat, lon: p.lon, style: style, width: -1,
        heading: heading.indexOf(i) >= 0,
        font: (style.italic ? 'italic ' : '') + style.weight + ' ' + style.size + 'px ' +
          FONT_FAMILY
      };
    });
    places = places.filter(function (p) { return p.heading; })
      .concat(places.filter(function (p) { return !p.heading; }));
    var self = { boxes: [], shown: 0, draw: draw, names: [] };

    function draw(ctx, at, occupancy) {
      var candidates = [], which = [];
      places.forEach(function (p) {
        var q = at(p.lat, p.lon), r = p.style.dot + 1;
        if (q.x < 0 || q.y < 0 || q.x > occupancy.width || q.y > occupancy.height) return;
        // Only a place whose dot has room, or a city, is measured (and may
        // be named).
        if (!p.style.area && !occupancy.isFree(q.x - r, q.y - r, q.x + r, q.y + r)) return;
        if (p.width < 0) {
          ctx.font = p.font;
          p.width = Math.ceil(ctx.measureText(p.name).width);
        }
        candidates.push({ x: q.x, y: q.y, width: p.width, height: p.style.size + 2,
                          dot: p.style.dot, area: p.style.area, heading: p.heading });
        which.push(p);
      });
      var most = Math.max(4, Math.floor(occupancy.width * occupancy.height / NAME_AREA));
      var placed = labels.placeLabels(occupancy, candidates, NAME_GAP, most);
      self.boxes = placed.map(function (l) { return l.box; });
      self.names = placed.map(function (l) { return which[l.index].name; });
      self.shown = placed.length;
      return placed.map(function (l) {
        return { place: which[l.index], at: candidates[l.index], side: l.side, box: l.box };
      });
    }
    return self;
  }

  // Draws the names placed (PlaceNames.draw), shift the map container's
  // origin on the canvas.
  function drawNames(ctx, placed, shift) {
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'left';
    ctx.lineJoin = 'round';
    placed.forEach(function (l) {
      var x = l.at.x + shift.x, y = l.at.y + shift.y, st = l.place.style;
      if (l.side === 'area') {
        drawName(ctx, l, shift);
        return;
      }
      ctx.beginPath();
      ctx.arc(x, y, st.dot, 0, 2 * Math.PI);
      if (l.place.style.dot > 3) {  // a capital: a ring about a dot
        ctx.fillStyle = '#ffffff';
        ctx.fill();
        ctx.lineWidth = 1.5;
        ctx.strokeStyle = '#3a3a3a';
        ctx.stroke();
        ctx.beginPath();
        ctx.arc(x, y, 1.3, 0, 2 * Math.PI);
      }
      ctx.fillStyle = '#3a3a3a';
      ctx.fill();
      drawName(ctx, l, shift);
    });
  }

  function drawName(ctx, l, shift) {
    ctx.font = l.place.font;
    var tx = l.box.left + shift.x, ty = (l.box.top + l.box.bottom) / 2 + shift.y;
    ctx.lineWidth = 3;
    ctx.strokeStyle = 'rgba(250, 249, 245, 0.9)';
    ctx.strokeText(l.place.name, tx, ty);
    ctx.fillStyle = l.place.style.italic ? '#5a5a5a' : '#2c2c2c';
    ctx.fillText(l.place.name, tx, ty);
  }

  // The tile layer of -tiles under the track, or null without tiles. From
  // an address, tiles are drawn from the template at whole zooms up to
  // TILES_NATIVE_ZOOM and scaled between and beyond, as Leaflet does. From
  // the tiles that the page holds, HeldTiles.
  function tileLayer(tiles, maxZoom) {
    if (!tiles) return null;
    if (tiles.uri) {
      if (!tiles.count) return null;
      return new HeldTiles({
        held: tiles, maxZoom: maxZoom, minZoom: Math.max(0, tiles.minZoom - HELD_BELOW),
        minNativeZoom: tiles.minZoom, maxNativeZoom: tiles.maxZoom, className: 'map-tiles'
      });
    }
    return L.tileLayer(tiles.url, {
      maxZoom: maxZoom, maxNativeZoom: TILES_NATIVE_ZOOM, referrerPolicy: 'no-referrer',
      className: 'map-tiles'
    });
  }

  // The tiles that the page holds (data.js's readTiles): each place at a
  // whole zoom shows its own tile, or else the part of the nearest coarser
  // one that covers it, scaled (the page holds deeper zooms only along the
  // track); Leaflet scales them between whole zooms, beyond the deepest
  // and down to HELD_BELOW zooms below the coarsest. Nothing to load: each
  // tile is a data: address.
  var HeldTiles = L.GridLayer.extend({
    createTile: function (c) {
      var tile = document.createElement('div'), held = this.options.held;
      tile.className = 'held-tile';
      var x = c.x, y = c.y;
      for (var k = 0; k <= HELD_ANCESTORS && c.z - k >= held.minZoom; k++) {
        var uri = held.uri(c.z - k, x, y);
        if (uri) {
          var img = document.createElement('img'), size = TILE * Math.pow(2, k);
          img.alt = '';
          img.decoding = 'async';
          img.src = uri;
          img.style.width = img.style.height = size + 'px';
          img.style.left = -(c.x - x * Math.pow(2, k)) * TILE + 'px';
          img.style.top = -(c.y - y * Math.pow(2, k)) * TILE + 'px';
          tile.appendChild(img);
          break;
        }
        x = Math.floor(x / 2);
        y = Math.floor(y / 2);
      }
      return tile;
    }
  });

  // The credits to show with the map, as text: the tiles' (as -tiles-credit
  // or the file gives it), then the geography's.
  function credits(model) {
    var out = [];
    if (model.tiles && model.tiles.credit) out.push(model.tiles.credit);
    if (model.geography) out.push(model.geography.credit);
    return out;
  }

  return { CanvasLayer: CanvasLayer, GeoCanvas: GeoCanvas, PlaceNames: PlaceNames,
           drawNames: drawNames, tileLayer: tileLayer, credits: credits };
})(typeof require === 'function' ? require('./figures.js') : reportFigures,
   typeof require === 'function' ? require('./labels.js') : reportLabels);
if (typeof module === 'object' && module.exports) module.exports = reportGeography;
