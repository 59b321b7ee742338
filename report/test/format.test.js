// The report's times and numbers as text (report/format.js):
// local times from the data's offsets across zones and changes of summer
// time, checked against the zone rules of Node's Intl, and the texts of
// zones, offsets, spans, durations, degrees and paces.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const format = require('../format.js');

// The zone's offset in seconds at ms, and the local time's fields, by Intl.
function intl(zone, ms) {
  const parts = {};
  new Intl.DateTimeFormat('en-GB', {
    timeZone: zone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
    hour: '2-digit', minute: '2-digit', second: '2-digit'
  }).formatToParts(new Date(ms)).forEach((p) => { parts[p.type] = p.value; });
  const asUtc = Date.UTC(+parts.year, +parts.month - 1, +parts.day, +parts.hour,
                         +parts.minute, +parts.second);
  return {
    offset: Math.round((asUtc - Math.floor(ms / 1000) * 1000) / 1000),
    text: `${parts.year}-${parts.month}-${parts.day} ${parts.hour}:${parts.minute}:${parts.second}`
  };
}

test('local times across zones and changes of summer time', () => {
  const cases = [
    // zone, UTC instant: around the spring and autumn changes, a zone
    // 5:45 ahead, one behind UTC across midnight, the date line.
    ['Europe/Berlin', '2024-03-31T00:59:59.000Z'], ['Europe/Berlin', '2024-03-31T01:00:00.250Z'],
    ['Europe/Berlin', '2024-10-27T00:59:59.999Z'], ['Europe/Berlin', '2024-10-27T01:00:00.000Z'],
    ['America/New_York', '2024-03-10T06:59:00.000Z'], ['America/New_York', '2024-03-10T07:00:00.000Z'],
    ['America/New_York', '2024-11-03T05:30:00.000Z'], ['America/New_York', '2024-11-03T06:30:00.000Z'],
    ['Asia/Kathmandu', '2017-07-14T23:59:00.120Z'], ['America/St_Johns', '2024-07-01T02:00:00.000Z'],
    ['Pacific/Kiritimati', '2024-12-31T10:00:00.000Z'], ['Australia/Lord_Howe', '2024-04-06T15:00:00.000Z'],
    ['Europe/London', '2017-07-14T23:59:00.120Z'], ['UTC', '1970-01-01T00:00:00.000Z']
  ];
  for (const [zone, iso] of cases) {
    const ms = Date.parse(iso), want = intl(zone, ms);
    const millis = ms % 1000 ? '.' + String(ms % 1000).padStart(3, '0') : '';
    assert.equal(format.timeText(ms, want.offset), want.text + millis, `${zone} ${iso}`);
    assert.equal(format.dayNumber(ms, want.offset),
                 Math.floor(Date.parse(want.text.replace(' ', 'T') + 'Z') / 86400000),
                 `${zone} ${iso}: local day`);
  }
});

test('offsets, spans and days', () => {
  const table = [
    [0, 'UTC'], [3600, 'UTC+01:00'], [-12600, 'UTC\u221203:30'], [20700, 'UTC+05:45'],
    [-17762, 'UTC\u221204:56:02'], [50400, 'UTC+14:00']
  ];
  for (const [s, want] of table) assert.equal(format.offsetText(s), want);

  const t = Date.parse('2017-07-14T23:59:00.120Z');
  const bst = { offset: 3600, abbr: 'BST' }, utc = { offset: 0, abbr: 'UTC' };
  const spans = [
    [t, bst, t + 131454, bst, 'Sat 15 Jul 2017, 00:59 to 01:01 BST'],
    [t, utc, t + 131454, utc, 'Fri 14 Jul 2017, 23:59 to Sat 15 Jul 2017, 00:01 UTC'],
    [t, utc, t + 1000, utc, 'Fri 14 Jul 2017, 23:59 UTC'],
    [t, { offset: 20700, abbr: '+0545' }, null, null, 'Sat 15 Jul 2017, 05:44 UTC+05:45'],
    // Berlin's autumn night: the zone's name changes on the way.
    [Date.parse('2024-10-26T23:30:00Z'), { offset: 7200, abbr: 'CEST' },
     Date.parse('2024-10-27T02:30:00Z'), { offset: 3600, abbr: 'CET' },
     'Sun 27 Oct 2024, 01:30 CEST to 03:30 CET']
  ];
  for (const [a, za, b, zb, want] of spans) assert.equal(format.spanText(a, za, b, zb), want);
  assert.equal(format.localText(t, { offset: 7200, abbr: 'CEST' }), '2017-07-15 01:59:00.120 CEST');
  assert.equal(format.localText(t, { offset: -10800, abbr: '-03' }),
               '2017-07-14 20:59:00.120 UTC\u221203:00');
  assert.equal(format.timeText(t - 120, 0), '2017-07-14 23:59:00');
  assert.equal(format.clockText(t, 0, 'minute'), '23:59');
  assert.equal(format.clockText(t, 0, 'second'), '23:59:00');
  // The last instant that a record holds.
  assert.equal(format.timeText((2 ** 32 - 1) * 1000 + 65535, 0), '2106-02-07 06:29:20.535');
});

test('durations, distances, speeds, paces, counts', () => {
  const durations = [[0, '0 s'], [5000, '5 s'], [5120, '5.12 s'], [42500, '42.5 s'],
                     [59999, '60 s'], [131000, '2 min 11 s'], [180000, '3 min'],
                     [3 * 3600000 + 5 * 60000, '3 h 05 min'], [2 * 86400000 + 4 * 3600000, '2 d 4 h']];
  for (const [ms, want] of durations) assert.equal(format.durationText(ms), want, String(ms));
  assert.equal(format.distanceText(850.4), '850 m');
  assert.equal(format.distanceText(12345), '12.35 km');
  // As the SVG caption writes them: thousands separated, as counts are.
  assert.equal(format.distanceText(999994.9), '999.99 km');
  assert.equal(format.distanceText(999995), '1,000.00 km');
  assert.equal(format.distanceText(4959840), '4,959.84 km');
  assert.equal(format.distanceText(40075017), '40,075.02 km');
  // Across gaps: never "+ 0 m".
  assert.equal(format.acrossText(16000, 1), '+ 16.00 km across 1 gap');
  assert.equal(format.acrossText(13, 2), '+ 13 m across 2 gaps');
  assert.equal(format.acrossText(0.49, 2), null);
  assert.equal(format.acrossText(0, 0), null);
  assert.equal(format.kmhText(null), '\u2014');
  assert.equal(format.speedText(197), '19.7 km/h');
  assert.equal(format.paceText(5), '12:00 min/km');
  assert.equal(format.paceText(19.7), '3:03 min/km');
  assert.equal(format.paceText(0.5), '2:00:00 min/km');
  assert.equal(format.paceText(0), null);
  assert.equal(format.clockDuration(425000), '7:05');
  assert.equal(format.clockDuration(3723400), '1:02:03');
  assert.equal(format.countText(1234567), '1,234,567');
  assert.equal(format.bytesText(10269), '10.0 KiB (10,269 bytes)');
  // Credits as HTML that shows them as they are.
  assert.equal(format.htmlText('\u00a9 <b>"A" & \'B\'</b>'),
               '\u00a9 &#60;b&#62;&#34;A&#34; &#38; &#39;B&#39;&#60;/b&#62;');
});

test('positions and the grid\u2019s labels', () => {
  assert.equal(format.coordText(-5), '-0.0005');
  assert.equal(format.coordText(514769), '51.4769');
  const labels = [
    [51.48, 2, true, '51.48\u00b0N'], [-33.5, 1, true, '33.5\u00b0S'], [0, 0, true, '0\u00b0'],
    [-0.01, 2, false, '0.01\u00b0W'], [181, 0, false, '179\u00b0W'], [180, 0, false, '180\u00b0'],
    [-180, 0, false, '180\u00b0'], [539.5, 1, false, '179.5\u00b0E'], [-0.00001, 2, false, '0\u00b0']
  ];
  for (const [v, d, isLat, want] of labels) {
    assert.equal(format.degreeLabel(v, d, isLat), want, `${v} ${isLat}`);
  }
});
