// What the page works out (report/figures.js): the chart's time
// axis with breaks for long stretches without speed, its local ticks with
// dates, the colours by time (over the time moving) and by speed, the
// levels of detail (the track's and the geography's), the figures of a
// stretch of time from the buckets and the grid's steps.

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const data = require('../data.js');
const figures = require('../figures.js');
const format = require('../format.js');
const { block } = require('./block.js');

const MIN = 60000, HOUR = 3600000, DAY = 86400000;

// A hike of three days in Vienna (UTC+2), walking 08:00 to 18:00 local
// time with a stop from 12:00 to 13:00: a point and a one-minute bucket
// every minute, at 4 km/h (66.7 m a minute) moving and 0 in the stop.
function hike() {
  const points = [], buckets = [], stops = [];
  const first = Date.parse('2024-07-01T06:00:00Z');
  for (let day = 0; day < 3; day++) {
    for (let m = 0; m <= 600; m++) {
      const ms = first + day * DAY + m * MIN, stopped = m >= 240 && m < 300;
      points.push({ ms, lat: 482000 + points.length, lon: 163000, kmh10: stopped ? 0 : 40,
                    line: m === 0 && day > 0 });
      if (m < 600) {
        buckets.push([ms / MIN, stopped ? 0 : 40, stopped ? 0 : 667, stopped ? 0 : MIN]);
      }
    }
    stops.push([first + day * DAY + 240 * MIN, first + day * DAY + 300 * MIN, 482000, 163000]);
  }
  return data.readModel(block({ points, buckets, bucketMs: MIN, stops,
                                transitions: [[first, 7200, 'CEST']] }));
}

// A walk along a meridian: a point every minute, 90 units (0.009 degree,
// about 1000.75 m) apart, at 60 km/h, with a gap of gapMin minutes after
// the sixth point: a bucket of 10008 dm and a minute moving between
// each two points of a segment.
function meridian(gapMin) {
  const points = [], buckets = [];
  const t0 = 1000 * MIN;
  for (let i = 0; i < 11; i++) {
    const ms = t0 + i * MIN + (i > 5 ? gapMin * MIN : 0);
    points.push({ ms, lat: 500000 + 90 * i, lon: 0, line: i === 6 && gapMin > 5,
                  kmh10: i === 0 || i === 6 ? -1 : 600 });
    if (i < 10 && i !== 5) buckets.push([ms / MIN, 600, 10008, MIN]);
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

test('colours by time go with the time moving: stops, nights and gaps take none', () => {
  const m = hike(), axis = figures.timeAxis(m), steps = figures.timeSteps(m, axis);
  const day = 601;  // points a day
  assert.equal(steps[0], 0);
  assert.equal(steps[m.n - 1], 63);
  // The stop (12:00 to 13:00) keeps one colour; the night passes from one
  // day's last colour to the next day's first.
  assert.equal(steps[240], steps[300]);
  assert.ok(steps[day] - steps[day - 1] <= 1, `${steps[day - 1]} ${steps[day]}`);
  // Each day on the move takes a third of the colours.
  assert.equal(steps[day - 1], 21);
  assert.equal(steps[2 * day - 1], 42);
  // Half the time moving (2 days and 4 h 30 min of 3 days' 9 h) is done
  // on the second day 4 h 30 min on the move and an hour's stop after
  // 08:00 local: 13:30 local, 11:30 UTC.
  const clock = figures.movingClock(m), half = figures.timeAtMovingShare(m, 0.5);
  assert.equal(half, Date.parse('2024-07-02T11:30:00Z'));
  assert.equal(clock.total, 3 * 540 * MIN);
  assert.equal(clock.at(half), 1.5 * 540 * MIN);
  assert.equal(clock.at(Date.parse('2024-07-01T20:00:00Z')), 540 * MIN);  // the first night

  // Without time moving, by the chart's axis.
  const still = meridian(0);
  still.moving.fill(0);
  const byAxis = figures.timeSteps(still, figures.timeAxis(still));
  assert.equal(figures.timeAtMovingShare(still, 0.5), null);
  assert.deepEqual([byAxis[0], byAxis[5], byAxis[10]], [0, 32, 63]);
});

test('colours by speed from the speed of each point\u2019s leg', () => {
  const g = meridian(40);
  assert.equal(figures.speedTop(g), 100);  // no 95th percentile: the fastest bucket, rounded up
  g.summary.p95Kmh10 = 170;
  assert.equal(figures.speedTop(g), 20);
  const steps = figures.speedSteps(g, 100);
  assert.equal(steps[1], Math.floor(60 / 100 * 64));
  assert.equal(steps[0], figures.NO_SPEED);  // in no leg
  assert.equal(steps[6], figures.NO_SPEED);
  assert.equal(figures.speedSteps(g, 20)[1], 63);  // over the top
});

test('levels of detail: the coarsest within half a pixel', () => {
  const points = [0, 3, 1, 2, 3, 0, 1, 3].map((level, i) => ({ ms: i * 1000, lat: i, lon: 0,
                                                              level }));
  const m = data.readModel(block({ points }));
  assert.deepEqual(figures.levelIndices(m).map((idx) => Array.from(idx)),
                   [[0, 5], [0, 2, 5, 6], [0, 2, 3, 5, 6], [0, 1, 2, 3, 4, 5, 6, 7]]);
  // A pixel at zoom 0 on the equator is 360 / 256 degrees; at 60 degrees,
  // half that.
  assert.equal(figures.unitsPerPixel(0, 0), 14062.5);
  assert.ok(Math.abs(figures.unitsPerPixel(3, 600000) - 14062.5 / 16) < 1e-9);
  const tolerances = [2, 0.5, 0.125, 0.03125];
  const table = [[5, 0], [4, 0], [3.99, 1], [1, 1], [0.9, 2], [0.25, 2], [0.1, 3], [0.001, 3]];
  for (const [pixel, level] of table) {
    assert.equal(figures.chooseLevel(tolerances, pixel), level, String(pixel));
  }
  // Zoomed 8 times, a track drawn at a level short of the finest is drawn
  // finer, whatever the zoom it started at.
  for (let z = 10; z < 14; z += 0.37) {
    const k = figures.chooseLevel(tolerances, figures.unitsPerPixel(z, 480000));
    if (k < 3) {
      assert.ok(figures.chooseLevel(tolerances, figures.unitsPerPixel(z + 3, 480000)) > k);
    }
  }
});

test('the geography\u2019s level of detail: the coarsest within half a pixel of its box', () => {
  // A box round the world and one at 60 degrees north, three levels each.
  const layer = (tolerance) => ({ tolerance });
  const world = { box: { south: -900000, north: 900000 },
                  layers: [layer(1800), layer(450), layer(112)] };
  const north = { box: { south: 590000, north: 610000 }, layers: [layer(40), layer(10), layer(2)] };
  const table = [
    [world, 0, 0], [world, 1.9, 0], [world, 2, 1], [world, 3.9, 1], [world, 4, 2], [world, 9, 2],
    // At 60 degrees a pixel is half as many degrees of latitude.
    [north, 6.4, 0], [north, 6.5, 1], [north, 8.4, 1], [north, 8.5, 2], [north, 18, 2]
  ];
  for (const [g, zoom, level] of table) {
    assert.equal(figures.geoLevel(g, zoom), level, `${g.box.south} at ${zoom}`);
  }
});

test('the figures of a stretch of time, from the buckets', () => {
  const m = meridian(0), step = 1000.8;
  const t = (i) => m.ms[i];
  const cases = [
    // from, to: metres, moving ms, points (the fifth point's bucket is
    // missing)
    [t(2), t(7), 4 * step, 4 * MIN, 6],
    [t(2) + 30000, t(4), 1.5 * step, 1.5 * MIN, 2],
    [t(0), t(10), 9 * step, 9 * MIN, 11],
    [t(10) + 1, t(10) + HOUR, 0, 0, 0]
  ];
  for (const [a, b, metres, moving, points] of cases) {
    const f = figures.rangeFigures(m, a, b);
    assert.ok(Math.abs(f.distanceM - metres) < 1e-6, `${f.distanceM} ${metres}`);
    assert.equal(f.movingMs, moving);
    assert.equal(f.points, points);
    if (moving) {
      assert.ok(Math.abs(f.averageKmh - metres / moving * 3600) < 1e-9);
      assert.equal(f.typicalKmh, 60);
      assert.equal(f.p95Kmh, 60);
    } else {
      assert.equal(f.averageKmh, null);
    }
  }
  // Whole buckets: a stretch widened to them, whose figures are exact.
  assert.deepEqual(figures.snapRange(m, t(4) - 1, t(2) + 30000), { t0: t(2), t1: t(4) });
  assert.deepEqual(figures.snapRange(m, t(4), t(4)), { t0: t(4), t1: t(5) });

  // The hike's second day: its distance and time moving, its stop.
  const h = hike(), day = figures.rangeFigures(h, h.ms[601], h.ms[1201]);
  assert.ok(Math.abs(day.distanceM - 540 * 66.7) < 1e-6, String(day.distanceM));
  assert.equal(day.movingMs, 540 * MIN);
  assert.deepEqual([day.stops, day.stopMs], [1, HOUR]);
  assert.deepEqual([day.t0, day.t1, day.durationMs], [h.ms[601], h.ms[1201], 600 * MIN]);
  const part = figures.rangeFigures(h, h.ms[601] + 270 * MIN, h.ms[601] + 330 * MIN);
  assert.deepEqual([part.stops, part.stopMs, part.movingMs], [1, 30 * MIN, 30 * MIN]);
  const split = meridian(40);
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
