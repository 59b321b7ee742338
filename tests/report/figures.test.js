// What the page works out (src/track/report/figures.js): the chart's time
// axis with breaks for long stretches without speed, its local ticks with
// dates, the colours by time and speed, the figures of a stretch of time
// and the grid's steps.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const data = require('../../src/track/report/data.js');
const figures = require('../../src/track/report/figures.js');
const format = require('../../src/track/report/format.js');
const { block } = require('./block.js');

const MIN = 60000, HOUR = 3600000, DAY = 86400000;

// A hike of three days in Vienna (UTC+2), walking 08:00 to 18:00 local
// time: a point and a one-minute bucket at 4 km/h every minute.
function hike() {
  const points = [], buckets = [];
  const first = Date.parse('2024-07-01T06:00:00Z');
  for (let day = 0; day < 3; day++) {
    for (let m = 0; m <= 600; m++) {
      const ms = first + day * DAY + m * MIN;
      points.push({ ms, lat: 482000 + points.length, lon: 163000, offset: 7200,
                    line: m === 0 && day > 0 });
      if (m < 600) buckets.push([ms / MIN, 40]);
    }
  }
  return data.readModel(block({ points, buckets, bucketMs: MIN }));
}

// A walk along a meridian: a point every minute, 90 units (0.009 degree,
// about 1000.75 m) apart, at 60 km/h, with a gap of gapMin minutes after
// the sixth point.
function meridian(gapMin) {
  const points = [], buckets = [];
  const t0 = 1000 * MIN;
  for (let i = 0; i < 11; i++) {
    const ms = t0 + i * MIN + (i > 5 ? gapMin * MIN : 0);
    points.push({ ms, lat: 500000 + 90 * i, lon: 0, line: i === 6 && gapMin > 5 });
    if (i < 10 && i !== 5) buckets.push([ms / MIN, 600]);
  }
  return data.readModel(block({ points, buckets, bucketMs: MIN }));
}

test('long stretches without speed become breaks; the rest fills the axis', () => {
  const m = hike(), axis = figures.timeAxis(m);
  assert.equal(axis.breaks.length, 2);
  const walked = 3 * 600 * MIN;
  for (const b of axis.breaks) {
    assert.equal(b.t1 - b.t0, 14 * HOUR);
    assert.ok(b.x1 - b.x0 > 0 && b.x1 - b.x0 <= 0.015 * walked + 1, String(b.x1 - b.x0));
  }
  assert.ok(walked / axis.span > 0.95, `the walking fills ${walked / axis.span}`);
  let before = -1;
  for (let t = m.minMs; t <= m.maxMs; t += 7 * MIN) {
    const x = axis.toAxis(t);
    assert.ok(x > before, 'the axis grows with time');
    before = x;
    assert.ok(Math.abs(axis.fromAxis(x) - t) < 1e-3, 'fromAxis undoes toAxis');
    assert.equal(axis.breakAt(t) !== null, t > m.minMs + 600 * MIN && t < m.minMs + DAY ||
                 t > m.minMs + DAY + 600 * MIN && t < m.minMs + 2 * DAY);
  }
  // Short stretches stay as long as they are: a gap of 3 minutes.
  const short = figures.timeAxis(meridian(3));
  assert.equal(short.breaks.length, 0);
  assert.equal(short.span, short.t1 - short.t0);
  // Long ones go, in a short track too: 40 minutes of 50.
  const long = figures.timeAxis(meridian(40));
  assert.equal(long.breaks.length, 1);
  assert.ok(long.span < 12 * MIN, String(long.span / MIN));
});

test('ticks in local time, with dates where the day changes, none in a break', () => {
  const m = hike(), axis = figures.timeAxis(m);
  const offsetAt = (t) => data.offsetAtTime(m, t);
  const width = 800, ticks = figures.timeTicks(axis, width, offsetAt);
  assert.ok(ticks.length >= 6, String(ticks.length));
  const pxPerUnit = width / axis.span;
  const dated = ticks.filter((t) => t.date).map((t) => t.date);
  assert.deepEqual(dated, ['Mon 1 Jul', 'Tue 2 Jul', 'Wed 3 Jul']);
  ticks.forEach((t, i) => {
    assert.equal(axis.breakAt(t.t), null);
    assert.equal(t.label, format.clockText(t.t, 7200, 'minute'));
    assert.equal(format.fields(t.t, 7200).minute % 30, 0, t.label);
    if (i) assert.ok((t.x - ticks[i - 1].x) * pxPerUnit >= 0.8 * 72, t.label);
  });
  // A single day has no dates on its axis.
  const one = figures.timeAxis(meridian(0));
  assert.ok(figures.timeTicks(one, 800, () => 0).every((t) => t.date === null));
});

test('hourly ticks stay on local hours across the change to summer time', () => {
  // Berlin, 2024-03-31: 01:00 UTC is 02:00 +1 and becomes 03:00 +2.
  const change = Date.parse('2024-03-31T01:00:00Z');
  const offsetAt = (t) => (t < change ? 3600 : 7200);
  const axis = { t0: change - 3 * HOUR, t1: change + 3 * HOUR, span: 6 * HOUR, breaks: [],
                 toAxis: (t) => t - (change - 3 * HOUR) };
  const ticks = figures.timeTicks(axis, 600, offsetAt);
  assert.deepEqual(ticks.map((t) => t.label),
                   ['23:00', '00:00', '01:00', '03:00', '04:00', '05:00']);  // 06:00 ends it
  ticks.forEach((t) => assert.equal((t.t / 1000 + offsetAt(t.t)) % 3600, 0));
});

test('colours by time spend next to nothing on breaks; by speed, none in gaps', () => {
  const m = hike(), axis = figures.timeAxis(m), steps = figures.timeSteps(m, axis);
  assert.equal(steps[0], 0);
  assert.equal(steps[m.n - 1], 63);
  // The last point of a day and the first of the next.
  assert.ok(steps[601] - steps[600] <= 1, `${steps[600]} ${steps[601]}`);
  assert.ok(steps[600] >= 20 && steps[600] <= 22, String(steps[600]));

  const g = meridian(40);
  const top = figures.speedTop(g), speed = figures.speedSteps(g, top);
  assert.equal(top, 100);  // the fastest bucket, 60 km/h, rounded up
  assert.equal(speed[0], Math.floor(60 / 100 * 64));
  assert.equal(speed[6], Math.floor(60 / 100 * 64));
  assert.equal(speed[10], figures.NO_SPEED);  // after the last bucket
});

test('the figures of a stretch of time', () => {
  const m = meridian(0), step = figures.greatCircle(500000, 0, 500090, 0);
  assert.ok(Math.abs(step - 1000.75) < 0.01, String(step));
  const t = (i) => m.ms[i];
  const cases = [
    // from, to: points, metres, moving ms
    [t(2), t(7), 6, 5 * step, 4 * MIN],  // no bucket from the sixth point
    [t(2) + 30000, t(4), 2, step, 1.5 * MIN],
    [t(0), t(10), 11, 10 * step, 9 * MIN],  // the sixth point ends no bucket
    [t(10) + 1, t(10) + HOUR, 0, 0, 0]
  ];
  for (const [a, b, points, metres, moving] of cases) {
    const f = figures.rangeFigures(m, a, b);
    assert.equal(f.points, points);
    assert.ok(Math.abs(f.distanceM - metres) < 1e-6, `${f.distanceM} ${metres}`);
    assert.equal(f.movingMs, moving);
    if (moving) {
      assert.ok(Math.abs(f.averageKmh - metres / moving * 3600) < 1e-9);
      assert.equal(f.typicalKmh, 60);
    } else {
      assert.equal(f.averageKmh, null);
    }
  }
  // Across a line break the distance skips the jump.
  const split = meridian(40), f = figures.rangeFigures(split, split.minMs, split.maxMs);
  assert.ok(Math.abs(f.distanceM - 9 * step) < 1e-6, String(f.distanceM / step));
  assert.deepEqual(figures.runsInRange(split, split.ms[3], split.ms[7]), [[3, 8]]);

  // Percentiles of time by speed.
  assert.equal(figures.percentile([10, 2, 30], [1, 1, 8], 50), 30);
  assert.equal(figures.percentile([10, 2, 30], [5, 4, 1], 50), 10);
  assert.equal(figures.percentile([10, 2, 30], [5, 4, 1], 95), 30);
  assert.equal(figures.percentile([], [], 50), null);
});

test('grid steps and the map\u2019s frame', () => {
  const table = [[0.05, 5, 0.01, 2], [0.013, 4, 0.005, 3], [100, 4, 30, 0], [0.0003, 3, 0.0001, 4],
                 [3, 4, 1, 0], [0.7, 3, 0.5, 1]];
  for (const [span, lines, step, decimals] of table) {
    assert.deepEqual(figures.gridStep(span, lines), { step, decimals }, `${span} ${lines}`);
  }
  assert.equal(figures.frameAspect(null), 1.6);
  assert.equal(figures.frameAspect({ x0: 0, x1: 2, y0: 0, y1: 1 }), 2);
  assert.equal(figures.frameAspect({ x0: 0, x1: 1, y0: 0, y1: 10 }), 0.8);
  assert.equal(figures.frameAspect({ x0: 0, x1: 10, y0: 0, y1: 0 }), 2.2);
  // Web Mercator: the equator in the middle, the held latitudes at the edges.
  assert.equal(figures.mercatorY(0), 0.5);
  assert.ok(Math.abs(figures.mercatorY(850511)) < 1e-6);
  assert.equal(figures.mercatorY(900000), figures.mercatorY(860000));
  assert.equal(figures.mercatorX(1800000), 1);
  assert.equal(figures.mercatorX(1800000 + 3600000), 2);  // unwrapped: on past 180
});
