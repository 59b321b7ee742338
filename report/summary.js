/*
 * The summary: the figures of the whole track, from the data block (with
 * the places where it began and ended, where there is geography), and
 * above them those of a stretch of time chosen on the chart; and the lists
 * (splits, stops, glitches) as tables. Every figure is a row whose cell has
 * data-key (its name) and data-value (the number, in ms, metres, tenths of
 * km/h or bytes as report-data.md gives it), for the tests.
 */
var reportSummary = (function (format, data, tables) {
  'use strict';

  var DASH = '\u2014';

  function el(name, attrs, text, parent) {
    var e = document.createElement(name);
    for (var k in attrs || {}) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }

  // A builder of rows in table.
  function rows(table) {
    table.textContent = '';
    var body = el('tbody', {}, undefined, table);
    return {
      group: function (title, extra) {
        var tr = el('tr', { class: 'group' }, undefined, body);
        var th = el('th', { colspan: 2, scope: 'colgroup' }, title, tr);
        if (extra) th.appendChild(extra);
      },
      // value is the figure for machines (null for none), lines its text.
      row: function (key, label, value, lines) {
        var tr = el('tr', {}, undefined, body);
        el('th', { scope: 'row' }, label, tr);
        var td = el('td', { 'data-key': key,
                            'data-value': value === null || value === undefined ? '' : value },
                    undefined, tr);
        [].concat(lines).forEach(function (text, i) {
          el('div', { class: i ? 'sub' : '' }, text, td);
        });
      }
    };
  }

  // A time, local first (with the zone's name), UTC below where the zone
  // is not UTC.
  function when(model, ms) {
    if (ms === null) return DASH;
    var z = data.zoneAt(model, ms);
    var local = format.localText(ms, z);
    if (z.offset === 0 && format.zoneText(z) === 'UTC') return local;
    return [local, format.timeText(ms, 0) + ' UTC'];
  }

  // The zone's names over the track: "CEST", "CET, CEST".
  function zoneNames(model) {
    var names = [];
    for (var k = 0; k < model.zone.abbr.length && names.length < 4; k++) {
      var z = { offset: model.zone.offset[k], abbr: model.zone.abbr[k] };
      var text = format.zoneText(z) === z.abbr && z.abbr !== 'UTC'
        ? z.abbr + ' (' + format.offsetText(z.offset) + ')' : format.zoneText(z);
      if (names.indexOf(text) < 0) names.push(text);
    }
    return names.join(', ') + (model.zone.abbr.length > 4 ? ', \u2026' : '');
  }

  // A speed in km/h (or null) with its pace where one fits.
  function speedLines(kmh, pace, what) {
    if (kmh === null || kmh === undefined) return DASH;
    var lines = [format.kmhText(kmh)];
    if (pace && kmh > 0) lines.push(format.paceText(kmh));
    if (what) lines.push(what);
    return lines;
  }

  function kmh10Value(kmh) {
    return kmh === null || kmh === undefined ? null : Math.round(kmh * 10);
  }

  function fillSummary(table, model) {
    var s = model.summary, sp = model.rules;
    var r = rows(table);
    var pace = tables.paceFits(model), days = tables.manyDays(model);
    var minutes = s.segmentGapMs / 60000;
    var gapLabel = 'Gaps over ' + (Number.isInteger(minutes) ? minutes + ' min'
                                   : s.segmentGapMs / 1000 + ' s');

    r.group('Time');
    r.row('first', 'First point', s.firstMs, when(model, s.firstMs));
    r.row('last', 'Last point', s.lastMs, when(model, s.lastMs));
    var duration = s.points ? s.maxMs - s.minMs : null;
    r.row('duration', 'Duration', duration,
          duration === null ? DASH : [format.durationText(duration),
                                      'earliest to latest point']);
    r.row('moving', 'Time moving', s.movingMs, format.durationText(s.movingMs));
    r.row('zone', 'Time zone', null, [model.zone.label, zoneNames(model)]);
    // The window of time that the command line chose, where it did.
    var from = model.window.fromMs, to = model.window.toMs;
    if (from !== null || to !== null) {
      var local = function (t) { return format.localText(t, data.zoneAt(model, t)); };
      r.row('window', 'Window of time', null, [
        from !== null ? 'from ' + local(from) : 'up to ' + local(to),
        from !== null && to !== null ? 'up to ' + local(to) : '',
        'the records outside it are left out'].filter(Boolean));
    }

    // Where the track began and ended, as the places within 25 km of its
    // ends name it.
    var g = model.geography;
    if (g && s.points) {
      r.group('Places');
      [['start-place', 'Start', g.near.start], ['end-place', 'End', g.near.end]]
        .forEach(function (e) {
          r.row(e[0], e[1], null, e[2] ? 'near ' + tables.placeText(e[2])
                : 'no populated place within 25 km');
        });
    }

    r.group('Distance and speed');
    var across = format.acrossText(s.gapDistanceM, s.gaps);
    r.row('distance', 'Distance', s.distanceM,
          across ? [format.distanceText(s.distanceM), across] : format.distanceText(s.distanceM));
    var average = tables.averageKmh(model);
    r.row('average', 'Average moving speed', kmh10Value(average),
          speedLines(average, pace, average === null ? '' : 'distance over time moving'));
    r.row('typical', 'Typical speed', s.typicalKmh10,
          s.typicalKmh10 === null ? DASH : [format.speedText(s.typicalKmh10),
                                            'the median of the time moving']);
    r.row('speed-p95', '95th percentile speed', s.p95Kmh10,
          s.p95Kmh10 === null ? DASH : [format.speedText(s.p95Kmh10),
                                        'exceeded during 5 % of the time moving']);
    var fz = s.fastestMs === null ? null : data.zoneAt(model, s.fastestMs);
    r.row('fastest', 'Fastest plausible leg', s.fastestKmh10,
          s.fastestKmh10 === null ? DASH : [format.speedText(s.fastestKmh10),
            'ending ' + (days ? format.dayText(s.fastestMs, fz.offset, false) + ', ' : '') +
            format.clockText(s.fastestMs, fz.offset, 'ms') + ' ' + format.zoneText(fz)]);

    r.group('Stops');
    r.row('stops', 'Stops', s.stops, s.stops
      ? [format.countText(s.stops) + ', ' + format.durationText(s.stopMs) + ' in all',
         'within ' + model.stops.radiusM + ' m for ' + format.durationText(model.stops.minMs) +
         ' or more']
      : ['0', 'none within ' + model.stops.radiusM + ' m for ' +
         format.durationText(model.stops.minMs) + ' or more']);

    r.group('Track');
    r.row('points', 'Points', s.points, s.points ? [format.countText(s.points),
          format.countText(model.n) + ' drawn on the map when zoomed in'] : '0');
    r.row('segments', 'Segments', s.segments, format.countText(s.segments));
    r.row('gaps', gapLabel, s.gaps, s.gaps ? [format.countText(s.gaps),
          format.durationText(s.gapMs) + ' in all'] : '0');
    r.row('back-steps', 'Time going back', s.backSteps, format.countText(s.backSteps));

    r.group('Data');
    var g = model.glitches;
    var kinds = g.list.filter(function (x) { return x.time; }).length;
    r.row('glitches', 'Glitches left out', s.glitches, s.glitches
      ? [format.countText(s.glitches), format.countText(g.list.length - kinds) +
         ' of position, ' + format.countText(kinds) + ' of time' +
         (g.list.length < s.glitches ? ' among the first ' + format.countText(g.list.length)
          : '') + '; listed below']
      : '0');
    r.row('out-of-range', 'Records left out (out of range)', s.outOfRange,
          format.countText(s.outOfRange));
    var warnings = s.linesNotMatched + s.lengthNotMatched;
    r.row('line-warnings', 'Line warnings', warnings, [format.countText(warnings),
          format.countText(s.linesNotMatched) + ' not matched, ' +
          format.countText(s.lengthNotMatched) + ' of another length']);
    r.row('dump', 'Dump', model.dump.bytes, [model.dump.name,
          format.bytesText(model.dump.bytes)]);
    if (model.tiles && model.tiles.uri) {
      r.row('tiles', 'Map tiles', model.tiles.count, tables.tilesLines(model.tiles));
    }

    return 'Speeds are taken over legs of at least ' + sp.legMinMs / 1000 + ' s and ' +
      sp.legMinM + ' m (or ' + sp.legMaxMs / 1000 + ' s) within a segment. Moving means ' +
      sp.movingKmh + ' km/h or more; the typical speed is the median of the time moving, ' +
      'the 95th percentile speed is exceeded during ' + (100 - sp.highPct) +
      ' % of it. The distance is taken over legs of at least ' + sp.distanceLegM +
      ' m. ' + (pace ? 'Paces are given since the average moving speed is below ' +
                tables.PACE_BELOW_KMH + ' km/h (walked, run or ridden). ' : '') +
      (s.wildLegs ? format.countText(s.wildLegs) + ' of ' + format.countText(s.legs) +
       ' legs faster than ' + sp.wildKmh + ' km/h are left out as implausible.'
       : 'Legs faster than ' + sp.wildKmh + ' km/h would be left out as implausible.');
  }

  // The figures of a stretch of time (figures.rangeFigures), or hides the
  // table for null. clear is the button that goes back to the whole track.
  function showRange(table, model, f, clear) {
    table.hidden = !f;
    if (!f) {
      table.textContent = '';
      return;
    }
    var r = rows(table), pace = tables.paceFits(model);
    r.group('Selected on the chart', clear);
    r.row('range-from', 'From', f.t0, when(model, f.t0));
    r.row('range-to', 'To', f.t1, when(model, f.t1));
    r.row('range-duration', 'Duration', f.durationMs, format.durationText(f.durationMs));
    r.row('range-distance', 'Distance', f.distanceM, format.distanceText(f.distanceM));
    r.row('range-moving', 'Time moving', f.movingMs, format.durationText(f.movingMs));
    r.row('range-average', 'Average moving speed', kmh10Value(f.averageKmh),
          speedLines(f.averageKmh, pace));
    r.row('range-typical', 'Typical speed', kmh10Value(f.typicalKmh),
          format.kmhText(f.typicalKmh));
    r.row('range-p95', '95th percentile speed', kmh10Value(f.p95Kmh),
          format.kmhText(f.p95Kmh));
    r.row('range-stops', 'Stops', f.stops, f.stops
      ? format.countText(f.stops) + ', ' + format.durationText(f.stopMs) + ' within it' : '0');
    r.row('range-points', 'Points drawn', f.points, format.countText(f.points));
  }

  // One of tables' lists as a table; pick(row) is called when a row with
  // a time is clicked or chosen with the keyboard.
  function listTable(spec, pick) {
    var t = el('table', { class: 'list', 'data-list': spec.key });
    var head = el('tr', {}, undefined, el('thead', {}, undefined, t));
    spec.columns.forEach(function (c) { el('th', { scope: 'col' }, c, head); });
    var body = el('tbody', {}, undefined, t);
    spec.rows.forEach(function (row) {
      var tr = el('tr', {}, undefined, body);
      row.cells.forEach(function (c) {
        var td = el('td', {}, undefined, tr);
        [].concat(c).forEach(function (text, i) {
          el('div', { class: i ? 'sub' : '' }, text, td);
        });
      });
      if (row.t0 !== null && pick) {
        tr.tabIndex = 0;
        tr.className = 'pick';
        tr.title = 'Show this on the map and the chart';
        tr.addEventListener('click', function () { pick(row); });
        tr.addEventListener('keydown', function (e) {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            pick(row);
          }
        });
      }
    });
    if (spec.more) {
      el('td', { colspan: spec.columns.length, class: 'more' },
         'and ' + format.countText(spec.more) + ' more', el('tr', {}, undefined, body));
    }
    return t;
  }

  // A section that opens and closes: title with its count, then the table
  // of spec() (made when the section first opens: a long list costs
  // nothing until then).
  function section(parent, id, title, count, spec, pick, open) {
    var d = el('details', { id: id, class: 'list-section' }, undefined, parent);
    el('summary', {}, title + ' (' + format.countText(count) + ')', d);
    var wrap = el('div', { class: 'list-wrap' }, undefined, d), made = false;
    function make() {
      if (made || !d.open) return;
      made = true;
      var table = spec();
      if (table.rows.length || table.more) wrap.appendChild(listTable(table, pick));
    }
    d.addEventListener('toggle', make);
    if (open) {
      d.open = true;
      make();
    }
    return d;
  }

  // The splits and the stops into box; pick(row) selects a row's time.
  function fillLists(box, model, pick) {
    box.textContent = '';
    var sp = model.splits;
    if (!model.summary.points) {
      el('p', { class: 'note' }, 'No points, no splits.', box);
      return;
    }
    function of(make) { return function () { return make(model); }; }
    section(box, 'split-days', 'Per day', sp.days.count, of(tables.dayTable), pick,
            sp.days.count > 1);
    section(box, 'split-segments', 'Per segment', sp.segments.count,
            of(tables.segmentTable), pick, false);
    var km = tables.paceFits(model);
    if (km) section(box, 'split-km', 'Per kilometre', sp.km.count, of(tables.kmTable), pick, false);
    section(box, 'stop-list', 'Stops', model.stops.count, of(tables.stopTable), pick,
            model.stops.count > 0 && model.stops.count <= 10);
    el('p', { class: 'note' }, 'Click a row to show its time on the map and the chart.' +
       (km ? '' : ' Splits per kilometre are given for tracks walked, run or ridden (an ' +
        'average moving speed below ' + tables.PACE_BELOW_KMH + ' km/h).'), box);
  }

  // The glitches left out, listed into box (nothing without glitches).
  function fillGlitches(box, model) {
    box.textContent = '';
    if (!model.glitches.count) return;
    var d = section(box, 'glitch-list', 'Glitches left out', model.glitches.count,
                    function () { return tables.glitchTable(model); }, null,
                    model.glitches.count <= 10);
    el('p', { class: 'note' }, 'Left out of the map, the chart and every figure; the ' +
       'exports keep them unless -drop-glitches is given. \u201cGlitches on the map\u201d ' +
       'below the map shows them there.', d);
  }

  return { fillSummary: fillSummary, showRange: showRange, fillLists: fillLists,
           fillGlitches: fillGlitches, when: when, listTable: listTable };
})(typeof require === 'function' ? require('./format.js') : reportFormat,
   typeof require === 'function' ? require('./data.js') : reportData,
   typeof require === 'function' ? require('./tables.js') : reportTables);
if (typeof module === 'object' && module.exports) module.exports = reportSummary;
