// Work spread over frames within a budget, and values kept by key with the
// least recently used dropped first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FrameBatches, FrameBudget, KeptByKey } from '../src/core/typeset_budget_model.js';

// A budget on a fake clock: each job takes its given milliseconds; `frame()`
// runs the next frame's callback, if one was asked for.
function fakeBudget(budgetMs) {
  let clock = 0;
  let next = null;
  const ran = [];
  const budget = new FrameBudget({
    budgetMs,
    now: () => clock,
    schedule: (fn) => {
      assert.equal(next, null, 'one frame asked for at a time');
      next = fn;
    },
  });
  const job = (name, ms) => () => {
    ran.push(name);
    clock += ms;
  };
  const frame = () => {
    const fn = next;
    next = null;
    fn?.();
    return ran.splice(0);
  };
  return { budget, job, frame, ran, framesAsked: () => next !== null };
}

test('jobs run at once while the frame has budget left, the rest in later frames in order', () => {
  // Each case: the budget, the jobs asked for in one frame [name, ms], then what runs at once and in each later frame.
  const cases = [
    ['all within the budget', 10, [['a', 3], ['b', 3], ['c', 3]], [['a', 'b', 'c'], []]],
    ['the job that overruns still runs, the next waits', 10, [['a', 6], ['b', 6], ['c', 6]], [['a', 'b'], ['c']]],
    ['a job longer than the budget runs alone', 5, [['a', 20], ['b', 20], ['c', 1], ['d', 1]], [['a'], ['b'], ['c', 'd']]],
    ['a budget of nothing runs one job a frame', 0, [['a', 1], ['b', 1], ['c', 1]], [[], ['a'], ['b'], ['c']]],
  ];
  for (const [what, ms, jobs, want] of cases) {
    const { budget, job, frame, ran } = fakeBudget(ms);
    for (const [name, t] of jobs) budget.run(job(name, t));
    const got = [ran.splice(0)];
    while (got.length < want.length) got.push(frame());
    assert.deepEqual(got, want, what);
    assert.equal(budget.waiting, 0, what);
  }
});

test('a job asked for in a later frame runs at once; a cancelled one never runs', () => {
  const { budget, job, frame, ran } = fakeBudget(10);
  assert.equal(budget.run(job('a', 12)), null, 'ran at once');
  const b = budget.run(job('b', 1));
  const c = budget.run(job('c', 1));
  assert.ok(b && c, 'tickets of waiting jobs');
  budget.cancel(b);
  budget.cancel(null);
  assert.deepEqual(ran.splice(0), ['a']);
  assert.equal(budget.waiting, 1);
  assert.deepEqual(frame(), ['c']);
  // The budget is whole again in a new frame.
  budget.run(job('d', 4));
  budget.run(job('e', 4));
  assert.deepEqual(ran.splice(0), ['d', 'e']);
});

test('the frame callback stops once nothing waits', () => {
  const { budget, job, frame, framesAsked } = fakeBudget(10);
  budget.run(job('a', 1));
  // One more frame gives back the budget; then no frame is asked for.
  assert.ok(framesAsked());
  frame();
  assert.ok(!framesAsked());
});

test('a failing job is counted and leaves the others waiting', () => {
  const { budget, job, frame, ran } = fakeBudget(10);
  assert.throws(() =>
    budget.run(() => {
      throw new Error('bad formula');
    }),
  );
  budget.run(job('a', 11));
  budget.run(job('b', 1));
  assert.deepEqual(ran.splice(0), ['a']);
  assert.deepEqual(frame(), ['b']);
});

test('batches: nothing at once, then at most a batch a frame in order, jobs added meanwhile after them', () => {
  // Each case: the batch size, the jobs added now, the jobs added after each frame, then what each frame ran.
  const cases = [
    ['under a batch', 4, ['a', 'b'], [], [['a', 'b']]],
    ['spread over frames', 2, ['a', 'b', 'c', 'd', 'e'], [], [['a', 'b'], ['c', 'd'], ['e']]],
    ['added after a frame wait their turn', 2, ['a', 'b', 'c'], [['d'], []], [['a', 'b'], ['c', 'd']]],
    ['added once all ran ask a frame again', 3, ['a'], [['b'], []], [['a'], ['b']]],
  ];
  for (const [what, size, now, later, want] of cases) {
    const ran = [];
    let next = null;
    const batches = new FrameBatches({
      size,
      schedule: (fn) => {
        assert.equal(next, null, `${what}: one frame asked for at a time`);
        next = fn;
      },
    });
    const add = (name) => batches.add(() => ran.push(name));
    now.forEach(add);
    assert.deepEqual(ran, [], `${what}: nothing runs at once`);
    const got = [];
    for (let i = 0; next; i++) {
      const fn = next;
      next = null;
      fn();
      got.push(ran.splice(0));
      (later[i] ?? []).forEach(add);
    }
    assert.deepEqual(got, want, what);
    assert.equal(batches.waiting, 0, what);
  }
});

test('kept values: found by key, the least recently used dropped past the limit', () => {
  // Each case: steps ['set', key] or ['get', key], then the keys kept (oldest use first).
  const cases = [
    ['under the limit all stay', [['set', 'a'], ['set', 'b']], ['a', 'b']],
    ['the oldest goes', [['set', 'a'], ['set', 'b'], ['set', 'c'], ['set', 'd']], ['b', 'c', 'd']],
    ['a use keeps it', [['set', 'a'], ['set', 'b'], ['set', 'c'], ['get', 'a'], ['set', 'd']], ['c', 'a', 'd']],
    ['set again, kept once', [['set', 'a'], ['set', 'a'], ['set', 'b'], ['set', 'c']], ['a', 'b', 'c']],
    ['a missing key is no use', [['set', 'a'], ['get', 'x'], ['set', 'b'], ['set', 'c'], ['set', 'd']], ['b', 'c', 'd']],
  ];
  for (const [what, steps, want] of cases) {
    const kept = new KeptByKey(3);
    for (const [op, key] of steps) {
      if (op === 'set') kept.set(key, `v-${key}`);
      else assert.equal(kept.get(key), key === 'x' ? undefined : `v-${key}`, what);
    }
    assert.deepEqual([...kept.kept.keys()], want, what);
  }
});
