/*
 * The speed chart: uPlot draws the chart's buckets as steps over the time
 * axis of figures.timeAxis, whose long stretches without speed are marked
 * breaks; the stops are bands; the axis reads local times, with dates
 * where the day changes. Pointing at a moment reads it in a tooltip and
 * marks the place on the map; dragging across selects a stretch of time.
 */
var reportChart = (function (format, data, figures) {
  'use strict';

  var FONT = '11px system-ui, -apple-system, "Segoe UI", Roboto, sans-serif';
  var INK = '#5b6672';
  var STOP_FILL = 'rgba(232, 160, 0, 0.2)';
  var STOP_INK = '#7a5a00';

  // hooks: onTime(t), onNothing(), onSelect(t0, t1). Returns showTime(t),
  // hide(), select(t0, t1) or select(null), setColourMode(mode).
  function createChart(box, model, axis, hooks) {
    var s = model.summary;
    var anySpeed = false;
    for (var k = 0; k < model.kmh.length && !anySpeed; k++) anySpeed = !isNaN(model.kmh[k]);
    if (!anySpeed) {
      var p = document.createElement('p');
      p.className = 'empty-chart';
      p.textContent = s.points
        ? 'No speed to show: no leg of the track lasts ' + model.rules.legMinMs / 1000 + ' s.'
        : 'No points.';
      box.appendChild(p);
      var none = function () {};
      return { showTime: none, hide: none, select: none, setColourMode: none };
    }

    // The series: a step a bucket, broken (null) between runs of buckets.
    var w = model.bucketMs, keys = model.keys, kmh = model.kmh;
    var xs = [], ys = [];
    for (var j = 0; j < keys.length; j++) {
      var v = isNaN(kmh[j]) ? null : kmh[j];
      xs.push(axis.toAxis(keys[j] * w));
      ys.push(v);
      if (j + 1 === keys.length || keys[j + 1] !== keys[j] + 1) {
        var endX = axis.toAxis((keys[j] + 1) * w);
        xs.push(endX);
        ys.push(v);
        if (j + 1 < keys.length) {
          xs.push((endX + axis.toAxis(keys[j + 1] * w)) / 2);
          ys.push(null);
        }
      }
    }
    // The axis goes to the fastest bucket, or to twice the 95th percentile
    // speed when a few buckets (a wild record, say) are faster: those are
    // clipped and marked.
    var fastest = 1;
    for (j = 0; j < kmh.length; j++) if (kmh[j] > fastest) fastest = kmh[j];
    var clip = s.p95Kmh10 ? Math.max(1, s.p95Kmh10 / 5) : Infinity;
    var peak = Math.min(fastest, clip);
    var yStep = figures.niceCeil(peak / 4), yMax = Math.ceil(peak / yStep - 1e-9) * yStep;

    // The stretches without buckets that are not breaks: gaps drawn as
    // they are long.
    var holes = [];
    for (j = 1; j < keys.length; j++) {
      if (keys[j] === keys[j - 1] + 1) continue;
      var h0 = (keys[j - 1] + 1) * w, h1 = keys[j] * w;
      if (!axis.breakAt((h0 + h1) / 2)) holes.push([h0, h1]);
    }

    var colourMode = 'time', clock = figures.movingClock(model);
    var ticks = [], ticksFor = -1;
    function ticksOf(u) {
      var width = u.bbox.width / uPlot.pxRatio || box.clientWidth - 60;
      if (width !== ticksFor) {
        ticks = figures.timeTicks(axis, width, function (t) {
          return data.offsetAtTime(model, t);
        });
        ticksFor = width;
      }
      return ticks;
    }

    function drawBands(u) {
      var ctx = u.ctx, top = u.bbox.top, height = u.bbox.height, r = uPlot.pxRatio;
      ctx.save();
      ctx.fillStyle = '#f1f2f5';
      holes.forEach(function (h) {
        var x0 = u.valToPos(axis.toAxis(h[0]), 'x', true);
        var x1 = u.valToPos(axis.toAxis(h[1]), 'x', true);
        ctx.fillRect(x0, top, Math.max(r, x1 - x0), height);
      });
      ctx.font = FONT.replace('11px', 11 * r + 'px');
      // The stops, as bands.
      model.stops.list.forEach(function (st) {
        var x0 = u.valToPos(axis.toAxis(st.t0), 'x', true);
        var x1 = u.valToPos(axis.toAxis(st.t1), 'x', true);
        ctx.fillStyle = STOP_FILL;
        ctx.fillRect(x0, top, Math.max(r, x1 - x0), height);
        if (x1 - x0 > 40 * r) {
          ctx.fillStyle = STOP_INK;
          ctx.textAlign = 'center';
          ctx.fillText('stop', (x0 + x1) / 2, top + 12 * r);
        }
      });
      ctx.textAlign = 'center';
      axis.breaks.forEach(function (b) {
        var x0 = u.valToPos(b.x0, 'x', true), x1 = u.valToPos(b.x1, 'x', true);
        ctx.fillStyle = '#e6e8ed';
        ctx.fillRect(x0, top, x1 - x0, height);
        // A zigzag at each edge: the time axis is cut here.
        ctx.strokeStyle = '#8a939d';
        ctx.lineWidth = r;
        [x0, x1].forEach(function (x) {
          ctx.beginPath();
          for (var y = top, k = 0; y <= top + height; y += 6 * r, k++) {
            ctx.lineTo(x + (k % 2 ? 2 : -2) * r, y);
          }
          ctx.stroke();
        });
        if (x1 - x0 > 24 * r) {
          ctx.fillStyle = INK;
          ctx.save();
          ctx.translate((x0 + x1) / 2 + 4 * r, top + 6 * r);
          ctx.rotate(Math.PI / 2);
          ctx.textAlign = 'left';
          ctx.fillText('break of ' + format.durationText(b.t1 - b.t0), 0, 0);
          ctx.restore();
        }
      });
      ctx.restore();
    }

    function drawOver(u) {
      var ctx = u.ctx, r = uPlot.pxRatio, top = u.bbox.top;
      ctx.save();
      // The colours of time, as on the map: spread over the time moving.
      if (colourMode === 'time') {
        var left = u.bbox.left, cssWidth = u.bbox.width / r, y = top + u.bbox.height - 5 * r;
        for (var x = 0; x < cssWidth; x += 2) {
          var t = axis.fromAxis(u.posToVal(x + 1, 'x'));
          var f = clock.total > 0 ? clock.at(t) / clock.total : x / cssWidth;
          ctx.fillStyle = model.palette[Math.max(0, Math.min(figures.STEPS - 1,
                                                             Math.floor(f * figures.STEPS)))];
          ctx.fillRect(left + x * r, y, 2 * r + 0.5, 5 * r);
        }
      }
      // A mark over each run of clipped buckets, with its fastest speed.
      ctx.fillStyle = '#b3261e';
      ctx.font = 'bold ' + FONT.replace('11px', 11 * r + 'px');
      for (var k = 0; k < keys.length; k++) {
        if (!(kmh[k] > yMax)) continue;
        var most = kmh[k], from = k;
        while (k + 1 < keys.length && keys[k + 1] === keys[k] + 1 && kmh[k + 1] > yMax) {
          most = Math.max(most, kmh[++k]);
        }
        var mx = (u.valToPos(axis.toAxis(keys[from] * w), 'x', true) +
                  u.valToPos(axis.toAxis((keys[k] + 1) * w), 'x', true)) / 2;
        ctx.beginPath();
        ctx.moveTo(mx, top + 1 * r);
        ctx.lineTo(mx - 4 * r, top + 7 * r);
        ctx.lineTo(mx + 4 * r, top + 7 * r);
        ctx.fill();
        ctx.fillText(most.toFixed(0) + ' km/h', mx + 6 * r, top + 9 * r);
      }
      ctx.restore();
    }

    var tip = document.createElement('div');
    tip.className = 'chart-tooltip';
    tip.hidden = true;
    var quiet = false, chosen = null;

    function tipAt(t, left) {
      var z = data.zoneAt(model, t), b = axis.breakAt(t);
      var kmhNow = data.speedAtTime(model, t), stop = b ? null : data.stopAt(model, t);
      tip.textContent = '';
      var when = document.createElement('div');
      when.className = 'when';
      when.textContent = format.dayText(t, z.offset, false) + ', ' +
        format.clockText(t, z.offset, 'second') + ' ' + format.zoneText(z);
      var what = document.createElement('div');
      what.className = 'what';
      what.textContent = b ? 'break of ' + format.durationText(b.t1 - b.t0)
        : stop ? 'stop of ' + format.durationText(stop.t1 - stop.t0)
        : kmhNow === null ? 'no speed' : format.kmhText(kmhNow);
      tip.appendChild(what);
      tip.appendChild(when);
      tip.hidden = false;
      var plotLeft = u.over.offsetLeft, W = box.clientWidth, wide = tip.offsetWidth;
      var x = plotLeft + left + 12;
      if (x + wide > W - 2) x = plotLeft + left - 12 - wide;
      tip.style.left = Math.max(0, x) + 'px';
      tip.style.top = (u.over.offsetTop + 4) + 'px';
    }

    function size() {
      return { width: Math.max(160, box.clientWidth), height: Math.max(140, box.clientHeight) };
    }

    var opts = {
      width: size().width, height: size().height,
      padding: [14, 14, 0, 0],
      legend: { show: false },
      scales: {
        x: { time: false, range: function () { return [0, axis.span]; } },
        y: { range: function () { return [0, yMax]; } }
      },
      axes: [
        {
          font: FONT, stroke: INK, size: 40, gap: 3,
          grid: { stroke: '#eceef1', width: 1 },
          ticks: { stroke: '#c4c9cf', width: 1, size: 4 },
          splits: function (u) { return ticksOf(u).map(function (t) { return t.x; }); },
          values: function (u, splits) {
            var byX = {};
            ticksOf(u).forEach(function (t) {
              byX[t.x] = t.date ? t.label + '\n' + t.date : t.label;
            });
            return splits.map(function (x) { return byX[x] || ''; });
          }
        },
        {
          font: FONT, stroke: INK, size: 36, gap: 4,
          grid: { stroke: '#eceef1', width: 1 },
          ticks: { show: false },
          splits: function () {
            var out = [];
            for (var v = 0; v <= yMax + 1e-9; v += yStep) out.push(v);
            return out;
          },
          values: function (u, splits) {
            return splits.map(function (v) { return String(+v.toFixed(6)); });
          }
        }
      ],
      series: [
        {},
        {
          stroke: '#1f3b8f', width: 1.75, fill: 'rgba(43, 60, 200, 0.10)',
          paths: uPlot.paths.stepped({ align: 1 }), points: { show: false },
          spanGaps: false
        }
      ],
      cursor: {
        y: false, points: { show: false },
        drag: { x: true, y: false, setScale: false, dist: 4 }
      },
      hooks: {
        drawClear: [drawBands],
        draw: [drawOver],
        setCursor: [function (u) {
          if (quiet) return;
          var left = u.cursor.left;
          if (left === null || left === undefined || left < 0) {
            tip.hidden = true;
            hooks.onNothing();
            return;
          }
          var t = axis.fromAxis(u.posToVal(left, 'x'));
          t = Math.max(axis.t0, Math.min(axis.t1, t));
          tipAt(t, left);
          hooks.onTime(t);
        }],
        setSelect: [function (u) {
          var sel = u.select;
          if (quiet || sel.width < 3) return;
          var a = axis.fromAxis(u.posToVal(sel.left, 'x'));
          var b = axis.fromAxis(u.posToVal(sel.left + sel.width, 'x'));
          chosen = { t0: a, t1: b };
          hooks.onSelect(a, b);
        }]
      }
    };
    var u = new uPlot(opts, [xs, ys], box);
    box.appendChild(tip);
    u.root.setAttribute('aria-label', 'Speed over time, km/h');
    u.root.setAttribute('role', 'img');

    // A click without a drag keeps the stretch chosen.
    u.over.addEventListener('mouseup', function () {
      setTimeout(function () {
        if (chosen && u.select.width === 0) select(chosen.t0, chosen.t1);
      }, 0);
    });
    u.over.addEventListener('dblclick', function () {
      if (chosen) hooks.onSelect(null, null);
    });

    // A finger: a tap reads the moment (uPlot follows the mouse only), a
    // drag sideways selects a stretch; up and down scroll the page.
    var touch = null;
    function overX(e) { return e.clientX - u.over.getBoundingClientRect().left; }
    u.over.addEventListener('pointerdown', function (e) {
      if (e.pointerType !== 'touch') return;
      touch = { id: e.pointerId, x0: overX(e), x: overX(e), moved: false };
    });
    u.over.addEventListener('pointermove', function (e) {
      if (!touch || e.pointerId !== touch.id) return;
      touch.x = overX(e);
      if (Math.abs(touch.x - touch.x0) < 8 && !touch.moved) return;
      touch.moved = true;
      quiet = true;
      u.setSelect({ left: Math.min(touch.x0, touch.x), top: 0,
                    width: Math.abs(touch.x - touch.x0), height: u.over.clientHeight }, false);
      quiet = false;
    });
    function touchEnd(e) {
      if (!touch || e.pointerId !== touch.id) return;
      var t = touch;
      touch = null;
      var width = u.over.clientWidth;
      var at = function (x) {
        return axis.fromAxis(u.posToVal(Math.max(0, Math.min(width, x)), 'x'));
      };
      if (e.type === 'pointercancel') {
        if (chosen) select(chosen.t0, chosen.t1); else select(null);
      } else if (t.moved) {
        hooks.onSelect(at(Math.min(t.x0, t.x)), at(Math.max(t.x0, t.x)));
      } else {
        var time = Math.max(axis.t0, Math.min(axis.t1, at(t.x)));
        showTime(time);
        hooks.onTime(time);
      }
    }
    u.over.addEventListener('pointerup', touchEnd);
    u.over.addEventListener('pointercancel', touchEnd);

    function select(t0, t1) {
      quiet = true;
      if (t0 === null) {
        chosen = null;
        u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
      } else {
        chosen = { t0: t0, t1: t1 };
        var a = u.valToPos(axis.toAxis(t0), 'x'), b = u.valToPos(axis.toAxis(t1), 'x');
        u.setSelect({ left: a, top: 0, width: Math.max(1, b - a), height: u.over.clientHeight },
                    false);
      }
      quiet = false;
    }

    function showTime(t) {
      quiet = true;
      u.setCursor({ left: u.valToPos(axis.toAxis(t), 'x'), top: 10 }, false);
      quiet = false;
      tipAt(t, u.valToPos(axis.toAxis(t), 'x'));
    }

    function hide() {
      quiet = true;
      u.setCursor({ left: -10, top: -10 }, false);
      quiet = false;
      tip.hidden = true;
    }

    var last = size();
    new ResizeObserver(function () {
      var now = size();
      if (now.width === last.width && now.height === last.height) return;
      last = now;
      u.setSize(now);
      if (chosen) select(chosen.t0, chosen.t1);
    }).observe(box);

    return {
      plot: u, showTime: showTime, hide: hide, select: select,
      setColourMode: function (mode) {
        colourMode = mode;
        u.redraw(false);
      }
    };
  }

  return { createChart: createChart };
})(typeof require === 'function' ? require('./format.js') : reportFormat,
   typeof require === 'function' ? require('./data.js') : reportData,
   typeof require === 'function' ? require('./figures.js') : reportFigures);
if (typeof module === 'object' && module.exports) module.exports = reportChart;
