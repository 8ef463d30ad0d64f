// What runs between a real key (xdotool) and the end of the frame after it,
// in the program beside the bare editor (the rich note, 10 KB unless SIZE
// says otherwise): the key's events and the time their handlers take, every
// timer, animation-frame, idle and microtask callback the page asks for with
// its start and length, the messages to the program, the editor's updates
// and measures (and a layout forced after the measure), the end of the next
// frame (as rich_bench.mjs times a real key) and of the frame after it. The
// frame's own rendering is the time from the end of its last callback to
// the end of the frame. Prints, for each window and mode, the mean start and
// length of each part over the keys and the two slowest keys' timelines.
//
//   DELAY=150 node bench/key_timeline_probe.mjs      (keys 150 ms apart: one key's work does not run into the next's)
//   NIBREL=/path/to/nibrel SIZE=100000 KEYS=40 MODES=on,off,bare node bench/key_timeline_probe.mjs
//   MODES=on+mono,bare+face,on-still …   (style rules laid over a window, see VARIANTS; "-still": the
//                                         status line's texts left as they are while typing)
//   PERF=1 …                              (each window's web process sampled by perf into /tmp/keys-perf-MODE.data)
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { KEY_DELAY_MS, PROGRAM_VIEW, SET_PREVIEW, f2, front, stats, webProcessBelow } from './page_bench.mjs';
import { sizeName } from './lib/rich_corpus.mjs';
import { MIDDLE, onRichNote } from './lib/probe_windows.mjs';

const binary = process.env.NIBREL ?? BINARY;
const SIZE = Number(process.env.SIZE ?? 10_000);
const KEYS = Number(process.env.KEYS ?? 40);
// Between keys: the benchmark's own pace unless DELAY says otherwise (a longer one keeps keys apart).
const DELAY = Number(process.env.DELAY ?? KEY_DELAY_MS);

// In the page: records each letter key's timeline in window.__keys.
const RECORD = (view) => `
  const view = ${view};
  window.__keys = [];
  let cur = null;
  const now = () => performance.now();
  const name = (f) => String(f).replace(/\\s+/g, ' ').slice(0, 90);
  if (!window.__wrapped) {
    window.__wrapped = true;
    const wrapCb = (kind, f) => typeof f !== 'function' ? f : function (...a) {
      const c = window.__cur; const t = now();
      try { return f.apply(this, a); } finally { if (c && !c.done) c.parts.push([kind + ': ' + name(f), t - c.t0, now() - t]); }
    };
    for (const k of ['setTimeout', 'setInterval']) { const o = window[k]; window[k] = function (f, ...r) { return o.call(window, wrapCb(k, f), ...r); }; }
    const raf = window.requestAnimationFrame; window.requestAnimationFrame = function (f) { return raf.call(window, wrapCb('frame', f)); };
    if (window.requestIdleCallback) { const ric = window.requestIdleCallback; window.requestIdleCallback = function (f, o) { return ric.call(window, wrapCb('idle', f), o); }; }
    const qm = window.queueMicrotask; window.queueMicrotask = function (f) { return qm.call(window, wrapCb('microtask', f)); };
    const pm = MessagePort.prototype.addEventListener;
    for (const type of ['keydown', 'keypress', 'beforeinput', 'input', 'keyup', 'compositionstart', 'selectionchange']) {
      const target = type === 'selectionchange' ? document : window;
      target.addEventListener(type, (e) => { window.__mark = now(); }, true);
      target.addEventListener(type, (e) => { const c = window.__cur; if (c && !c.done) c.parts.push([type + ' handlers', window.__mark - c.t0, now() - window.__mark]); }, false);
    }
    const handler = window.webkit?.messageHandlers?.nibrel;
    if (handler) { const post = handler.postMessage.bind(handler); handler.postMessage = (m) => { const c = window.__cur; if (c && !c.done) c.parts.push(['message to the program: ' + (m?.cmd ?? '?'), now() - c.t0, 0]); return post(m); }; }
    const upd = view.update;
    view.update = function (...a) { const c = window.__cur; const t = now(); try { return upd.apply(this, a); } finally { if (c && !c.done) c.parts.push(['editor update (' + a[0].map((tr) => tr.isUserEvent?.('input') ? 'input' : tr.docChanged ? 'change' : 'other').join(',') + ')', t - c.t0, now() - t]); } };
    const measure = view.measure;
    view.measure = function (...a) {
      const c = window.__cur; const t = now();
      try { return measure.apply(this, a); } finally {
        const t1 = now();
        // What the measure's own writes (the cursor and selection layers) leave to the engine's style and layout.
        document.body.offsetHeight;
        if (c && !c.done) { c.parts.push(['editor measure', t - c.t0, t1 - t]); c.parts.push(['layout forced after the measure', t1 - c.t0, now() - t1]); }
      }
    };
  }
  window.addEventListener('keydown', window.__onKey = (e) => {
    if (!/^.$/.test(e.key)) return;
    const c = (window.__cur = { key: e.key, t0: now(), parts: [], done: false });
    requestAnimationFrame(() => {
      c.parts.push(['our frame callback', now() - c.t0, 0]);
      const ch = new MessageChannel();
      ch.port1.onmessage = () => { c.parts.push(['after the frame', now() - c.t0, 0]); c.total = now() - c.t0; window.__keys.push(c);
        // the frame after it as well
        requestAnimationFrame(() => { const ch2 = new MessageChannel(); ch2.port1.onmessage = () => { c.parts.push(['after the second frame', now() - c.t0, 0]); c.done = true; }; ch2.port2.postMessage(0); }); };
      ch.port2.postMessage(0);
    });
  }, true);
  return true;`;

// Style rules laid over a window for a mode "MODE+NAME" (MODES=on,on+mono,bare,bare+face).
const VARIANTS = {
  mono: '#editor .cm-scroller { font-family: monospace !important; }',
  face: '.cm-scroller { font-family: -apple-system, BlinkMacSystemFont, "PingFang SC", "Helvetica Neue", "Segoe UI", sans-serif !important; }',
  nolayers: '.cm-cursorLayer, .cm-selectionLayer { display: none !important; }',
  nocursor: '.cm-cursorLayer { display: none !important; }',
  nosel: '.cm-selectionLayer { display: none !important; }',
  noblink: '#editor .cm-focused > .cm-scroller > .cm-cursorLayer > .cm-cursor { animation: none !important; }',
  // The editor library's own blink (its cursor layer fading) in place of the program's (the marks hidden).
  stockblink: '#editor .cm-focused > .cm-scroller > .cm-cursorLayer { animation-name: cm-blink !important; } #editor .cm-focused > .cm-scroller > .cm-cursorLayer > .cm-cursor { animation: none !important; }',
  // The program's blink in the bare editor.
  progblink: '.cm-cursorLayer { animation-name: none !important; } .cm-focused > .cm-scroller > .cm-cursorLayer > .cm-cursor { animation: steps(1) probe-blink infinite; animation-duration: inherit; } @keyframes probe-blink { 50% { visibility: hidden; } }',
  // The cursor mark drawn as the editor library draws it (1.2 px), not the program's 2 px border.
  thincursor: '#editor .cm-cursor, #editor .cm-cursor-primary { border-left: 1.2px solid black !important; }',
  cursorlayer: '#editor .cm-cursorLayer { will-change: transform; }',
  // Only the line typed into drawn (the others laid out as they are, but not painted).
  hidelines: '.cm-line:not(.cm-activeLine), .cm-line:not(.cm-activeLine) * { visibility: hidden !important; }',
  noside: '#sidebar, #tabbar, #status, #toolbar { visibility: hidden !important; }',
};

async function keysIn(desktop, win, view) {
  front(desktop, win);
  await win.script(`const view = ${view}; view.dispatch({ selection: { anchor: view.state.doc.lineAt(${MIDDLE}).to }, scrollIntoView: true }); view.focus();`);
  await sleep(300);
  await win.script(RECORD(view));
  desktop.xdotool('type', '--delay', String(DELAY), 'abcdefghij'.repeat(KEYS / 10));
  await sleep(1000 + KEYS * DELAY);
  for (let i = 0; i < 50 && (await win.script('return window.__keys.length')) < KEYS; i++) await sleep(200);
  await sleep(300);
  const keys = await win.script('window.removeEventListener("keydown", window.__onKey, true); return window.__keys');
  desktop.xdotool('key', '--delay', '20', ...Array(KEYS).fill('BackSpace'));
  await sleep(500);
  return keys;
}

function summary(label, keys) {
  const lines = ['', `${label}: ${keys.length} keys; to the end of the next frame p50 ${f2(stats(keys.map((k) => k.total)).p50)}, p95 ${f2(stats(keys.map((k) => k.total)).p95)} ms`, '', '| part | per key (n) | mean start | mean ms |', '| --- | ---: | ---: | ---: |'];
  const by = new Map();
  for (const k of keys) for (const [n, at, d] of k.parts) { const e = by.get(n) ?? { n: 0, at: 0, d: 0 }; e.n++; e.at += at; e.d += d; by.set(n, e); }
  for (const [n, e] of [...by].sort((a, b) => a[1].at / a[1].n - b[1].at / b[1].n)) lines.push(`| ${n.replace(/\|/g, '/')} | ${f2(e.n / keys.length)} | ${f2(e.at / e.n)} | ${f2(e.d / e.n)} |`);
  // The frame's own rendering: from the end of its last callback to the message after it.
  const render = keys.map((k) => {
    const after = k.parts.find((p) => p[0] === 'after the frame')?.[1];
    const cbs = k.parts.filter((p) => p[1] < after && (p[0].startsWith('frame:') || p[0] === 'layout forced after the measure' || p[0] === 'editor measure'));
    return after - Math.max(...cbs.map((p) => p[1] + p[2]));
  }).filter(Number.isFinite);
  lines.push(`| the frame's rendering after its callbacks | ${render.length} keys | | ${f2(render.reduce((a, b) => a + b, 0) / render.length)} |`);
  const slow = [...keys].sort((a, b) => b.total - a.total).slice(0, 2);
  for (const k of slow) lines.push('', `a slow key (${f2(k.total)} ms):`, ...k.parts.map(([n, at, d]) => `    ${f2(at).padStart(7)} +${f2(d).padStart(6)}  ${n}`));
  return lines;
}

async function main() {
  const loadBefore = loadavg()[0];
  const out = [];
  await onRichNote(binary, SIZE, async ({ desktop, app, bare }) => {
    for (const [who, win] of [['program', app], ['bare', bare]])
      out.push(`${who}: window ${desktop.xdotool('getwindowgeometry', win.windowId()).split('\n').slice(1).join(',').replace(/\s+/g, ' ')}; page ${JSON.stringify(await win.script('return [innerWidth, innerHeight, devicePixelRatio]'))}`);
    // "bare+sized": the bare editor's window given the program's window size.
    const size = desktop.xdotool('getwindowgeometry', app.windowId()).match(/Geometry: (\d+)x(\d+)/).slice(1);
    const win0 = (mode) => (mode.startsWith('bare') ? bare : app);
    const modes = (process.env.MODES ?? 'on,bare,off').split(',');
    for (const mode of modes) {
      if (!mode.startsWith('bare')) await app.script(SET_PREVIEW, !mode.startsWith('off'));
      // "…-still": the status line's texts (the counts, the path) left as they are while typing.
      if (mode === 'bare+sized') desktop.xdotool('windowsize', '--sync', bare.windowId(), ...size);
      const css = VARIANTS[mode.split('+')[1]];
      await win0(mode).script(`document.getElementById('probe-css')?.remove(); if (arguments[0]) { const s = document.createElement('style'); s.id = 'probe-css'; s.textContent = arguments[0]; document.head.append(s); }`, css ?? '');
      if (mode.endsWith('-still')) await app.script(`for (const id of ['count', 'filepath']) Object.defineProperty(document.getElementById(id), 'textContent', { configurable: true, get() { return ''; }, set() {} });`);
      else await app.script(`for (const id of ['count', 'filepath']) delete document.getElementById(id).textContent;`);
      // PERF=1: the window's web process sampled while it types (perf, by thread and library).
      const perf = process.env.PERF === '1' ? spawn('perf', ['record', '-F', '4000', '-o', `/tmp/keys-perf-${mode}.data`, '-p', String(webProcessBelow(mode.startsWith('bare') ? bare.driverPid : app.pid()))], { stdio: 'ignore' }) : null;
      await sleep(perf ? 500 : 0);
      const keys = mode.startsWith('bare') ? await keysIn(desktop, bare, 'window.bareView') : await keysIn(desktop, app, PROGRAM_VIEW);
      if (perf) { perf.kill('SIGINT'); await new Promise((r) => perf.on('exit', r)); }
      out.push(...summary(mode.startsWith('bare') ? `bare CM6 ${mode.slice(4)}` : `program, preview ${mode}`, keys));
    }
  });
  console.log(`Real keys in the ${sizeName(SIZE)} note (load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after)`);
  console.log(out.join('\n'));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
