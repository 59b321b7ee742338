/*
 * The page: reads the data block, fills the heading, the summary, the
 * lists and the legend, and ties the map and the chart together: pointing
 * at one marks the other, a stretch of time chosen on the chart (or a row
 * of a list) zooms the map to it and gives its figures, and the colours
 * follow time or speed.
 */
(function (format, data, figures, tables, map, chart, summary) {
  'use strict';

  if (typeof document === 'undefined') return;  // loaded in Node: nothing to draw

  function byId(id) { return document.getElementById(id); }

  function zoneAt(model, t) { return data.zoneAt(model, t); }

  function fillHeader(model) {
    var s = model.summary;
    document.title = model.dump.name + ' \u2014 track report';
    byId('title').textContent = model.dump.name;
    var facts = [format.countText(s.points) + (s.points === 1 ? ' point' : ' points')];
    if (s.points) {
      // Where it began and ended, after when: "near Vienna, AT".
      var g = model.geography, near = g ? tables.nearText(g.near.start, g.near.end) : null;
      if (near) facts.unshift(near);
      facts.unshift(format.spanText(s.minMs, zoneAt(model, s.minMs),
                                    s.maxMs, zoneAt(model, s.maxMs)));
      var across = format.acrossText(s.gapDistanceM, s.gaps);
      facts.push(format.distanceText(s.distanceM) + (across ? ' ' + across : ''));
      if (s.movingMs) facts.push(format.durationText(s.movingMs) + ' moving');
    }
    byId('subtitle').textContent = facts.join(' \u00b7 ');
    byId('generator').textContent = model.generator;
    // The geography's credit, and where the tiles come from.
    if (model.geography) {
      byId('geography-credit').textContent = ' The land, coasts, borders and places come ' +
        'with conv-track: ' + model.geography.credit;
    }
    if (model.tiles && model.tiles.uri) {
      byId('network').textContent = 'This file is complete in itself: it loads nothing ' +
        'from the network. Its map tiles come from ' + model.tiles.file +
        (model.tiles.credit ? ' (' + model.tiles.credit + ')' : '') + '.';
    } else if (model.tiles) {
      byId('network').textContent = 'Its map tiles come from ' +
        model.tiles.url.replace(/^(https?:\/\/[^/]+).*$/, '$1') +
        (model.tiles.credit ? ' (' + model.tiles.credit + ')' : '') +
        '; all else is in this file.';
    }
    var names = [];
    model.zone.abbr.forEach(function (a, k) {
      var text = format.zoneText({ offset: model.zone.offset[k], abbr: a });
      if (names.indexOf(text) < 0 && names.length < 3) names.push(text);
    });
    byId('chart-zone').textContent = s.points ? '\u00b7 local time, ' + names.join(', ') : '';
  }

  // "Wed 3 Jul, 08:00" (with the day where the track spans days, and the
  // year where it spans years).
  function legendTime(model, t, withDay) {
    var off = data.offsetAtTime(model, t), s = model.summary;
    var years = format.fields(s.minMs, data.offsetAtTime(model, s.minMs)).year !==
      format.fields(s.maxMs, data.offsetAtTime(model, s.maxMs)).year;
    return (withDay ? format.dayText(t, off, years) + ', ' : '') +
      format.clockText(t, off, 'minute');
  }

  function legend(model, mode, top) {
    var s = model.summary;
    var box = byId('legend');
    box.setAttribute('data-mode', mode);
    ['legend-from', 'legend-mid', 'legend-to', 'legend-note'].forEach(function (id) {
      byId(id).textContent = '';
    });
    if (!s.points || (mode === 'time' && s.minMs === s.maxMs)) {
      byId('legend-bar').style.background = 'none';
      byId('legend-to').textContent = s.points && mode === 'time' ? 'one moment' : '';
      return;
    }
    byId('legend-bar').style.background =
      'linear-gradient(to right, ' + model.palette.join(', ') + ')';
    if (mode === 'time') {
      // The ends, and the middle: when half the time moving was done.
      var days = tables.manyDays(model), half = figures.timeAtMovingShare(model, 0.5);
      byId('legend-from').textContent = legendTime(model, s.minMs, days);
      if (half !== null) byId('legend-mid').textContent = legendTime(model, half, days);
      byId('legend-to').textContent = legendTime(model, s.maxMs, days) + ' ' +
        format.zoneText(zoneAt(model, s.maxMs));
      byId('legend-note').textContent = s.movingMs
        ? 'Colours spread over the ' + format.durationText(s.movingMs) + ' moving: stops, ' +
          'nights and gaps take none.'
        : 'Colours spread over the time.';
    } else {
      byId('legend-from').textContent = '0 km/h';
      byId('legend-to').textContent = top + ' km/h and over';
      byId('legend-note').textContent = 'The speed of the leg at each point (grey: none).';
    }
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

    // A stretch of time, widened to whole buckets of the chart (whose
    // figures are then exact), or the whole track for null.
    function choose(t0, t1) {
      var range = t0 === null ? null : figures.snapRange(model, t0, t1);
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

    summary.fillLists(byId('lists'), model, function (row) {
      choose(row.t0, row.t1);
      byId('map-wrap').scrollIntoView({ block: 'nearest' });
    });
    summary.fillGlitches(byId('glitches'), model);

    function colourBy(mode) {
      if (mode === 'speed' && !steps.speed) steps.speed = figures.speedSteps(model, top);
      theMap.setColours(steps[mode], model.palette);
      theChart.setColourMode(mode);
      legend(model, mode, top);
    }
    document.querySelectorAll('input[name="colour-by"]').forEach(function (input) {
      input.addEventListener('change', function () { if (input.checked) colourBy(input.value); });
      if (model.summary.legs === model.summary.wildLegs && input.value === 'speed') input.disabled = true;
    });
    legend(model, 'time', top);

    // The glitches on the map, on demand.
    var toggle = byId('show-glitches');
    byId('glitch-toggle').hidden = !model.glitches.list.length;
    byId('glitch-count').textContent = format.countText(model.glitches.list.length);
    toggle.checked = false;
    toggle.addEventListener('change', function () { theMap.showGlitches(toggle.checked); });

    if (!model.n) {
      ['zoom-in', 'zoom-out', 'zoom-reset'].forEach(function (id) { byId(id).disabled = true; });
    }
    // For the tests and the benchmark.
    window.convReport = { model: model, axis: axis, map: theMap, chart: theChart,
                          choose: choose, colourBy: colourBy };
    document.body.setAttribute('data-ready', '1');
  }

  main();
})(reportFormat, reportData, reportFigures, reportTables, reportMap, reportChart,
   reportSummary);
