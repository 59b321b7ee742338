/*
 * Times and numbers as the report writes them. Pure functions of their
 * arguments: a time is milliseconds since 1970-01-01 00:00:00 UTC with the
 * zone in force at that instant, {offset (seconds east of UTC), abbr}, as
 * the data block's transitions give it (reportData.zoneAt), so that the
 * page shows the times of the program's zone, whatever the zone of the
 * browser.
 */
var reportFormat = (function () {
  'use strict';

  var DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
  var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct',
                'Nov', 'Dec'];
  var DAY_MS = 86400000;

  function pad(v, width) {
    var s = String(v);
    while (s.length < width) s = '0' + s;
    return s;
  }

  // The calendar fields of the instant ms at offsetS seconds east of UTC.
  function fields(ms, offsetS) {
    var d = new Date(ms + offsetS * 1000);
    return {
      year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate(),
      weekday: d.getUTCDay(), hour: d.getUTCHours(), minute: d.getUTCMinutes(),
      second: d.getUTCSeconds(), ms: d.getUTCMilliseconds()
    };
  }

  // The local day of ms, as a number of days since 1970-01-01: times of
  // the same day give the same number.
  function dayNumber(ms, offsetS) {
    return Math.floor((ms + offsetS * 1000) / DAY_MS);
  }

  // "UTC+02:00", "UTC−03:30", "UTC+05:45", "UTC" for 0.
  function offsetText(seconds) {
    if (seconds === 0) return 'UTC';
    var a = Math.abs(seconds);
    var text = 'UTC' + (seconds < 0 ? '\u2212' : '+') + pad(Math.floor(a / 3600), 2) +
      ':' + pad(Math.floor(a / 60) % 60, 2);
    return a % 60 ? text + ':' + pad(a % 60, 2) : text;
  }

  // "2017-07-15".
  function dateText(ms, offsetS) {
    var f = fields(ms, offsetS);
    return f.year + '-' + pad(f.month, 2) + '-' + pad(f.day, 2);
  }

  // "Sat 15 Jul 2017", or "Sat 15 Jul" without the year.
  function dayText(ms, offsetS, withYear) {
    var f = fields(ms, offsetS);
    return DAYS[f.weekday] + ' ' + f.day + ' ' + MONTHS[f.month - 1] +
      (withYear ? ' ' + f.year : '');
  }

  // "00:59", "00:59:07" with seconds, "00:59:07.120" with milliseconds
  // when they are not 0.
  function clockText(ms, offsetS, precision) {
    var f = fields(ms, offsetS);
    var text = pad(f.hour, 2) + ':' + pad(f.minute, 2);
    if (precision === 'minute') return text;
    text += ':' + pad(f.second, 2);
    return precision === 'ms' && f.ms ? text + '.' + pad(f.ms, 3) : text;
  }

  // "2017-07-15 00:59:07.120" as conv lists times, without ".000": the
  // milliseconds only when they tell something.
  function timeText(ms, offsetS) {
    return dateText(ms, offsetS) + ' ' + clockText(ms, offsetS, 'ms');
  }

  // The zone's name at an instant: its abbreviation where it has letters
  // ("CEST", "EDT", "UTC"), else its offset ("UTC+05:45" for "+0545").
  function zoneText(zone) {
    return /^[A-Za-z]{2,6}$/.test(zone.abbr) ? zone.abbr : offsetText(zone.offset);
  }

  // "2017-07-15 01:59:00.120 CEST": the local time with the zone's name.
  function localText(ms, zone) {
    return timeText(ms, zone.offset) + ' ' + zoneText(zone);
  }

  // The time from a to b (zones za and zb) for a heading, in minutes:
  // "Sat 15 Jul 2017, 00:59 to 01:01 BST" within a day, "Fri 14 Jul 2017,
  // 23:58 to Sat 15 Jul 2017, 01:01 BST" across days, "Sun 27 Oct 2024,
  // 01:30 CEST to 03:30 CET" where the zone's name changed between.
  function spanText(a, za, b, zb) {
    var from = dayText(a, za.offset, true) + ', ' + clockText(a, za.offset, 'minute');
    var nameA = zoneText(za);
    if (b === null || b === undefined) return from + ' ' + nameA;
    var nameB = zoneText(zb), toClock = clockText(b, zb.offset, 'minute');
    var to = dayNumber(a, za.offset) === dayNumber(b, zb.offset) ? toClock
      : dayText(b, zb.offset, true) + ', ' + toClock;
    if (nameA !== nameB) return from + ' ' + nameA + ' to ' + to + ' ' + nameB;
    if (to === clockText(a, za.offset, 'minute')) return from + ' ' + nameA;
    return from + ' to ' + to + ' ' + nameA;
  }

  // The exact value of 1/10000 degree with four decimals: "-0.0005".
  function coordText(v) {
    var a = Math.abs(v);
    return (v < 0 ? '-' : '') + Math.floor(a / 10000) + '.' + pad(a % 10000, 4);
  }

  // A grid line's label: degrees with the decimals that its step needs and
  // the hemisphere, "51.48°N", "0.5°W", "180°"; longitudes are brought
  // into -180 to 180 first (they run on across 180°).
  function degreeLabel(degrees, decimals, isLat) {
    var v = degrees;
    if (!isLat) v = ((v + 180) % 360 + 360) % 360 - 180;
    var text = Math.abs(v).toFixed(decimals);
    if (Number(text) === 0) return '0\u00b0';
    if (!isLat && Number(text) === 180) return '180\u00b0';
    return text + '\u00b0' + (isLat ? (v < 0 ? 'S' : 'N') : (v < 0 ? 'W' : 'E'));
  }

  function countText(v) {
    return String(v).replace(/\B(?=(\d{3})+$)/g, ',');
  }

  // "850 m" below 999.5 m, "12.35 km" from there, "4,959.84 km", as the
  // SVG caption.
  function distanceText(metres) {
    if (metres < 999.5) return metres.toFixed(0) + ' m';
    var km = (metres / 1000).toFixed(2), dot = km.indexOf('.');
    return countText(km.slice(0, dot)) + km.slice(dot) + ' km';
  }

  // "+ 16.00 km across 1 gap": the distance across the gaps; null where
  // it would read "+ 0 m".
  function acrossText(metres, gaps) {
    if (!(metres >= 0.5)) return null;
    return '+ ' + distanceText(metres) + ' across ' + countText(gaps) +
      (gaps === 1 ? ' gap' : ' gaps');
  }

  function kmhText(kmh) {
    return kmh === null || kmh === undefined || !isFinite(kmh) ? '\u2014'
      : kmh.toFixed(1) + ' km/h';
  }

  function speedText(kmh10) {
    return kmh10 === null ? '\u2014' : kmhText(kmh10 / 10);
  }

  // The time a kilometre takes at kmh: "12:30 min/km"; null without a
  // speed.
  function paceText(kmh) {
    if (!(kmh > 0) || !isFinite(kmh)) return null;
    return clockDuration(3600000 / kmh) + ' min/km';
  }

  // A duration as a stopwatch shows it, to the second: "7:05", "1:02:03".
  function clockDuration(ms) {
    var s = Math.round(ms / 1000);
    var h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60;
    return h ? h + ':' + pad(m, 2) + ':' + pad(s % 60, 2) : m + ':' + pad(s % 60, 2);
  }

  // "42.5 s", "5 s", "2 min 11 s", "3 min", "3 h 05 min", "2 d 4 h":
  // milliseconds only below 10 s and only as many digits as are not 0.
  function durationText(ms) {
    var s = Math.floor(ms / 1000);
    if (ms < 60000) {
      var text = (ms / 1000).toFixed(ms < 10000 ? 3 : 1);
      return text.replace(/\.?0+$/, '') + ' s';
    }
    if (s < 3600) {
      return Math.floor(s / 60) + ' min' + (s % 60 ? ' ' + pad(s % 60, 2) + ' s' : '');
    }
    if (s < 86400) {
      return Math.floor(s / 3600) + ' h ' + pad(Math.floor(s / 60) % 60, 2) + ' min';
    }
    return countText(Math.floor(s / 86400)) + ' d ' + Math.floor(s / 3600) % 24 + ' h';
  }

  // Text as HTML that shows it as it is: for Leaflet's credits, which it
  // puts into the page as HTML.
  function htmlText(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return '&#' + c.charCodeAt(0) + ';';
    });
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

  return {
    pad: pad, fields: fields, dayNumber: dayNumber, offsetText: offsetText,
    dateText: dateText, dayText: dayText, clockText: clockText, timeText: timeText,
    zoneText: zoneText, localText: localText, spanText: spanText, coordText: coordText,
    degreeLabel: degreeLabel, countText: countText, distanceText: distanceText,
    acrossText: acrossText,
    kmhText: kmhText, speedText: speedText, paceText: paceText,
    clockDuration: clockDuration, durationText: durationText, bytesText: bytesText,
    htmlText: htmlText
  };
})();
if (typeof module === 'object' && module.exports) module.exports = reportFormat;
