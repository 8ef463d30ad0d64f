// Calls to a module worker: answers, the worker's questions to the page, errors,
// and the fallback when the worker cannot start or dies. The worker runs in
// this thread behind a stand-in Worker that clones every message.
import test from 'node:test';
import assert from 'node:assert/strict';
import { serveWorkerCalls, workerClient } from '../src/core/worker_calls.js';

function standIn(handle, { failStart = false } = {}) {
  const made = [];
  globalThis.Worker = class {
    constructor() {
      if (failStart) throw new Error('no workers here');
      const page = this;
      this.scope = { postMessage: (data) => queueMicrotask(() => page.onmessage?.({ data: structuredClone(data) })) };
      globalThis.self = this.scope;
      serveWorkerCalls(handle);
      made.push(this);
    }
    postMessage(data) {
      queueMicrotask(() => this.scope.onmessage({ data: structuredClone(data) }));
    }
    terminate() {
      this.terminated = true;
    }
  };
  return made;
}

test('a call gets its value, the worker its answers, an error its message', async () => {
  standIn(async (call, ask) => {
    if (call.fail) throw new Error('bad call');
    const [a, b] = await Promise.all([ask({ n: call.n }), ask({ n: call.n + 1 })]);
    return `${a}+${b}`;
  });
  const call = workerClient('/w.js');
  const answer = async ({ n }) => `#${n}`;
  const fallback = () => 'page';
  assert.deepEqual(await Promise.all([call({ n: 1 }, { answer, fallback }), call({ n: 5 }, { answer, fallback })]), ['#1+#2', '#5+#6']);
  await assert.rejects(call({ fail: true }, { fallback }), /bad call/);
  // A question the page cannot answer is answered with null.
  assert.equal(await call({ n: 0 }, { answer: async () => { throw new Error('x'); }, fallback }), 'null+null');
  assert.equal(call.offThread(), true);
});

test('without a worker, and after it dies, calls are worked out by their fallback', async () => {
  standIn(() => 'worker', { failStart: true });
  const none = workerClient('/w.js');
  assert.equal(await none({}, { fallback: () => 'page' }), 'page');
  assert.equal(none.offThread(), false);

  const made = standIn(() => new Promise(() => {}));
  const dies = workerClient('/w.js');
  const pending = dies({}, { fallback: async () => 'page after all' });
  await new Promise((r) => setTimeout(r, 0));
  made[0].onerror(new Event('error'));
  assert.equal(await pending, 'page after all');
  assert.equal(made[0].terminated, true);
  assert.equal(await dies({}, { fallback: () => 'page again' }), 'page again');
  assert.equal(dies.offThread(), false);
});
