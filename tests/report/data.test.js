// The data block decoded (src/track/report/data.js): the VLQ strings and
// runs of report-data.md, a block read into the model, the checks that
// refuse a damaged one, and the look-ups by time.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const data = require('../../src/track/report/data.js');
const { vlq, block } = require('./block.js');

test('VLQ strings: the examples of report-data.md and the ends of the range', () => {
  const table = [['A', [0]], ['B', [-1]], ['C', [1]], ['e', [15]], ['gB', [16]],
                 ['v+B', [-1000]], ['w+B', [1000]], ['', []]];
  for (const [text, want] of table) {
    assert.deepEqual(Array.from(data.decodeNumbers(text)), want, text);
  }
  const big = [2 ** 52, -(2 ** 52), 2 ** 32 * 1000 + 65535, 1e15 + 1];
  assert.deepEqual(Array.from(data.decodeNumbers(vlq(big))), big);
  assert.deepEqual(Array.from(data.decodeDeltas(vlq([5, -2, 3]))), [5, 3, 6]);
  for (const [bad, why] of [['A*', /character/], ['g', /ends inside/],
                            ['gggggggggggggA', /too long/]]) {
    assert.throws(() => data.decodeNumbers(bad), why, bad);
  }
  assert.throws(() => data.decodeDeltas('AAA', 2), /3 numbers instead of 2/);
});

test('runs of a value over the points', () => {
  // 0 before the first pair; 7 from point 2; 7 - 3 = 4 from point 5.
  assert.deepEqual(Array.from(data.decodeRuns(vlq([2, 7, 3, -3]), 7, 'runs')),
                   [0, 0, 7, 7, 7, 4, 4]);
  assert.deepEqual(Array.from(data.decodeRuns('', 3, 'runs')), [0, 0, 0]);
  assert.throws(() => data.decodeRuns(vlq([4, 1]), 3, 'the turns'), /the turns are not in order/);
  assert.throws(() => data.decodeRuns(vlq([1]), 3, 'the turns'), /not pairs/);
});

test('a block read into plain arrays', () => {
  const t0 = Date.parse('2024-03-31T00:59:50Z');
  // Across 180 degrees (a turn), a second line, a change of offset, and a
  // point earlier in time than the one before.
  const points = [
    { ms: t0, lat: 100000, lon: 1799990, offset: 3600 },
    { ms: t0 + 10000, lat: 100010, lon: -1799995, turn: 1, offset: 7200 },
    { ms: t0 + 5000, lat: 100020, lon: -1799980, turn: 1, line: true, offset: 7200 }
  ];
  const m = data.readModel(block({ points, buckets: [[1711846790, 52], [1711846795, 61]],
                                   bucketMs: 1000 }));
  assert.equal(m.n, 3);
  assert.deepEqual(Array.from(m.lonU), [1799990, 1800005, 1800020]);
  assert.deepEqual(Array.from(m.startsLine), [1, 0, 1]);
  assert.deepEqual(Array.from(m.offset), [3600, 7200, 7200]);
  assert.deepEqual(Array.from(m.byTime), [0, 2, 1]);
  assert.deepEqual(Array.from(m.kmh), [5.2, 6.1]);
  assert.equal(data.pointAtTime(m, t0 + 4000), 2);
  assert.equal(data.pointAtTime(m, t0 + 2500), 0);   // the earlier of equals
  assert.equal(data.pointAtTime(m, t0 + 60000), 1);
  assert.equal(data.offsetAtTime(m, t0 + 9000), 7200);
  assert.equal(data.speedAtTime(m, 1711846790500), 5.2);
  assert.equal(data.speedAtTime(m, 1711846791000), null);
  assert.equal(data.speedAtTime(m, 1711846795999), 6.1);
  assert.equal(m.records, null);  // filled by later versions
});

test('a damaged block is refused with a reason', () => {
  const good = () => block({ points: [{ ms: 1000, lat: 1, lon: 2 }, { ms: 2000, lat: 3, lon: 4 }] });
  assert.equal(data.readModel(good()).n, 2);
  const cases = [
    [(b) => { b.format = 'x'; }, /not a track report/],
    [(b) => { b.version = 2; }, /version 2, this page reads version 1/],
    [(b) => { b.track.n = 3; }, /2 numbers instead of 3/],
    [(b) => { b.track.step = 'A'; }, /colour steps/],
    [(b) => { b.track.lat = vlq([1, 900000]); }, /out of range/],
    [(b) => { b.track.lines = vlq([0, 5]); }, /past the last point/],
    [(b) => { b.palette.pop(); }, /palette/],
    [(b) => { b.summary.minMs = 'x'; }, /summary.minMs/],
    [(b) => { b.speed.buckets = vlq([5, 1, 0, 1]); }, /not in order/],
    [(b) => { b.speed.bucketMs = 0; }, /buckets are not valid/]
  ];
  for (const [damage, why] of cases) {
    const b = good();
    damage(b);
    assert.throws(() => data.readModel(b), why, String(why));
  }
});

test('members that only some blocks have: the glitches, the window, the distance across gaps', () => {
  const points = [{ ms: 1000, lat: 1, lon: 2 }, { ms: 2000, lat: 3, lon: 4 }];
  const plain = data.readModel(block({ points }));
  assert.deepEqual(plain.glitches, []);
  const b = block({ points, summary: { glitches: 3, gapDistanceM: 12.5, fromMs: 500, toMs: null } });
  b.glitches = [[7, 1500, 10, 20, 0], [9, 99999, 30, 40, 1]];
  const m = data.readModel(b);
  assert.deepEqual(m.glitches, [{ record: 7, ms: 1500, lat: 10, lon: 20, time: false },
                                { record: 9, ms: 99999, lat: 30, lon: 40, time: true }]);
  const cases = [
    [(x) => { x.glitches = {}; }, /glitches are not a list/],
    [(x) => { x.glitches = [[7, 1500, 10, 20]]; }, /glitch is not valid/],
    [(x) => { x.glitches = [[7, 1500, 900001, 20, 0]]; }, /glitch is not valid/],
    [(x) => { x.glitches = [[7, 1500, 10, 20, 2]]; }, /glitch is not valid/],
    [(x) => { x.summary.fromMs = 'x'; }, /summary.fromMs/],
    [(x) => { x.summary.glitches = -1; }, /summary.glitches/],
    [(x) => { x.summary.gapDistanceM = null; }, /summary.gapDistanceM/]
  ];
  for (const [damage, why] of cases) {
    const x = JSON.parse(JSON.stringify(b));
    damage(x);
    assert.throws(() => data.readModel(x), why, String(why));
  }
});
