/*
 * The lists of the report as rows of text: splits per local day (with the
 * places where each began and ended), per segment and per kilometre, the
 * stops and the glitches; and where a stretch began and ended, in words.
 * Pure functions of the model; summary.js puts them into tables. Each
 * table is
 *
 *   {key, columns: [text], rows: [{cells: [text or [line, ...]], t0, t1}],
 *    more}
 *
 * where t0 and t1 are the time that a row covers (the page selects it on a
 * click; null where a row has none) and more is the count beyond the rows
 * listed ("and N more").
 */
var reportTables = (function (format, data) {
  'use strict';

  // Pace (min/km) and splits per kilometre fit a track walked, run or
  // ridden: one whose average moving speed is below this.
  var PACE_BELOW_KMH = 25;

  // The average moving speed of the whole track in km/h; null without
  // time moving.
  function averageKmh(model) {
    var s = model.summary;
    return s.movingMs > 0 ? s.distanceM / s.movingMs * 3600 : null;
  }

  // Whether a pace in min/km says something of this track.
  function paceFits(model) {
    var v = averageKmh(model);
    return v !== null && v > 0 && v < PACE_BELOW_KMH;
  }

  function zoneAt(model, t) { return data.zoneAt(model, t); }

  // Whether the track's times span more than one local day: then times
  // carry their date.
  function manyDays(model) {
    if (!model.summary.points) return false;
    var a = model.summary.minMs, b = model.summary.maxMs;
    return format.dayNumber(a, data.offsetAtTime(model, a)) !==
      format.dayNumber(b, data.offsetAtTime(model, b));
  }

  // "14:03" or "Wed 3 Jul, 14:03" where the track spans days.
  function when(model, t, withDay) {
    var off = data.offsetAtTime(model, t);
    var clock = format.clockText(t, off, 'minute');
    return withDay ? format.dayText(t, off, false) + ', ' + clock : clock;
  }

  // "14:03\u201315:10", with the second day only where it differs from the
  // first; withDay: ["Wed 3 Jul", "14:03\u201315:10"] (the day first).
  function fromTo(model, a, b, withDay) {
    var offA = data.offsetAtTime(model, a), offB = data.offsetAtTime(model, b);
    var sameDay = format.dayNumber(a, offA) === format.dayNumber(b, offB);
    var clocks = format.clockText(a, offA, 'minute') + '\u2013' +
      when(model, b, withDay && !sameDay);
    return withDay ? [format.dayText(a, offA, false), clocks] : clocks;
  }

  // A place that names a position, "Vienna, AT" (the place's main name,
  // as GeoNames has it, and its country's code).
  function placeText(p) {
    return p.name + ', ' + p.country;
  }

  // Where a stretch began and ended, as the places near its ends name it:
  // "near Vienna, AT", "from near Patsch, AT to near Innsbruck, AT", "from
  // near Patsch, AT", "to near Innsbruck, AT"; null where no place is near
  // either end.
  function nearText(start, end) {
    if (start && end) {
      return placeText(start) === placeText(end) ? 'near ' + placeText(start)
        : 'from near ' + placeText(start) + ' to near ' + placeText(end);
    }
    if (start) return 'from near ' + placeText(start);
    if (end) return 'to near ' + placeText(end);
    return null;
  }

  // What the page holds of a file of map tiles, as lines: "city.mbtiles:
  // 214 tiles, zooms 12 to 17", and what was left out, "zooms 16 to 17
  // left out: the page holds at most 8 MiB of tiles".
  function tilesLines(t) {
    var zooms = function (a, b) { return a === b ? 'zoom ' + a : 'zooms ' + a + ' to ' + b; };
    var lines = [t.file + ': ' + (t.count ? format.countText(t.count) +
                 (t.count === 1 ? ' tile, ' : ' tiles, ') + zooms(t.minZoom, t.maxZoom)
                 : 'no tile of the track')];
    var left = t.leftOut;
    if (left) {
      lines.push(zooms(left.from, left.to) + ' left out: ' + (left.why === 'bound'
        ? 'the page holds at most ' + (t.bound % 1048576 === 0 ? t.bound / 1048576 + ' MiB'
          : format.countText(t.bound) + ' bytes') + ' of tiles'
        : 'too many tiles to look up'));
    }
    return lines;
  }

  // The average moving speed of a split, with its pace below where one
  // fits.
  function speedCell(metres, movingMs, pace) {
    if (!(movingMs > 0)) return '\u2014';
    var kmh = metres / movingMs * 3600;
    return pace && kmh > 0 ? [format.kmhText(kmh), format.paceText(kmh)] : format.kmhText(kmh);
  }

  function table(key, columns, rows, count) {
    return { key: key, columns: columns, rows: rows, more: Math.max(0, count - rows.length) };
  }

  function splitCells(model, s, pace) {
    return [format.distanceText(s.metres), s.movingMs ? format.durationText(s.movingMs)
            : '\u2014', speedCell(s.metres, s.movingMs, pace)];
  }

  // A split per local day: the day, its first and last time and where it
  // began and ended (with geography), distance, time moving, average
  // moving speed.
  function dayTable(model) {
    var list = model.splits.days, pace = paceFits(model), g = model.geography;
    return table('days', ['Day', 'Distance', 'Moving', 'Average'],
      list.list.map(function (s, k) {
        var day = fromTo(model, s.t0, s.t1, true);
        var near = g ? nearText(g.near.days[k][0], g.near.days[k][1]) : null;
        if (near) day.push(near);
        return { t0: s.t0, t1: s.t1, cells: [day].concat(splitCells(model, s, pace)) };
      }), list.count);
  }

  // A split per segment.
  function segmentTable(model) {
    var list = model.splits.segments, pace = paceFits(model), days = manyDays(model);
    return table('segments', ['#', 'Time', 'Distance', 'Moving', 'Average'],
      list.list.map(function (s, k) {
        return { t0: s.t0, t1: s.t1, cells: [String(k + 1), fromTo(model, s.t0, s.t1, days)]
                 .concat(splitCells(model, s, pace)) };
      }), list.count);
  }

  // A split per whole kilometre: when it was reached, the time it took
  // from the kilometre before (stops and gaps included) and its time
  // moving, which is its pace. When every kilometre is listed, a last row
  // gives the rest of the distance. Null where a pace does not fit.
  function kmTable(model) {
    if (!paceFits(model)) return null;
    var list = model.splits.km, s = model.summary, days = manyDays(model);
    var before = s.firstMs, moved = 0;
    var rows = list.list.map(function (k, i) {
      var row = { t0: before, t1: k.endMs, cells: [String(i + 1), when(model, k.endMs, days),
                  format.clockDuration(k.endMs - before),
                  k.movingMs ? format.clockDuration(k.movingMs) + ' /km' : '\u2014'] };
      before = k.endMs;
      moved += k.movingMs;
      return row;
    });
    var rest = s.distanceM - 1000 * list.count;
    if (list.count === list.list.length && rest >= 10 && s.points) {
      var restMs = Math.max(0, s.movingMs - moved);
      rows.push({ t0: before, t1: s.maxMs, cells: [
        '+' + format.distanceText(rest), when(model, s.maxMs, days),
        format.clockDuration(Math.max(0, s.maxMs - before)),
        restMs ? format.clockDuration(restMs / rest * 1000) + ' /km' : '\u2014'] });
    }
    return table('km', ['Km', 'Reached', 'Time', 'Pace'], rows,
                 list.count + rows.length - list.list.length);
  }

  // The stops: when, how long, where.
  function stopTable(model) {
    var list = model.stops, days = manyDays(model);
    return table('stops', ['#', 'Time', 'Length', 'Position'],
      list.list.map(function (s, k) {
        return { t0: s.t0, t1: s.t1, cells: [String(k + 1), fromTo(model, s.t0, s.t1, days),
                 format.durationText(s.t1 - s.t0),
                 [format.coordText(s.lat) + ',', format.coordText(s.lon)]] };
      }), list.count);
  }

  // Why a glitch was left out, in a few words: its time lies far from its
  // neighbours', or its position could be reached only at an implausible
  // speed.
  function glitchReason(g) {
    return g.time ? 'time out of line' : 'position out of reach';
  }

  // The glitches: the record's index (as the warnings count), its local
  // time (with the date: a clock glitch may be days off), its position
  // and why.
  function glitchTable(model) {
    var list = model.glitches;
    return table('glitches', ['Record', 'Time', 'Position', 'Why'],
      list.list.map(function (g) {
        var z = zoneAt(model, g.ms);
        return { t0: null, t1: null, record: g.record, cells: [
          String(g.record), [format.timeText(g.ms, z.offset), format.zoneText(z)],
          [format.coordText(g.lat) + ',', format.coordText(g.lon)], glitchReason(g)] };
      }), list.count);
  }

  return {
    PACE_BELOW_KMH: PACE_BELOW_KMH, averageKmh: averageKmh, paceFits: paceFits,
    manyDays: manyDays, placeText: placeText, nearText: nearText, dayTable: dayTable, segmentTable: segmentTable, kmTable: kmTable,
    stopTable: stopTable, glitchTable: glitchTable, glitchReason: glitchReason,
    tilesLines: tilesLines
  };
})(typeof require === 'function' ? require('./format.js') : reportFormat,
   typeof require === 'function' ? require('./data.js') : reportData);
if (typeof module === 'object' && module.exports) module.exports = reportTables;
