/*
 * Where the names of places go on the map, as pure functions: a grid of
 * cells over the map's view that records what is taken (the track, its
 * marks, the controls, the labels already there), and the names put where
 * they take nothing, each beside its dot (to the right, the left, above
 * or below), the places that the heading names first, then the largest;
 * a city that the track runs through, or a place of the heading, is named
 * near its dot, without it. The page measures the texts
 * and draws them; a place whose dot or name would lie on something is
 * left unnamed, so the names thin out as the view zooms out and come back
 * as it zooms in.
 */
var reportLabels = (function () {
  'use strict';

  // A grid of cells of cell pixels over width x height pixels: the cells
  // that something takes.
  function Occupancy(width, height, cell) {
    this.width = Math.max(0, width);
    this.height = Math.max(0, height);
    this.cell = cell || 4;
    this.cols = Math.max(1, Math.ceil(this.width / this.cell));
    this.rows = Math.max(1, Math.ceil(this.height / this.cell));
    this.taken = new Uint8Array(this.cols * this.rows);
  }

  // Takes the cells that the box [left, right] x [top, bottom] touches
  // (what lies outside the grid is left out).
  Occupancy.prototype.markBox = function (left, top, right, bottom) {
    var c = this.cell;
    var c0 = Math.max(0, Math.floor(left / c)), c1 = Math.min(this.cols - 1, Math.floor(right / c));
    var r0 = Math.max(0, Math.floor(top / c)), r1 = Math.min(this.rows - 1, Math.floor(bottom / c));
    for (var r = r0; r <= r1; r++) {
      var row = r * this.cols;
      for (var k = c0; k <= c1; k++) this.taken[row + k] = 1;
    }
  };

  // Takes the cells within pad pixels of the segment from (x0, y0) to
  // (x1, y1): a box about each of its points a cell apart.
  Occupancy.prototype.markSegment = function (x0, y0, x1, y1, pad) {
    var left = Math.min(x0, x1) - pad, right = Math.max(x0, x1) + pad;
    var top = Math.min(y0, y1) - pad, bottom = Math.max(y0, y1) + pad;
    if (right < 0 || bottom < 0 || left > this.width || top > this.height) return;
    var dx = x1 - x0, dy = y1 - y0, c = this.cell;
    if (Math.abs(dx) <= c && Math.abs(dy) <= c) {
      this.markBox(left, top, right, bottom);
      return;
    }
    var steps = Math.ceil(Math.max(Math.abs(dx), Math.abs(dy)) / c);
    // Only the part within the grid (and pad of it) is walked: a long
    // step far off the view costs no more than its crossing.
    var t0 = 0, t1 = 1;
    [[dx, x0, -pad - c, this.width + pad + c], [dy, y0, -pad - c, this.height + pad + c]]
      .forEach(function (a) {
        if (a[0] === 0) return;
        var ta = (a[2] - a[1]) / a[0], tb = (a[3] - a[1]) / a[0];
        t0 = Math.max(t0, Math.min(ta, tb));
        t1 = Math.min(t1, Math.max(ta, tb));
      });
    if (t0 > t1) return;
    for (var k = Math.floor(t0 * steps); k <= Math.ceil(t1 * steps); k++) {
      var x = x0 + dx * k / steps, y = y0 + dy * k / steps;
      this.markBox(x - pad, y - pad, x + pad, y + pad);
    }
  };

  // Whether the box lies within the grid and touches no cell taken.
  Occupancy.prototype.isFree = function (left, top, right, bottom) {
    if (left < 0 || top < 0 || right > this.width || bottom > this.height) return false;
    var c = this.cell;
    for (var r = Math.floor(top / c), r1 = Math.floor(bottom / c); r <= r1; r++) {
      var row = r * this.cols;
      for (var k = Math.floor(left / c), k1 = Math.floor(right / c); k <= k1; k++) {
        if (this.taken[row + k]) return false;
      }
    }
    return true;
  };

  // How a place's name is written, by its population and kind (report-
  // data.md: 0 a place, 1 a capital, 2 a seat, 3 a district of a larger
  // place): {size (pixels), weight, italic, dot (its radius), area
  // (a city of 100,000 or more, named without its dot where the track
  // covers that)}.
  var CITY = 100000;
  function placeStyle(place) {
    var p = place.population;
    var size = p >= 1000000 ? 15 : p >= CITY ? 13 : p >= 10000 ? 12 : 11;
    var district = place.kind === 3;
    return {
      size: district ? size - 1 : size,
      weight: place.kind === 1 || p >= CITY ? 600 : 400,
      italic: district,
      dot: place.kind === 1 ? 3.5 : p >= CITY ? 3 : 2.5,
      area: p >= CITY
    };
  }

  // The sides of a dot that a name may take, in order: to the right, to
  // the left, above, below; the box of a name w x h beside a dot of radius
  // r at (x, y).
  var SIDES = ['right', 'left', 'above', 'below'];
  function sideBox(side, x, y, r, w, h) {
    switch (side) {
      case 'right': return { left: x + r + 3, top: y - h / 2, right: x + r + 3 + w, bottom: y + h / 2 };
      case 'left': return { left: x - r - 3 - w, top: y - h / 2, right: x - r - 3, bottom: y + h / 2 };
      case 'above': return { left: x - w / 2, top: y - r - 1 - h, right: x + w / 2, bottom: y - r - 1 };
      default: return { left: x - w / 2, top: y + r + 1, right: x + w / 2, bottom: y + r + 1 + h };
    }
  }

  // The box of a name w x h about (x, y) that takes no cell, gap pixels
  // around it, nearest first within reach rings of 14 pixels; null where
  // none is. A place of the heading reaches further than a city.
  var AREA_REACH = 4, HEADING_REACH = 12;
  var DIRECTIONS = [[1, 0], [-1, 0], [0, -1], [0, 1], [1, -1], [-1, -1], [1, 1], [-1, 1]];
  function areaBox(occupancy, x, y, w, h, gap, reach) {
    for (var ring = 1; ring <= reach; ring++) {
      for (var k = 0; k < DIRECTIONS.length; k++) {
        var cx = x + DIRECTIONS[k][0] * 14 * ring, cy = y + DIRECTIONS[k][1] * 14 * ring;
        var b = { left: cx - w / 2, top: cy - h / 2, right: cx + w / 2, bottom: cy + h / 2 };
        if (occupancy.isFree(b.left - gap, b.top - gap, b.right + gap, b.bottom + gap)) return b;
      }
    }
    return null;
  }

  // Names placed: candidates [{x, y, width, height, dot, area, heading}] in
  // order of importance (a dot of radius dot at (x, y), a name width x
  // height, heading for a place of the heading),
  // each put where its dot and its name, gap pixels around them, take no
  // cell; each placed takes its cells. A candidate that is an area (a
  // city, which covers more than its dot) and whose dot is taken (the
  // track runs through it), or a place of the heading that has no room
  // beside its dot, is named without its dot, as near as there is room.
  // At most most of them. Returns [{index, side, box: {left, top, right,
  // bottom}}], the name's box, side 'area' for a name without dot.
  function placeLabels(occupancy, candidates, gap, most) {
    var out = [];
    // A name near its dot, without it, where there is room.
    function area(i, c) {
      var a = areaBox(occupancy, c.x, c.y, c.width, c.height, gap,
                      c.heading ? HEADING_REACH : AREA_REACH);
      if (!a) return;
      occupancy.markBox(a.left, a.top, a.right, a.bottom);
      out.push({ index: i, side: 'area', box: a });
    }
    for (var i = 0; i < candidates.length && out.length < most; i++) {
      var c = candidates[i], r = c.dot + 1;
      if (!occupancy.isFree(c.x - r, c.y - r, c.x + r, c.y + r)) {
        if (c.area) area(i, c);
        continue;
      }
      var placed = false;
      for (var s = 0; s < SIDES.length && !placed; s++) {
        var b = sideBox(SIDES[s], c.x, c.y, c.dot, c.width, c.height);
        if (!occupancy.isFree(b.left - gap, b.top - gap, b.right + gap, b.bottom + gap)) continue;
        occupancy.markBox(c.x - r, c.y - r, c.x + r, c.y + r);
        occupancy.markBox(b.left, b.top, b.right, b.bottom);
        out.push({ index: i, side: SIDES[s], box: b });
        placed = true;
      }
      // A place of the heading whose dot has no room for its name beside it.
      if (!placed && c.heading) area(i, c);
    }
    return out;
  }

  // The places that the heading names, near[k] ({name, country} or null)
  // near the end ends[k] ({lat, lonU} or null): for each, the index of the
  // place of that name and country nearest to that end, or -1 where none
  // is (places: [{name, country, lat, lon}]).
  function headingPlaces(places, near, ends) {
    return near.map(function (n, k) {
      var e = ends[k], best = -1, bestD = Infinity;
      if (!n || !e) return -1;
      places.forEach(function (p, i) {
        if (p.name !== n.name || p.country !== n.country) return;
        var d = Math.pow(p.lat - e.lat, 2) + Math.pow(p.lon - e.lonU, 2);
        if (d < bestD) {
          best = i;
          bestD = d;
        }
      });
      return best;
    });
  }

  return { Occupancy: Occupancy, placeStyle: placeStyle, sideBox: sideBox,
           placeLabels: placeLabels, headingPlaces: headingPlaces };
})();
if (typeof module === 'object' && module.exports) module.exports = reportLabels;
