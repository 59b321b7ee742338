/*
 * The page: reads the data block, fills the heading, the summary and the
 * legend, and ties the map and the chart together: pointing at one marks
 * the other, a stretch of time chosen on the chart zooms the map to it and
 * gives its figures, and the colours follow time or speed.
 */
(function (format, data, figures, map, chart, summary) {
  'use strict';

  if (typeof document === 'undefined') return;  // loaded in Node: nothing to draw

  function byId(id) { return document.getElementById(id); }

  function fillHeader(model) {
    var s = model.summary;
    document.title = model.dump.name + ' \u2014 track report';
    byId('title').textContent = model.dump.name;
    var facts = [format.countText(s.points) + (s.points === 1 ? ' point' : ' points')];
    if (s.points) {
      var zone = format.offsetText(s.firstOffsetS);
      if (s.lastOffsetS !== s.firstOffsetS) zone += ' to ' + format.offsetText(s.lastOffsetS);
      facts.unshift(format.spanText(s.minMs, offsetAt(model, s.minMs),
                                    s.maxMs, offsetAt(model, s.maxMs)) +
                    (model.zone === 'UTC' ? ' UTC' : ' ' + model.zone + ' (' + zone + ')'));
      facts.push(format.distanceText(s.distanceM));
    }
    byId('subtitle').textContent = facts.join(' \u00b7 ');
    byId('generator').textContent = model.generator;
  }

  function offsetAt(model, t) { return data.offsetAtTime(model, t); }

  function legend(model, mode, top) {
    var s = model.summary;
    var box = byId('legend');
    if (!s.points || (mode === 'time' && s.minMs === s.maxMs)) {
      byId('legend-bar').style.background = 'none';
      byId('legend-from').textContent = '';
      byId('legend-to').textContent = s.points && mode === 'time' ? 'one moment' : '';
      box.setAttribute('data-mode', mode);
      return;
    }
    byId('legend-bar').style.background =
      'linear-gradient(to right, ' + model.palette.join(', ') + ')';
    if (mode === 'time') {
      var a = offsetAt(model, s.minMs), b = offsetAt(model, s.maxMs);
      var sameDay = format.dayNumber(s.minMs, a) === format.dayNumber(s.maxMs, b);
      byId('legend-from').textContent = format.dayText(s.minMs, a, false) + ', ' +
        format.clockText(s.minMs, a, 'minute');
      byId('legend-to').textContent = (sameDay ? '' : format.dayText(s.maxMs, b, false) + ', ') +
        format.clockText(s.maxMs, b, 'minute');
    } else {
      byId('legend-from').textContent = '0 km/h';
      byId('legend-to').textContent = top + ' km/h and over (grey: no speed)';
    }
    box.setAttribute('data-mode', mode);
  }

  function main() {
    var model;
    try {
      model = data.readModel(JSON.parse(byId('report-data').textContent));
      if (window.performance && performance.mark) performance.mark('data-read');
    } catch (e) {
      var box = byId('failure');
      box.hidden = false;
      box.textContent = 'This report\u2019s data cannot be read: ' + e.message + '.';
      return;
    }
    fillHeader(model);
    byId('speed-note').textContent = summary.fillSummary(byId('summary'), model);

    var axis = figures.timeAxis(model);
    var steps = { time: figures.timeSteps(model, axis), speed: null };
    var top = figures.speedTop(model);
    var theMap = null, theChart = null;

    theMap = map.createMap(byId('map-wrap'), model, {
      onPoint: function (i) { theChart.showTime(model.ms[i]); },
      onNothing: function () { theChart.hide(); }
    }, steps.time);

    var clearButtons = [byId('range-clear')];
    var summaryClear = document.createElement('button');
    summaryClear.type = 'button';
    summaryClear.id = 'range-clear-summary';
    summaryClear.className = 'range-clear';
    summaryClear.textContent = 'Whole track';
    clearButtons.push(summaryClear);

    function choose(t0, t1) {
      // Whole seconds: the milliseconds of a place on the chart tell nothing.
      var range = t0 === null ? null : {
        t0: Math.floor(Math.min(t0, t1) / 1000) * 1000,
        t1: Math.ceil(Math.max(t0, t1) / 1000) * 1000
      };
      theChart.select(range ? range.t0 : null, range ? range.t1 : null);
      theMap.showRange(range);
      summary.showRange(byId('range-summary'), model,
                        range ? figures.rangeFigures(model, range.t0, range.t1) : null,
                        summaryClear);
      byId('range-clear').hidden = !range;
      byId('chart-hint').hidden = !!range;
    }
    clearButtons.forEach(function (b) {
      b.addEventListener('click', function () { choose(null, null); });
    });
    document.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') choose(null, null);
    });

    theChart = chart.createChart(byId('chart-box'), model, axis, {
      onTime: function (t) {
        var i = data.pointAtTime(model, t);
        if (i >= 0) theMap.showPoint(i);
      },
      onNothing: function () { theMap.hidePoint(); },
      onSelect: choose
    });

    function colourBy(mode) {
      if (mode === 'speed' && !steps.speed) steps.speed = figures.speedSteps(model, top);
      theMap.setColours(steps[mode], model.palette);
      theChart.setColourMode(mode);
      legend(model, mode, top);
    }
    document.querySelectorAll('input[name="colour-by"]').forEach(function (input) {
      input.addEventListener('change', function () { if (input.checked) colourBy(input.value); });
      if (!model.keys.length && input.value === 'speed') input.disabled = true;
    });
    legend(model, 'time', top);
    if (!model.n) {
      ['zoom-in', 'zoom-out', 'zoom-reset'].forEach(function (id) { byId(id).disabled = true; });
    }
    // For the tests and the benchmark.
    window.convReport = { model: model, axis: axis, map: theMap, chart: theChart,
                          choose: choose, colourBy: colourBy };
    document.body.setAttribute('data-ready', '1');
  }

  main();
})(reportFormat, reportData, reportFigures, reportMap, reportChart, reportSummary);
