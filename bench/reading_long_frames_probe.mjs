// Whose are the rare long frames while a long note comes into the reading
// view? Runs the reading view's toggle as reading_frames_bench.mjs does (a
// session per run, after a warm-up), builds taking turns, and records around
// every frame over LONG ms (100 unless told):
//   - in the page: every callback the page runs (timers, animation frames,
//     idle callbacks, observers, event listeners, the worker's answers, the
//     native side's answers and events), the cleaner's parses and the pieces
//     put in, each with its start and end; per frame the end of its
//     callbacks and the end of its rendering (a message posted from the
//     frame's callback arrives after the frame's style, layout and paint);
//     a 2 ms timer chain's holds of the thread; whether a garbage
//     collection ran since the last frame (a WeakRef to a fresh object
//     emptied);
//   - the engine's own garbage collector log (JSC_logGC, the web process's
//     standard error, each line stamped as it arrives);
//   - from /proc every 10 ms: each thread's CPU and run-queue wait in the web
//     process, the program and the X server, and the machine's busy share of
//     all cores.
// Prints a table per build and, for each long frame, what the page, the
// collector and the threads did in it and in the second before.
//
//   BUILDS=new,/tmp/m43/nibrel RUNS=6 node bench/reading_long_frames_probe.mjs
//   DOC=readme BUILDS=new RUNS=6 node bench/reading_long_frames_probe.mjs
//   REPORT=/tmp/long-frames-1234-0.json,… node bench/reading_long_frames_probe.mjs
//              the tables again from the records of earlier runs
//   BARE=1 …   the page's callbacks not wrapped (only the frame loop, the
//              after-frame message and the GC probe): the same figures
//              with the least of the probe's own script
//
// "new" is build/nibrel. The runs' raw records go to /tmp/long-frames-<pid>-<n>.json.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { App, Desktop, ROOT, exitProgram, sleep } from '../tests/e2e/harness.mjs';
import { openDoc } from './lib/page_window.mjs';
import { webProcessBelow } from './page_bench.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';

const RUNS = Number(process.env.RUNS || 4);
const LONG = Number(process.env.LONG || 100);
const SIZE = 1_000_000;
const BUILDS = (process.env.BUILDS || 'new').split(',').map((b) => (b === 'new' ? join(ROOT, 'build', 'nibrel') : b));
const README = () => readFileSync(join(ROOT, 'web/node_modules/d3-sankey/node_modules/d3-shape/README.md'), 'utf8');
const TEXT = process.env.DOC === 'readme' ? Array.from({ length: Math.ceil(SIZE / README().length) }, README).join('\n\n') : richNote(SIZE);

// Every callback the page runs from now on, wrapped: [kind, label, start, end]
// into window.__trace (those under 0.05 ms are only counted).
const WRAP = `
  const ev = (window.__trace = []);
  const counts = (window.__traceCounts = {});
  const now = () => performance.now();
  const label = (fn) => (fn && fn.name) || 'anonymous';
  const run = (kind, name, fn, self, args) => {
    const t = now();
    try { return fn.apply(self, args); }
    finally { const e = now(); counts[kind] = (counts[kind] ?? 0) + 1; if (e - t >= 0.05) ev.push([kind, name, t, e]); }
  };
  const wrapped = new WeakMap();
  const wrap = (kind, fn, extra = '') => {
    if (typeof fn !== 'function') return fn;
    const name = label(fn) + extra;
    return function (...a) { return run(kind, name, fn, this, a); };
  };
  for (const name of ['setTimeout', 'setInterval']) {
    const real = window[name];
    window[name] = function (fn, ms, ...rest) { return real.call(window, wrap(name, fn, '@' + (ms | 0)), ms, ...rest); };
  }
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = (fn) => raf.call(window, wrap('frame', fn));
  if (window.requestIdleCallback) { const ric = window.requestIdleCallback; window.requestIdleCallback = (fn, o) => ric.call(window, wrap('idle', fn), o); }
  for (const name of ['IntersectionObserver', 'ResizeObserver', 'MutationObserver']) {
    const Real = window[name];
    window[name] = class extends Real { constructor(fn, o) { super(wrap(name, fn), o); } };
  }
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  const kindOf = (target, type) => 'event ' + type + ' on ' + (target?.constructor?.name ?? '?');
  EventTarget.prototype.addEventListener = function (type, fn, o) {
    if (typeof fn !== 'function') return add.call(this, type, fn, o);
    if (!wrapped.has(fn)) wrapped.set(fn, wrap(kindOf(this, type), fn));
    return add.call(this, type, wrapped.get(fn), o);
  };
  EventTarget.prototype.removeEventListener = function (type, fn, o) {
    return remove.call(this, type, wrapped.get(fn) ?? fn, o);
  };
  // on… handlers set as properties (the render worker's onmessage, images' onload).
  for (const [proto, names] of [[Worker.prototype, ['onmessage', 'onerror']], [HTMLElement.prototype, ['onload', 'onerror']], [FontFaceSet.prototype, ['onloadingdone']]]) {
    for (const name of names) {
      let d = proto;
      while (d && !Object.getOwnPropertyDescriptor(d, name)) d = Object.getPrototypeOf(d);
      if (!d) continue;
      const desc = Object.getOwnPropertyDescriptor(d, name);
      Object.defineProperty(proto, name, { configurable: true, get: desc.get, set(fn) { desc.set.call(this, wrap(kindOf(this, name.slice(2)), fn)); } });
    }
  }
  // The native side: its answers (the message handler's promise) and its events.
  // (The handler object kept, or its script object, with the wrapper set on it, may be collected.)
  const handler = (window.__probeHandler = window.webkit?.messageHandlers?.nibrel);
  if (handler) {
    const post = handler.postMessage.bind(handler);
    try {
      handler.postMessage = (m) => { const t = now(); counts['native ask'] = (counts['native ask'] ?? 0) + 1; ev.push(['native ask', m.cmd, t, t]); return post(m).then((r) => { const e = now(); ev.push(['native answer', m.cmd, e, e]); return r; }); };
    } catch {}
  }
  const parse = DOMParser.prototype.parseFromString;
  DOMParser.prototype.parseFromString = function (...a) { return run('parse', typeof a[0] === 'string' ? String(a[0].length) : '', parse, this, a); };
  const append = Element.prototype.append;
  Element.prototype.append = function (...a) { return this.closest?.('#reading-view') ? run('append', this.className, append, this, a) : append.apply(this, a); };
`;

// From the toggle to all in: per frame its start (the callback's time), the
// end of the frame's callbacks (this one is the first requested, so its own
// end) and the end of its rendering (a message posted in the callback comes
// after the frame is drawn), a GC seen since the last frame; the holds of a
// 2 ms timer chain over 8 ms.
const MEASURE = `
  window.__frames = null;
  const perf = document.getElementById('perf');
  const view = document.getElementById('reading-view');
  const frames = [];
  const holds = [];
  let lastTick = performance.now();
  const chain = () => {
    const n = performance.now();
    if (n - lastTick > 8) holds.push([lastTick, n]);
    lastTick = n;
    if (!window.__frames) setTimeout(chain, 2);
  };
  setTimeout(chain, 2);
  const channel = new MessageChannel();
  let pending = null;
  channel.port1.onmessage = () => { if (pending) { pending.drawn = performance.now(); pending = null; } };
  let ref = new WeakRef({});
  const t0 = performance.now();
  let status = null;
  const tick = (now) => {
    const f = { at: now, start: performance.now(), gc: !ref.deref() };
    ref = new WeakRef({ f });
    frames.push(f);
    if (status === null && perf.textContent === '阅读模式（Esc 退出）') status = now - t0;
    if (status !== null && !view.hasAttribute('aria-busy')) {
      window.__frames = { t0, origin: performance.timeOrigin, frames, holds, status, all: now - t0, trace: window.__trace ?? [], counts: { ...window.__traceCounts } };
      return;
    }
    pending = f;
    channel.port2.postMessage(0);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__nibrel.emit('menu', 'toggle_reading');`;

// /proc sampling of the processes that draw a frame.
function threadsOf(pid, tag) {
  try {
    return readdirSync(`/proc/${pid}/task`).map((tid) => ({ pid, tid, tag, comm: readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() }));
  } catch {
    return [];
  }
}
function sampler(procs) {
  const threads = procs.flatMap(([pid, tag]) => threadsOf(pid, tag));
  const samples = [];
  const cpuBusy = () => {
    const f = readFileSync('/proc/stat', 'utf8').split('\n')[0].split(/\s+/).slice(1).map(Number);
    return [f[0] + f[1] + f[2] + f[5] + f[6] + f[7], f.reduce((a, b) => a + b, 0), f[7]];
  };
  const take = () => {
    const row = { t: performance.timeOrigin + performance.now(), cpu: cpuBusy(), th: [] };
    for (const th of threads) {
      try {
        const [run, wait] = readFileSync(`/proc/${th.pid}/task/${th.tid}/schedstat`, 'utf8').split(' ').map(Number);
        row.th.push([run, wait]);
      } catch {
        row.th.push(null);
      }
    }
    samples.push(row);
  };
  take();
  const timer = setInterval(take, 10);
  return { threads, samples, stop: () => (clearInterval(timer), take()) };
}

// The threads' CPU and wait over [from, to] (epoch ms), from the samples around it.
function threadsIn(s, from, to) {
  const a = s.samples.findLast((r) => r.t <= from) ?? s.samples[0];
  const b = s.samples.find((r) => r.t >= to) ?? s.samples.at(-1);
  const out = [];
  s.threads.forEach((th, i) => {
    if (!a.th[i] || !b.th[i]) return;
    const run = (b.th[i][0] - a.th[i][0]) / 1e6;
    const wait = (b.th[i][1] - a.th[i][1]) / 1e6;
    if (run >= 2 || wait >= 2) out.push({ th: `${th.tag}:${th.comm}`, run, wait });
  });
  // Threads of the same name summed (llvmpipe-0…7, the pools).
  const by = new Map();
  for (const o of out) {
    const k = o.th.replace(/[-:]?\d+$/, '#');
    const x = by.get(k) ?? { th: k, run: 0, wait: 0, n: 0 };
    x.run += o.run;
    x.wait += o.wait;
    x.n++;
    by.set(k, x);
  }
  const busy = (b.cpu[0] - a.cpu[0]) / Math.max(1, b.cpu[1] - a.cpu[1]);
  // Time the host took from this machine's cores (counted in the busy share too).
  const steal = ((b.cpu[2] ?? 0) - (a.cpu[2] ?? 0)) / Math.max(1, b.cpu[1] - a.cpu[1]);
  return { span: b.t - a.t, busy, steal, threads: [...by.values()].sort((x, y) => y.run - x.run) };
}

async function session(binary, n) {
  const desktop = await Desktop.start();
  let app;
  const env = { JSC_logGC: '1' };
  try {
    desktop.write({ ...RICH_ASSETS, 'rich.md': TEXT });
    await exitProgram(await App.launch(desktop, { binary, env }));
    app = await App.launch(desktop, { binary, env });
    const gcLines = [];
    let partial = '';
    app.driver.stderr.on('data', (d) => {
      const t = performance.timeOrigin + performance.now();
      const lines = (partial + d).split('\n');
      partial = lines.pop();
      for (const l of lines) if (/GC|Requesting/.test(l)) gcLines.push([t, l]);
    });
    await app.request('POST', app.s('/timeouts'), { script: 600_000 });
    if (!process.env.BARE) await app.script(WRAP);
    await openDoc(app, desktop.path('rich.md'), 'rich.md', 1500);
    const web = webProcessBelow(app.pid());
    const once = async () => {
      const s = sampler([[web, 'web'], [app.pid(), 'ui'], [desktop.procs[0].pid, 'X']]);
      const gcFrom = gcLines.length;
      const before = Date.now();
      // The page's clock against this one (epoch ms), taken around a request.
      const pageNow = await app.script('return performance.timeOrigin + performance.now()');
      const skew = pageNow - (before + Date.now()) / 2;
      await app.script(MEASURE);
      const r = await app.waitFor(() => app.script('return window.__frames'), { timeout: 600_000, interval: 200, what: 'reading view all in' });
      s.stop();
      r.skew = skew;
      r.gc = gcLines.slice(gcFrom);
      r.sampler = s;
      r.load = loadavg()[0];
      await app.script(`if (window.__trace) { window.__trace.length = 0; for (const k in window.__traceCounts) delete window.__traceCounts[k]; } window.__nibrel.emit('menu', 'toggle_reading')`);
      await app.waitFor(() => app.script(`return !document.getElementById('app').classList.contains('reading')`), { what: 'reading view off' });
      await sleep(1500);
      return r;
    };
    await once();
    const r = await once();
    r.binary = binary;
    writeFileSync(`/tmp/long-frames-${process.pid}-${n}.json`, JSON.stringify({ ...r, sampler: { threads: r.sampler.threads, samples: r.sampler.samples } }));
    return r;
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

const f = (x) => x.toFixed(0);
const f1 = (x) => x.toFixed(1);

// One long frame taken apart: frame i runs from frames[i-1].at to frames[i].at.
function explain(r, i) {
  const fr = r.frames;
  const from = fr[i - 1].at;
  const to = fr[i].at;
  const prev = fr[i - 1];
  const epoch = (t) => r.origin + t - r.skew;
  const lines = [];
  const rel = (t) => f(t - r.t0);
  lines.push(`  frame ${i}: ${rel(from)}–${rel(to)} ms after the toggle, ${f(to - from)} ms; the previous frame's callbacks ended ${f1(prev.start - from)} ms in, its rendering ${prev.drawn ? f1(prev.drawn - from) : '?'} ms in; GC seen by this frame: ${fr[i].gc}`);
  const inside = r.trace.filter(([, , a, b]) => b > from && a < to);
  const sum = new Map();
  for (const [k, l, a, b] of inside) {
    const key = `${k} ${l}`;
    const x = sum.get(key) ?? [0, 0];
    x[0] += Math.min(b, to) - Math.max(a, from);
    x[1]++;
    sum.set(key, x);
  }
  lines.push(`    page callbacks in it: ${[...sum].sort((a, b) => b[1][0] - a[1][0]).slice(0, 12).map(([k, [ms, n]]) => `${k} ×${n} ${f1(ms)}`).join('; ') || 'none'}`);
  const busy = inside.reduce((s, [, , a, b]) => s + Math.min(b, to) - Math.max(a, from), 0);
  lines.push(`    their time: ${f1(busy)} ms; the timer chain's holds in it: ${r.holds.filter(([a, b]) => b > from && a < to).map(([a, b]) => `${rel(a)}–${rel(b)}`).join(', ') || 'none'}`);
  const last = r.trace.filter(([, , a]) => a < from && a > from - 1000);
  const kinds = new Map();
  for (const [k, , a, b] of last) kinds.set(k, (kinds.get(k) ?? 0) + b - a);
  lines.push(`    the second before: ${[...kinds].sort((a, b) => b[1] - a[1]).map(([k, ms]) => `${k} ${f1(ms)}`).join('; ') || 'nothing'}`);
  const gcs = r.gc.filter(([t]) => t >= epoch(from) - 150 && t <= epoch(to) + 150);
  lines.push(`    GC log lines from 150 ms before to 150 ms after: ${gcs.length ? '' : 'none'}`);
  for (const [t, l] of gcs) lines.push(`      ${rel(t - r.origin + r.skew)}: ${l.replace(/\(C:.*?\)/g, '').replace(/\s+/g, ' ').slice(0, 220)}`);
  const th = threadsIn(r.sampler, epoch(from), epoch(to));
  lines.push(`    /proc over ${f(th.span)} ms: machine ${f(th.busy * 100)}% busy (${f(th.steal * 100)}% taken by the host); threads (run/wait ms): ${th.threads.slice(0, 10).map((x) => `${x.th}${x.n > 1 ? `×${x.n}` : ''} ${f(x.run)}/${f(x.wait)}`).join(', ')}`);
  return lines.join('\n');
}

const loadBefore = loadavg()[0];
const results = new Map();
if (process.env.REPORT) {
  // The tables again from the records of earlier runs.
  for (const file of process.env.REPORT.split(',')) {
    const r = JSON.parse(readFileSync(file, 'utf8'));
    if (!results.has(r.binary)) results.set(r.binary, []);
    results.get(r.binary).push(r);
  }
} else {
  for (const b of BUILDS) results.set(b, []);
  let n = 0;
  for (let i = 0; i < RUNS; i++) for (const b of BUILDS) results.get(b).push(await session(b, n++));
}
console.log(`${process.env.DOC === 'readme' ? 'README repeated to 1 MB' : 'rich note, 1 MB'}; ${process.env.BARE ? 'bare (no callbacks wrapped)' : 'traced'}; ${cpus().length} cores; ${process.env.REPORT ? 'from the records of earlier runs' : `load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after`}; ${[...results.values()][0].length} runs per build, each the second toggle of its session; ms\n`);
console.log(`| build | longest frame (each run) | frames over ${LONG} ms (each run) | GCs seen by frames (each run) | GC pauses over 20 ms in the log (each run) | status: first screen (median) | all in (median) | load at the run's end |`);
console.log('|---|---|---|---|---|---|---|---|');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pauses = (r) => r.gc.map(([, l]) => Number(/ p=([\d.]+)ms/.exec(l)?.[1] ?? 0)).filter((p) => p > 20);
for (const [b, rs] of results) {
  const gaps = (r) => r.frames.slice(1).map((x, i) => x.at - r.frames[i].at);
  console.log(`| ${b} | ${rs.map((r) => f(Math.max(...gaps(r)))).join(', ')} | ${rs.map((r) => gaps(r).filter((g) => g > LONG).length).join(', ')} | ${rs.map((r) => r.frames.filter((x) => x.gc).length).join(', ')} | ${rs.map((r) => pauses(r).map(f).join('+') || '0').join(', ')} | ${f(median(rs.map((r) => r.status)))} | ${f(median(rs.map((r) => r.all)))} | ${rs.map((r) => f1(r.load)).join(', ')} |`);
}
// The page's heap (the main thread's; the render worker's are others): in
// every run here its address ended in 4000c0, and it is the one whose
// collections go on until all is in.
const MAIN_HEAP = /GC<(0x[0-9a-f]*4000c0)>/;
function pageCollections(r) {
  const rel = (t) => t - r.origin + r.skew;
  const out = [];
  for (const [t, l] of r.gc) {
    if (!MAIN_HEAP.test(l)) continue;
    const start = /START \w [\d.]+kb => (\w)/.exec(l);
    if (start) out.push({ t: rel(t), kind: start[1] });
    const end = /p=([\d.]+)ms \(max [\d.]+\),? cycle/.exec(l);
    if (end && out.length) Object.assign(out.at(-1), { p: Number(end[1]), end: rel(t) });
  }
  return out;
}
const q = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))] ?? NaN;
console.log(`\n| build | frames holding a collection of the page's heap: count, median, p90, max | frames without: count, median, p90, max | over ${LONG} ms with a collection / without | eden collections: pause median, max | full collections: each one's frame (pause) |`);
console.log('|---|---|---|---|---|---|');
for (const [b, rs] of results) {
  const withGc = [], without = [], edenPauses = [], fulls = [];
  for (const r of rs) {
    const gcs = pageCollections(r);
    for (let i = 1; i < r.frames.length; i++) {
      const from = r.frames[i - 1].at, to = r.frames[i].at;
      (r.frames[i].gc || gcs.some((x) => (x.end ?? x.t) >= from && x.t <= to) ? withGc : without).push(to - from);
    }
    for (const x of gcs) {
      const i = r.frames.findIndex((fr) => fr.at >= (x.end ?? x.t));
      if (x.kind === 'F') fulls.push(i > 0 ? `${f(r.frames[i].at - r.frames[i - 1].at)} (${f(x.p ?? 0)})` : `after all in (${f(x.p ?? 0)})`);
      else edenPauses.push(x.p ?? 0);
    }
  }
  const stats = (xs) => `${xs.length}, ${f(q(xs, 0.5))}, ${f(q(xs, 0.9))}, ${f(Math.max(...xs))}`;
  console.log(`| ${b} | ${withGc.length ? stats(withGc) : '0'} | ${stats(without)} | ${withGc.filter((g) => g > LONG).length} / ${without.filter((g) => g > LONG).length} | ${edenPauses.length ? `${f(q(edenPauses, 0.5))}, ${f(Math.max(...edenPauses))}` : '—'} | ${fulls.join(', ') || '—'} |`);
}
for (const [b, rs] of results)
  if (rs[0].counts && Object.keys(rs[0].counts).length)
    console.log(`\n${b}: the page's callbacks in the first run, by kind: ${Object.entries(rs[0].counts).sort((x, y) => y[1] - x[1]).map(([k, c]) => `${k} ${c}`).join(', ')}`);
for (const [b, rs] of results)
  rs.forEach((r, k) => {
    const long = r.frames.map((x, i) => [i, i ? x.at - r.frames[i - 1].at : 0]).filter(([, g]) => g > LONG);
    if (!long.length) return;
    console.log(`\n${b}, run ${k + 1} (status ${f(r.status)}, all in ${f(r.all)}, ${r.frames.length} frames):`);
    for (const [i] of long) console.log(explain(r, i));
  });
