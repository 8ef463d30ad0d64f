// Numbered calls between the page and a module worker of its own.
//
// The page posts { seq, ...message } and gets back { seq, value } or
// { seq, error }; meanwhile the worker may ask the page for things it cannot
// reach itself ({ seq, askId, ask }), answered with { seq, askId, value } by
// the call's `answer`. A worker that cannot start or dies leaves its calls to
// their `fallback`, worked out on the page.

/** The page's side: a function call(message, { answer, fallback }) answering the worker's value. */
export function workerClient(url) {
  let worker; // undefined: not started yet; null: cannot run here
  let next = 0;
  const calls = new Map();

  function stop() {
    worker?.terminate();
    worker = null;
    const left = [...calls.values()];
    calls.clear();
    for (const c of left) c.fallback().then(c.resolve, c.reject);
  }

  function started() {
    if (worker !== undefined) return worker;
    try {
      worker = new Worker(url, { type: 'module' });
    } catch {
      worker = null;
      return null;
    }
    worker.onerror = stop;
    worker.onmessage = async ({ data }) => {
      const c = calls.get(data.seq);
      if (!c) return;
      if ('askId' in data) {
        let value = null;
        try {
          value = await c.answer(data.ask);
        } catch {
          // an ask the page cannot answer is answered with nothing
        }
        worker?.postMessage({ seq: data.seq, askId: data.askId, value });
        return;
      }
      calls.delete(data.seq);
      if ('error' in data) c.reject(new Error(data.error));
      else c.resolve(data.value);
    };
    return worker;
  }

  const call = (message, { answer = async () => null, fallback }) => {
    if (!started()) return Promise.resolve().then(fallback);
    const seq = ++next;
    return new Promise((resolve, reject) => {
      calls.set(seq, { resolve, reject, answer, fallback: () => Promise.resolve().then(fallback) });
      worker.postMessage({ ...message, seq });
    });
  };
  /** False once the worker is known not to run here (calls then go to their fallback). */
  call.offThread = () => worker !== null;
  return call;
}

/**
 * The worker's side: each call runs handle(message, ask), where ask(question)
 * resolves with the page's answer; its value (or its error's message) goes back.
 */
export function serveWorkerCalls(handle) {
  const asks = new Map();
  let nextAsk = 0;
  self.onmessage = async ({ data }) => {
    if ('askId' in data) {
      asks.get(data.askId)?.(data.value);
      asks.delete(data.askId);
      return;
    }
    const ask = (question) =>
      new Promise((resolve) => {
        const askId = ++nextAsk;
        asks.set(askId, resolve);
        self.postMessage({ seq: data.seq, askId, ask: question });
      });
    try {
      self.postMessage({ seq: data.seq, value: await handle(data, ask) });
    } catch (e) {
      self.postMessage({ seq: data.seq, error: String(e?.message ?? e) });
    }
  };
}
