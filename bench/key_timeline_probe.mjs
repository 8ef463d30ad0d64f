// What runs between a real key (xdotool) and the end of the frame after it,
// in the program beside the bare editor (the rich note, 10 KB unless SIZE
// says otherwise): the key's events and the time their handlers take, every
// timer, animation-frame, idle and microtask callback the page asks for with
// its start and length, the messages to the program, the editor's updates
// and measures (and a layout forced after the measure), the end of the next
// frame (as rich_bench.mjs times a real key) and of the frame after it. The
// frame's own rendering is the time from the end of its last callback to
// the end of the frame. Prints, for each window and mode, the mean start and
// length of each part over the keys, the CPU time each thread of the web
// process, of the window's process and of the X server took per key (from
// schedstat, less the same span idle before the keys) and the two slowest
// keys' timelines.
//
//   DELAY=150 node bench/key_timeline_probe.mjs      (keys 150 ms apart: one key's work does not run into the next's)
//   NIBREL=/path/to/nibrel SIZE=100000 KEYS=40 MODES=on,off,bare node bench/key_timeline_probe.mjs
//   MODES=on+mono,bare+face,off+clone+nopage,on-still …   (style rules laid over a window, see VARIANTS; "-still": the
//                                         status line's texts left as they are while typing)
//   BARE2_ARGS='--features=+Name' MODES=bare,bare2 …   (a second bare window, MiniBrowser started with those options)
//   MODES=on,bare,host,host+progcss+progdom   (the bare editor in the program's window, see HOST_STEPS; last)
//   MODES=off,off+nolinerule,bare   (the page's rule for its lines' width containment taken out, web/editor.css)
//   LEAD='[This](x.md)' AT='[This](x.md) is' …   (the keys in a paragraph that starts with a link, see probe_windows.mjs)
//   MODES=bare,bare+parsed   (the bare editor's parser taken as far as its idle parsing goes, see keysIn)
//   MODES=bare,raise@program,wait:20000,off,burnkeys:100@program,off   (a window raised, a pause, unmeasured)
//   MODES=off,off~5.18,bare   (the program's editor with pieces of its extensions taken out, see STRIP)
//   MODES=off+clone,bare+clone   (the keys into a plain editable copy of the editor's content, see CLONE)
//   MODES=off,off+css:prog:0-8,bare   (the program's style rules for its editor's content taken out, as the
//                                      "css:…" steps of content_bisect_probe.mjs)
//   MODES=bare,burnkeys:600@bare,bare   (keys or driver calls given to a window unmeasured, see "burn")
//   BEFORE=/path/to/nibrel MODES=off,before:off,bare …   (another build of the program beside it, in a window of its own)
//   PERF=1 …                              (each window's web process sampled by perf into /tmp/keys-perf-MODE.data)
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { buildSync } from '../web/node_modules/esbuild/lib/main.js';
import { BINARY, ROOT, sleep } from '../tests/e2e/harness.mjs';
import { AFTER_MESSAGE, KEY_DELAY_MS, LINE_RULE_OUT, PROGRAM_VIEW, SET_PREVIEW, editorBox, f2, front, stats, webProcessBelow } from './page_bench.mjs';
import { sizeName } from './lib/rich_corpus.mjs';
import { MIDDLE, onRichNote } from './lib/probe_windows.mjs';
import { PUT_BACK, RULES, STRIP, takeRules } from './content_bisect_probe.mjs';
import { READ_TIMES, WRAP } from './lib/page_profile.mjs';

// SPLIT=1: the editor's parts timed over the real keys too (every field, plugin and listener, as
// rich_bench.mjs PROFILE=1 does for its dispatched letters), each window's top parts per key.
const SPLIT = process.env.SPLIT === '1';
// AT='a second item': the keys typed at the end of the line holding that text past the note's middle (by
// default the first paragraph of a chapter there, the line MIDDLE finds).
const AT = process.env.AT ? `view.state.doc.toString().indexOf(${JSON.stringify(process.env.AT)}, view.state.doc.length >> 1)` : MIDDLE;

const binary = process.env.NIBREL ?? BINARY;
const SIZE = Number(process.env.SIZE ?? 10_000);
const KEYS = Number(process.env.KEYS ?? 40);
// Between keys: the benchmark's own pace unless DELAY says otherwise (a longer one keeps keys apart).
const DELAY = Number(process.env.DELAY ?? KEY_DELAY_MS);

// In the page: records each letter key's timeline in window.__keys.
const RECORD = (view) => `${AFTER_MESSAGE}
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
  }
  if (!view.__probeWrapped) {
    view.__probeWrapped = true;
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
  // Counts the DOM changes under \`target\` per key into the key's \`bucket\`, by \`keyOf(record)\` (null: not
  // counted): deterministic, unlike the times.
  const countChanges = (name, target, keyOf) => {
    window[name]?.disconnect();
    window[name] = new MutationObserver((records) => {
      const c = window.__cur;
      if (!c || c.done) return;
      const bucket = (c[name] ??= {});
      for (const r of records) { const k = keyOf(r); if (k) bucket[k] = (bucket[k] ?? 0) + 1; }
    });
    window[name].observe(target, { subtree: true, childList: true, characterData: true, attributes: true });
  };
  const kind = (r) => r.type + (r.type === 'attributes' ? ' ' + r.attributeName : '');
  const nodeName = (n) => n.nodeName.toLowerCase() + (typeof n.className === 'string' && n.className ? '.' + n.className.split(' ')[0] : '');
  // In the editor's content (the engine's insertion and the editor's own writes), by kind and target.
  countChanges('__mutations', document.getElementById('probe-clone') ?? view.contentDOM, (r) => kind(r) + ' on ' + (r.target.nodeType === 3 ? '#text' : nodeName(r.target)));
  // Outside the editor (the status line, the tab bar, the side bar…), by the nearest element with an id.
  const where = (n) => {
    const t = n.nodeType === 1 ? n : n.parentElement;
    let e = t;
    while (e && !e.id) e = e.parentElement;
    return (e ? '#' + e.id : 'document') + (t && t !== e ? ' ' + nodeName(t) : '');
  };
  countChanges('__outside', document.documentElement, (r) => {
    if (view.dom.contains(r.target) || r.target.closest?.('#probe-clone')) return null;
    const node = r.addedNodes[0] ?? r.removedNodes[0];
    const added = node && r.target.nodeType === 1 && !r.target.closest('[id]') ? ' (' + (r.addedNodes.length ? '+' : '-') + node.nodeName.toLowerCase() + (node.id ? '#' + node.id : '') + ')' : '';
    return kind(r) + ' in ' + where(r.target) + added;
  });
  window.addEventListener('keydown', window.__onKey = (e) => {
    if (!/^.$/.test(e.key)) return;
    const c = (window.__cur = { key: e.key, t0: now(), parts: [], done: false });
    requestAnimationFrame(() => {
      c.parts.push(['our frame callback', now() - c.t0, 0]);
      afterMessage(() => { c.parts.push(['after the frame', now() - c.t0, 0]); c.total = now() - c.t0; window.__keys.push(c);
        // the frame after it as well
        requestAnimationFrame(() => afterMessage(() => { c.parts.push(['after the second frame', now() - c.t0, 0]); c.done = true; })); });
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
  nopage: '#sidebar, #tabbar, #status, #toolbar { display: none !important; }',
  // The editor's column laid out on its own (a letter's layout stops there).
  nosb: '#editor .cm-scroller { scrollbar-width: none; }',
  statusb: '#status { contain: strict; height: 25px; }',
  bodyc: '#body { contain: size layout; }',
  wksb: '#editor .cm-scroller::-webkit-scrollbar { width: 0; }',
  statusc: '#status { contain: layout paint; }',
  countc: '#count { display: inline-block; contain: layout paint; }',
  colc: '#editor-col { contain: size layout; }',
  // The preview's block widgets taken out of the page (the editor's gaps stay), and its inline formulas and pictures.
  nowidgets: '#editor .cm-content > :not(.cm-line):not(.cm-gap) { display: none !important; }',
  noinline: '#editor .cm-math-inline, #editor .cm-md-img { display: none !important; }',
  // The same laid out as they are but not painted; and their formulas' boxes without a layer of their own.
  inlinehidden: '#editor .cm-math-inline, #editor .cm-md-img { visibility: hidden !important; }',
  inlinestatic: '#editor .cm-math-inline * { position: static !important; }',
  // No transitions in the editor (the fold toggles' and pictures' handles fade in on hover).
  notrans: '#editor * { transition: none !important; }',
  // The preview's boxes that scroll on their own (wide tables, display formulas, diagrams) not scrolling.
  noscrollers: '#editor .cm-md-table-scroll, #editor .cm-math-block, #editor .cm-mermaid { overflow: visible !important; }',
  // The editor's content made as tall as a long note's (a small note's keys with a 400k note's height).
  tall: '.cm-content { padding-bottom: 300000px !important; }',
  // The same space above the text: the lines typed into lie as far down the scroller as a long note's middle.
  deep: '.cm-content { padding-top: 300000px !important; }',
};

// "host…" modes: the bare editor's page put into the program's own window, in place of the program's page
// (its DOM, style sheets and editor taken out; its scripts stay loaded but have nothing to act on). Then
// "host+NAME+…" lays the program's pieces back over it one by one, from HOST_STEPS or VARIANTS.
const BARE_BUNDLE = () =>
  buildSync({
    entryPoints: [join(ROOT, 'bench/lib/bare_editor/entry.js')],
    bundle: true,
    format: 'iife',
    minify: true,
    target: 'safari16',
    write: false,
    nodePaths: [join(ROOT, 'web/node_modules')],
  }).outputFiles[0].text;
const HOST_PAGE = (bundle) => `
  const [text, box] = arguments;
  if (!window.__prog) {
    const sheets = [...document.querySelectorAll('link[rel=stylesheet], style')];
    window.__prog = { sheets, body: document.body, html: [...document.documentElement.attributes].map((a) => [a.name, a.value]) };
  }
  document.querySelectorAll('link[rel=stylesheet], style').forEach((e) => e.remove());
  for (const [n] of window.__prog.html) document.documentElement.removeAttribute(n);
  const body = document.createElement('body');
  document.body.replaceWith(body);
  const css = document.createElement('style');
  css.textContent = 'html, body { margin: 0; height: 100vh; overflow: hidden; } #editor { position: absolute; left: 0; top: 0; } #editor .cm-editor { height: 100%; } #editor .cm-scroller { font-size: 16px; line-height: 1.8; }';
  document.head.append(css);
  body.innerHTML = '<div id="editor"></div>';
  // One bare editor for every host mode (its code warmed by the modes before), moved into each new page.
  if (window.bareView) { document.getElementById('editor').append(window.bareView.dom); window.bareView.requestMeasure(); }
  else {
    ${bundle}
    window.bareOpen(text);
  }
  const e = document.getElementById('editor'); e.style.width = box.width + 'px'; e.style.height = box.height + 'px';
  return true;`;
// In the host page: the program's pieces, laid back one at a time.
const HOST_STEPS = {
  // The program's style sheets, whole (they select on the editor inside #editor too).
  progcss: `for (const s of window.__prog.sheets) document.head.append(s.cloneNode(true));`,
  // The program's <html> attributes (theme and the like).
  progattrs: `for (const [n, v] of window.__prog.html) document.documentElement.setAttribute(n, v);`,
  // The program's page around the editor: its body back, the bare editor in place of the program's.
  progdom: `const ed = document.getElementById('editor'); ed.removeAttribute('id'); const b = window.__prog.body.cloneNode(true); document.body.replaceWith(b); const slot = b.querySelector('#editor'); slot.replaceChildren(window.bareView.dom); slot.style.cssText = ''; window.bareView.requestMeasure();`,
};

// CPU time (ns, from schedstat) of each thread of process `pid`, summed by thread name.
function threadTimes(pid) {
  const by = {};
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const comm = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim().replace(/\d+$/, '#');
      by[comm] = (by[comm] ?? 0) + Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
    } catch {}
  }
  return by;
}
const processTimes = (procs) => Object.fromEntries(Object.entries(procs).map(([who, pid]) => [who, threadTimes(pid)]));
// Per key, ms of CPU by process and thread name while typing (t0 to t1), and that less the same span idle
// (i0 to t0); threads under 0.1 ms left out.
function cpuLines(i0, t0, t1, keys) {
  const lines = ['', '| process: thread | CPU ms per key | less idle |', '| --- | ---: | ---: |'];
  const ms = (a, b, who, t) => ((a[who][t] ?? 0) - (b[who][t] ?? 0)) / 1e6 / keys;
  for (const who of Object.keys(t1)) {
    const rows = Object.keys(t1[who]).map((t) => [t, ms(t1, t0, who, t), ms(t1, t0, who, t) - ms(t0, i0, who, t)]);
    const sum = (k) => rows.reduce((a, r) => a + r[k], 0);
    lines.push(`| **${who}, all** | **${f2(sum(1))}** | **${f2(sum(2))}** |`, ...rows.filter((r) => r[1] >= 0.1).sort((a, b) => b[1] - a[1]).map(([t, d, e]) => `| ${who}: ${t} | ${f2(d)} | ${f2(e)} |`));
  }
  return lines;
}

// "on~A.B" / "off~A.B": the program's editor with pieces of its extensions taken out (reconfigured),
// each named by its place in the state's base extension: "5" the sixth, "18/2" the third inside it.
// Each program mode starts from the whole set again (STRIP of content_bisect_probe.mjs).

// "…+clone": the keys go into a copy of the editor's content as drawn, a plain editable element laid in
// its place (the editor's own content hidden, its classes kept, so the same rules reach it), with no
// editor code behind it: what the engine alone does with a key in that DOM.
const CLONE = (view) => `
  const view = ${view};
  const copy = view.contentDOM.cloneNode(true);
  copy.id = 'probe-clone';
  view.contentDOM.style.display = 'none';
  view.contentDOM.after(copy);
  copy.focus();
  const line = copy.querySelector('.cm-activeLine') ?? copy.querySelector('.cm-line');
  const range = document.createRange();
  range.selectNodeContents(line);
  range.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(range);`;
const UNCLONE = (view) => `document.getElementById('probe-clone')?.remove(); ${view}.contentDOM.style.display = '';`;

// "…+parsed" (`parse`, the bare editor alone or in the program's window): its parser taken as far as its own
// idle parsing goes (the view and 100,000 characters past it), as the program's is, once the view is there.
async function keysIn(desktop, win, view, procs, clone = false, parse = false) {
  front(desktop, win);
  await win.script(`const view = ${view}; view.dispatch({ selection: { anchor: view.state.doc.lineAt(${AT}).to }, scrollIntoView: true }); view.focus();`);
  await sleep(300);
  const tree = view === 'window.bareView' ? await win.script(`${parse ? 'window.bareParseAll(); ' : ''}return window.bareTreeLength() + ' of ' + window.bareView.state.doc.length`) : null;
  if (parse) await sleep(300);
  if (clone) {
    await win.script(CLONE(view));
    await sleep(300);
  }
  // What the editor has drawn there: the content's elements and lines.
  const drawn = await win.script(`const view = ${view}; return [view.contentDOM.getElementsByTagName('*').length, view.contentDOM.querySelectorAll('.cm-line').length]`);
  await win.script(RECORD(view));
  if (SPLIT) {
    await win.script(WRAP(view));
    await win.script(READ_TIMES);
  }
  // The same span with no key, first: what the window takes idle (the cursor's blink) is taken off.
  const span = 1000 + KEYS * DELAY;
  const i0 = procs ? processTimes(procs) : null;
  await sleep(span);
  const t0 = procs ? processTimes(procs) : null;
  desktop.xdotool('type', '--delay', String(DELAY), 'abcdefghij'.repeat(KEYS / 10));
  await sleep(span);
  const t1 = procs ? processTimes(procs) : null;
  for (let i = 0; i < 50 && (await win.script('return window.__keys.length')) < KEYS; i++) await sleep(200);
  await sleep(300);
  const keys = await win.script('window.removeEventListener("keydown", window.__onKey, true); return window.__keys');
  desktop.xdotool('key', '--delay', '20', ...Array(KEYS).fill('BackSpace'));
  await sleep(500);
  if (clone) await win.script(UNCLONE(view));
  if (procs) keys.cpu = cpuLines(i0, t0, t1, KEYS);
  keys.drawn = drawn;
  keys.tree = tree;
  if (SPLIT) keys.split = (await win.script(READ_TIMES)).parts;
  return keys;
}

function summary(label, keys) {
  if (!keys.length) return ['', `${label}: no key reached the page (the window lost the focus?)`];
  // How many keys ended within each sixtieth of a second after the key (the display's frames).
  const frames = [];
  for (const k of keys) {
    const frame = Math.min(5, Math.floor(k.total / (1000 / 60)));
    frames[frame] = (frames[frame] ?? 0) + 1;
  }
  const lines = ['', `${label}: ${keys.length} keys; to the end of the next frame p50 ${f2(stats(keys.map((k) => k.total)).p50)}, p95 ${f2(stats(keys.map((k) => k.total)).p95)} ms; the content drawn: ${keys.drawn[0]} elements, ${keys.drawn[1]} lines`, `keys ending in the 1st, 2nd, 3rd, 4th, 5th sixtieth of a second after the key, or later: ${[...Array(6)].map((_, i) => frames[i] ?? 0).join(' / ')}`, '', '| part | per key (n) | mean start | mean ms |', '| --- | ---: | ---: | ---: |'];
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
  const muts = {};
  for (const k of keys) for (const [n, v] of Object.entries(k.__mutations ?? {})) muts[n] = (muts[n] ?? 0) + v;
  lines.push('', '| DOM changes in the content, per key | n |', '| --- | ---: |', ...Object.entries(muts).sort((a, b) => b[1] - a[1]).map(([n, v]) => `| ${n} | ${f2(v / keys.length)} |`));
  const outside = {};
  for (const k of keys) for (const [n, v] of Object.entries(k.__outside ?? {})) outside[n] = (outside[n] ?? 0) + v;
  lines.push('', '| DOM changes outside the editor, per key | n |', '| --- | ---: |', ...Object.entries(outside).sort((a, b) => b[1] - a[1]).map(([n, v]) => `| ${n} | ${f2(v / keys.length)} |`));
  if (keys.cpu) lines.push(...keys.cpu);
  const slow = [...keys].sort((a, b) => b.total - a.total).slice(0, 2);
  for (const k of slow) lines.push('', `a slow key (${f2(k.total)} ms):`, ...k.parts.map(([n, at, d]) => `    ${f2(at).padStart(7)} +${f2(d).padStart(6)}  ${n}`));
  return lines;
}

// The MiniBrowser process under the driver.
const uiBelow = (root) => {
  const kids = spawnSync('pgrep', ['-P', String(root)], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
  return Number(kids.find((pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('MiniBrowser')));
};

async function main() {
  const loadBefore = loadavg()[0];
  const out = [];
  await onRichNote(binary, SIZE, async ({ desktop, app: appNow, bare: bare1, bare2, appBefore }) => {
    let app = appNow;
    let bare = bare1;
    for (const [who, win] of [['program', app], ['bare', bare]])
      out.push(`${who}: window ${desktop.xdotool('getwindowgeometry', win.windowId()).split('\n').slice(1).join(',').replace(/\s+/g, ' ')}; page ${JSON.stringify(await win.script('return [innerWidth, innerHeight, devicePixelRatio]'))}`);
    // "bare+sized": the bare editor's window given the program's window size.
    const size = desktop.xdotool('getwindowgeometry', app.windowId()).match(/Geometry: (\d+)x(\d+)/).slice(1);
    const win0 = (mode) => (mode.startsWith('bare') ? bare : app);
    const box = await editorBox(app);
    const text = await app.script(`return ${PROGRAM_VIEW}.state.doc.toString()`);
    let bundle = null;
    let swapped = false;
    const modes = (process.env.MODES ?? 'on,bare,off').split(',');
    for (const spec of modes) {
      // "before:MODE": the same mode in the build BEFORE names, a window of its own.
      const old = spec.startsWith('before:');
      if (old && !appBefore) throw new Error(`${spec}: no BEFORE build given`);
      const mode = old ? spec.slice(7) : spec;
      app = old ? appBefore : appNow;
      // "raise@W": window W (bare or program) raised and focused, unmeasured; "wait:MS": a pause.
      const raised = /^raise@(\w+)$/.exec(mode);
      if (raised) {
        front(desktop, raised[1] === 'bare' ? bare1 : app);
        out.push('', `(${mode} done)`);
        continue;
      }
      if (/^wait:\d+$/.test(mode)) {
        await sleep(Number(mode.slice(5)));
        out.push('', `(${mode} done)`);
        continue;
      }
      // "burnkeys:N@W" / "burnscripts:N@W": N keys (letters, then as many Backspaces) typed into window W
      // (bare or program) unmeasured, or N calls of the driver into it: what the later modes inherit.
      const burn = /^burn(keys|scripts):(\d+)@(\w+)$/.exec(mode);
      if (burn) {
        const [, what, n, who] = burn;
        const w = who === 'bare' ? bare1 : app;
        if (what === 'keys') {
          front(desktop, w);
          desktop.xdotool('type', '--delay', '20', 'abcdefghij'.repeat(Number(n) / 10));
          desktop.xdotool('key', '--delay', '20', ...Array(Number(n)).fill('BackSpace'));
        } else for (let i = 0; i < Number(n); i++) await w.script('return document.title');
        out.push('', `(${mode} done)`);
        continue;
      }
      const host = mode.startsWith('host');
      // "bare2…": the second bare editor's window (BARE2_ARGS).
      bare = mode.startsWith('bare2') ? bare2 : bare1;
      if (host) {
        await app.script(HOST_PAGE((bundle ??= BARE_BUNDLE())), text, box);
        swapped = true;
        for (const step of mode.split('+').slice(1)) if (HOST_STEPS[step]) await app.script(HOST_STEPS[step]);
        await app.click('#editor .cm-content');
        await sleep(1000);
      } else if (!mode.startsWith('bare')) {
        if (swapped) throw new Error(`${mode}: the program's page is gone after a "host" mode; put those last`);
        await app.script(SET_PREVIEW, !mode.startsWith('off'));
        const shape = await app.script(STRIP, (mode.split('~')[1]?.split('+')[0] ?? '').split('.').filter(Boolean));
        await app.script(PUT_BACK);
        const steps = mode.split('+').filter((s) => s.startsWith('css:'));
        if (steps.length) {
          await app.script(RULES(PROGRAM_VIEW));
          const taken = [];
          for (const s of steps) taken.push(await takeRules(app, s));
          out.push(`(${mode}: rules picked, taken out ${JSON.stringify(taken)})`);
          await sleep(300);
        }
        if (mode.includes('~')) out.push(`(${mode}: the base extension ${shape})`);
      }
      // "…-still": the status line's texts (the counts, the path) left as they are while typing.
      if (mode === 'bare+sized') desktop.xdotool('windowsize', '--sync', bare.windowId(), ...size);
      // "+nolinerule": the page's rule for the lines' width containment taken out of its sheet for this mode.
      if (!mode.startsWith('bare')) await win0(mode).script(LINE_RULE_OUT, mode.split('+').includes('nolinerule'));
      const css = mode.replace(/-still$/, '').split('+').slice(1).map((v) => VARIANTS[v] ?? '').join('\n');
      await win0(mode).script(`document.getElementById('probe-css')?.remove(); if (arguments[0]) { const s = document.createElement('style'); s.id = 'probe-css'; s.textContent = arguments[0]; document.head.append(s); }`, css ?? '');
      if (swapped);
      else if (mode.endsWith('-still')) await app.script(`for (const id of ['count', 'filepath']) Object.defineProperty(document.getElementById(id), 'textContent', { configurable: true, get() { return ''; }, set() {} });`);
      else await app.script(`for (const id of ['count', 'filepath']) delete document.getElementById(id).textContent;`);
      // PERF=1: the window's web process sampled while it types (perf, by thread and library).
      const perf = process.env.PERF === '1' ? spawn('perf', ['record', '-F', '4000', '-o', `/tmp/keys-perf-${mode}.data`, '-p', String(webProcessBelow(mode.startsWith('bare') ? bare.driverPid : app.pid()))], { stdio: 'ignore' }) : null;
      await sleep(perf ? 500 : 0);
      const w = mode.startsWith('bare') ? bare : app;
      const procs = { web: webProcessBelow(w === bare ? bare.driverPid : app.pid()), window: w === bare ? uiBelow(bare.driverPid) : app.pid(), X: desktop.procs[0].pid };
      const keys = await keysIn(desktop, w, w === bare || host ? 'window.bareView' : PROGRAM_VIEW, procs, mode.split('+').includes('clone'), mode.split('+').includes('parsed'));
      if (keys.tree) out.push('', `(${mode}: the parser had reached ${keys.tree})`);
      // (The split's sums hold the Backspaces after the keys as well: per key is per letter and its Backspace.)
      if (keys.split) out.push('', `${mode}: the editor's parts per key (ms, a letter and its Backspace), 0.1 and more`, '', ...keys.split.filter(([, ms]) => ms / KEYS >= 0.1).map(([n, ms]) => `    ${(ms / KEYS).toFixed(2).padStart(6)}  ${n}`));
      if (perf) { perf.kill('SIGINT'); await new Promise((r) => perf.on('exit', r)); }
      out.push(...summary(mode.startsWith('bare') ? `bare CM6 (${mode})` : host ? `bare CM6 in the program's window ${mode.slice(4)}` : `${old ? 'the build before' : 'program'}, preview ${mode}`, keys));
    }
  }, { before: process.env.BEFORE });
  console.log(`Real keys in the ${sizeName(SIZE)} note (load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after)`);
  console.log(out.join('\n'));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
