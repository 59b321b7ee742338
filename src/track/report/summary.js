/*
 * The summary: the figures of the whole track, from the data block, and
 * above them those of a stretch of time chosen on the chart. Every figure
 * is a row whose cell has data-key (its name) and data-value (the number,
 * in ms, metres, tenths of km/h or bytes as report-data.md gives it), for
 * the tests.
 */
var reportSummary = (function (format, data) {
  'use strict';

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

  // A time, local first (with the zone's offset), UTC below.
  function when(ms, offsetS, zone) {
    if (ms === null) return '\u2014';
    var local = format.timeText(ms, offsetS) + ' ' + format.offsetText(offsetS);
    if (offsetS === 0 && zone === 'UTC') return local;
    return [local, format.timeText(ms, 0) + ' UTC'];
  }

  // A speed with its pace where a pace says something.
  function speedLines(kmh) {
    if (kmh === null || kmh === undefined) return '\u2014';
    var pace = format.paceText(kmh);
    return pace ? [format.kmhText(kmh), pace] : format.kmhText(kmh);
  }

  function fillSummary(table, model) {
    var s = model.summary, sp = model.rules, zone = model.zone;
    var r = rows(table);
    var minutes = s.segmentGapMs / 60000;
    var gapLabel = 'Gaps over ' + (Number.isInteger(minutes) ? minutes + ' min'
                                   : s.segmentGapMs / 1000 + ' s');

    r.group('Time');
    r.row('first', 'First point', s.firstMs, when(s.firstMs, s.firstOffsetS, zone));
    r.row('last', 'Last point', s.lastMs, when(s.lastMs, s.lastOffsetS, zone));
    var duration = s.points ? s.maxMs - s.minMs : null;
    r.row('duration', 'Duration', duration,
          duration === null ? '\u2014' : [format.durationText(duration),
                                          'earliest to latest point']);
    r.row('moving', 'Time moving', s.movingMs, format.durationText(s.movingMs));
    // The window of time that the command line chose, where it did.
    var from = s.fromMs === undefined ? null : s.fromMs;
    var to = s.toMs === undefined ? null : s.toMs;
    if (from !== null || to !== null) {
      var local = function (t) {
        var off = data.offsetAtTime(model, t);
        return format.timeText(t, off) + ' ' + format.offsetText(off);
      };
      r.row('window', 'Window of time', null, [
        from !== null ? 'from ' + local(from) : 'up to ' + local(to),
        from !== null && to !== null ? 'to ' + local(to) : '',
        'the points outside it are left out'].filter(Boolean));
    }

    r.group('Track');
    r.row('distance', 'Distance', s.distanceM, s.gapDistanceM
      ? [format.distanceText(s.distanceM),
         'and ' + format.distanceText(s.gapDistanceM) + ' across gaps']
      : format.distanceText(s.distanceM));
    r.row('points', 'Points', s.points, s.points ? [format.countText(s.points),
          format.countText(model.n) + ' drawn on the map'] : '0');
    r.row('segments', 'Segments', s.segments, format.countText(s.segments));
    r.row('gaps', gapLabel, s.gaps, s.gaps ? [format.countText(s.gaps),
          format.durationText(s.gapMs) + ' in all'] : '0');
    r.row('back-steps', 'Time going back', s.backSteps, format.countText(s.backSteps));

    r.group('Speed');
    r.row('typical', 'Typical speed', s.typicalKmh10,
          speedLines(s.typicalKmh10 === null ? null : s.typicalKmh10 / 10));
    r.row('speed-p95', '95th percentile speed', s.highestKmh10,
          format.speedText(s.highestKmh10));

    r.group('Data');
    if (s.glitches !== undefined) {
      var kinds = model.glitches.filter(function (g) { return g.time; }).length;
      r.row('glitches', 'Glitches left out', s.glitches, s.glitches
        ? [format.countText(s.glitches), model.glitches.length
            ? format.countText(model.glitches.length - kinds) + ' of position, ' +
              format.countText(kinds) + ' of time' +
              (model.glitches.length < s.glitches ? ' among the first ' +
               format.countText(model.glitches.length) : '')
            : 'not listed']
        : '0');
    }
    r.row('out-of-range', 'Records left out (out of range)', s.outOfRange,
          format.countText(s.outOfRange));
    var warnings = s.linesNotMatched + s.lengthNotMatched;
    r.row('line-warnings', 'Line warnings', warnings, [format.countText(warnings),
          format.countText(s.linesNotMatched) + ' not matched, ' +
          format.countText(s.lengthNotMatched) + ' of another length']);
    r.row('dump', 'Dump', model.dump.bytes, [model.dump.name,
          format.bytesText(model.dump.bytes)]);

    return 'Speeds are taken over legs of at least ' + sp.legMinMs / 1000 + ' s and ' +
      sp.legMinM + ' m (or ' + sp.legMaxMs / 1000 + ' s) within a segment. Moving means ' +
      sp.movingKmh + ' km/h or more; the typical speed is the median of the time moving, ' +
      'the 95th percentile speed is exceeded during ' + (100 - sp.highestPct) +
      ' % of it. ' +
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
    var r = rows(table);
    r.group('Selected on the chart', clear);
    var off0 = f.first >= 0 ? model.offset[f.first] : model.summary.firstOffsetS || 0;
    var off1 = f.last >= 0 ? model.offset[f.last] : off0;
    r.row('range-from', 'From', f.t0, when(f.t0, off0, model.zone));
    r.row('range-to', 'To', f.t1, when(f.t1, off1, model.zone));
    r.row('range-duration', 'Duration', f.durationMs, format.durationText(f.durationMs));
    r.row('range-moving', 'Time moving', f.movingMs,
          [format.durationText(f.movingMs), 'from the chart\u2019s buckets']);
    r.row('range-distance', 'Distance', f.distanceM,
          [format.distanceText(f.distanceM), 'along the points drawn']);
    r.row('range-average', 'Average moving speed',
          f.averageKmh === null ? null : Math.round(f.averageKmh * 10),
          speedLines(f.averageKmh));
    r.row('range-typical', 'Typical speed',
          f.typicalKmh === null ? null : Math.round(f.typicalKmh * 10),
          format.kmhText(f.typicalKmh));
    r.row('range-p95', '95th percentile speed',
          f.p95Kmh === null ? null : Math.round(f.p95Kmh * 10), format.kmhText(f.p95Kmh));
    r.row('range-points', 'Points drawn', f.points, format.countText(f.points));
  }

  return { fillSummary: fillSummary, showRange: showRange, when: when };
})(typeof require === 'function' ? require('./format.js') : reportFormat,
   typeof require === 'function' ? require('./data.js') : reportData);
if (typeof module === 'object' && module.exports) module.exports = reportSummary;
