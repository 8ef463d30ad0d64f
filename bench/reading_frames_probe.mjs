// What holds the long frames while a long note comes into the reading view:
// the frames of reading_frames_bench.mjs, in one build, under variants put
// into the page (or the note) before the view is turned on, taking turns run
// by run, each run in a session of its own after a warm-up. Beside the frame
// gaps: how many gaps over 100 ms held an insertion into the article, the
// longest stretch a 2 ms timer chain saw the thread held, and the number of
// intersection targets being watched at the end; after each run, the time
// from toggling the view off to the end of the frame that shows the editor.
//
//   VARIANTS=as-is,no-io node bench/reading_frames_probe.mjs
//   BINARY=/tmp/m40/nibrel RUNS=3 VARIANTS=… node bench/reading_frames_probe.mjs
//   DOC=readme VARIANTS=timed node bench/reading_frames_probe.mjs   (the README repeated to 1 MB)
//
// Variants (comma-separated):
//   as-is         nothing changed
//   no-io         IntersectionObserver.observe does nothing (no formula or
//                 diagram watched; only the first screen's are drawn)
//   no-missing    the note without its missing images (![gone](missing-n.png))
//   no-images     the note without any image
//   no-a11y       the web process pointed at no accessibility bus (the
//                 sessions' own bus, which the harness's D-Bus starts, is not
//                 reached: the page keeps no accessibility tree for it)
//   timed         the cleaner's parse, the insertion and the layout right
//                 after it timed in each long frame (printed to stderr)
//   strict        timed, with the reading view given contain: strict
//   over, grid    timed, main's way of showing the view (one frame) replaced by
//                 the view laid over the column (fixed, or in the column's
//                 grid cell) and the column hidden two frames later
//   zauto         timed, the view without its z-index once the column is out
//   …-settled     any variant, with 15 s more between the warm-up and the run
//   no-mutation   (a MutationObserver on the view is the probe's own; this
//                 variant runs without it, to see what it costs)
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { App, Desktop, ROOT, exitProgram, sleep } from '../tests/e2e/harness.mjs';
import { openDoc } from './lib/page_window.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';

const RUNS = Number(process.env.RUNS || 3);
const BINARY = process.env.BINARY || join(ROOT, 'build', 'nibrel');
const VARIANTS = (process.env.VARIANTS || 'as-is,no-io').split(',');
const SIZE = Number(process.env.SIZE || 1_000_000);

// DOC=readme: d3-shape's README repeated to SIZE, as reading_frames_bench.mjs has it.
const README = () => readFileSync(join(ROOT, 'web/node_modules/d3-sankey/node_modules/d3-shape/README.md'), 'utf8');
const BASE = process.env.DOC === 'readme' ? Array.from({ length: Math.ceil(SIZE / README().length) }, README).join('\n\n') : richNote(SIZE);
const TEXTS = {
  'no-missing': BASE.replace(/ and a missing one !\[gone\]\(missing-\d+\.png\)/g, ''),
  'no-images': BASE.replace(/A local image !\[a picture\]\(pic\.png\) and a missing one !\[gone\]\(missing-\d+\.png\) inline; /g, ''),
};

// 'timed': the cleaner's parse and the insertion into the article timed, and
// the layout forced and timed right after each insertion (events in
// window.__events: [kind, start, end]).
const TIMED = `
  window.__events = [];
  const ev = window.__events;
  const parse = DOMParser.prototype.parseFromString;
  DOMParser.prototype.parseFromString = function (...a) {
    const t = performance.now(); const r = parse.apply(this, a); ev.push(['parse', t, performance.now(), a[0].length]); return r;
  };
  const append = Element.prototype.append;
  Element.prototype.append = function (...a) {
    const inView = this.closest?.('#reading-view');
    const n = a.reduce((s, x) => s + (x.querySelectorAll ? x.querySelectorAll('*').length : 0), 0);
    const t = performance.now(); const r = append.apply(this, a);
    if (inView) {
      const t1 = performance.now(); this.getBoundingClientRect(); document.getElementById('reading-view').scrollHeight;
      ev.push(['append', t, t1]); ev.push(['layout', t1, performance.now(), n, document.querySelector('#reading-view article').querySelectorAll('*').length]);
    }
    return r;
  };
  // The view shown (the class that hides the editor), with the style and then
  // the layout it costs.
  const add = DOMTokenList.prototype.add;
  const app = document.getElementById('app');
  DOMTokenList.prototype.add = function (...a) {
    const t = performance.now(); const r = add.apply(this, a);
    if (this === app.classList && a.includes('reading')) {
      const view = document.getElementById('reading-view');
      getComputedStyle(view).display;
      const t1 = performance.now();
      app.getBoundingClientRect(); view.scrollHeight;
      ev.push(['show style', t, t1]); ev.push(['show', t1, performance.now()]);
    }
    return r;
  };
  // The editor's column taken out a frame after the view is shown (the class
  // reading-over taken off), its style and its layout timed as 'out'.
  const remove = DOMTokenList.prototype.remove;
  DOMTokenList.prototype.remove = function (...a) {
    const t = performance.now(); const r = remove.apply(this, a);
    if (this === app.classList && a.includes('reading-over') && app.classList.contains('reading')) {
      getComputedStyle(document.getElementById('editor-col')).display;
      const t1 = performance.now();
      app.getBoundingClientRect(); document.getElementById('reading-view').scrollHeight;
      ev.push(['out style', t, t1]); ev.push(['out', t1, performance.now()]);
    }
    return r;
  };
  // Diagrams and formulas drawn into their slots (and the article into the view), with the layout they cost.
  for (const name of ['replaceChildren', 'replaceWith']) {
    const real = Element.prototype[name];
    Element.prototype[name] = function (...a) {
      const inView = this.isConnected && (this.id === 'reading-view' || this.closest?.('#reading-view article'));
      const t = performance.now(); const r = real.apply(this, a);
      if (inView) { document.getElementById('reading-view').scrollHeight; ev.push(['draw', t, performance.now()]); }
      return r;
    };
  }`;
// With 'over' and 'grid': the class that hides the column put on two frames
// after the view is shown.
const LATER_HIDE = `
  const st = document.createElement('style'); document.head.append(st);
  const col = document.getElementById('editor-col');
  const addNow = DOMTokenList.prototype.add;
  const appList = document.getElementById('app').classList;
  DOMTokenList.prototype.add = function (...a) {
    if (this === appList && a.includes('reading')) {
      appList.remove('rv-settled');
      const r = col.getBoundingClientRect();
      Object.assign(document.getElementById('reading-view').style, { left: r.left + 'px', top: r.top + 'px', width: r.width + 'px', height: r.height + 'px' });
      document.activeElement?.blur();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        if (!appList.contains('reading')) return;
        const t = performance.now(); addNow.call(appList, 'rv-settled'); document.body.offsetHeight; window.__events.push(['hide', t, performance.now()]);
      }));
    }
    return addNow.apply(this, a);
  };`;
const ENV = { 'no-a11y': { WEBKIT_A11Y_BUS_ADDRESS: 'unix:path=/nonexistent-a11y-bus', AT_SPI_BUS_ADDRESS: 'unix:path=/nonexistent-a11y-bus' } };

const PAGE_VARIANT = {
  'no-io': `IntersectionObserver.prototype.observe = function () {};`,
  timed: TIMED,
  'timed-settled': TIMED,
  // The view laid over the column in the frame that shows it, the column
  // hidden (display: none, timed as 'hide') two frames later.
  over: TIMED + LATER_HIDE + `st.textContent = '#app.reading:not(.rv-settled) #reading-view { position: fixed; z-index: 2 } #app.reading #editor-col { display: flex } #app.reading.rv-settled #editor-col { display: none }';`,
  grid: TIMED + LATER_HIDE + `st.textContent = '#body { display: grid; grid-template-columns: auto minmax(0, 1fr); grid-template-rows: minmax(0, 1fr) } #sidebar { grid-area: 1 / 1 } #editor-col, #reading-view { grid-area: 1 / 2 } #app.reading #reading-view { z-index: 1 } #app.reading #editor-col { display: flex } #app.reading.rv-settled #editor-col { display: none }';`,
  zauto: TIMED + `const st = document.createElement('style'); st.textContent = '#app.reading:not(.reading-over) #reading-view { z-index: auto }'; document.head.append(st);`,
  strict: TIMED + `const st = document.createElement('style'); st.textContent = '#app.reading #reading-view { contain: strict }'; document.head.append(st);`,
};

const MEASURE = (mutations) => `
  window.__frames = null;
  const perf = document.getElementById('perf');
  const view = document.getElementById('reading-view');
  const gaps = [];
  const inserted = [];
  let insertedNow = false;
  ${mutations ? `new MutationObserver(() => { insertedNow = true; }).observe(view, { childList: true, subtree: true });` : ''}
  let held = 0;
  let lastTick = performance.now();
  const chain = () => {
    const now = performance.now();
    held = Math.max(held, now - lastTick);
    lastTick = now;
    if (!window.__frames) setTimeout(chain, 2);
  };
  setTimeout(chain, 2);
  let last = performance.now();
  const t0 = last;
  let status = null;
  const tick = (now) => {
    if (window.__events) { const a = performance.now(); view.scrollHeight; window.__events.push(['tick', a, performance.now()]); }
    gaps.push(now - last);
    inserted.push(insertedNow);
    insertedNow = false;
    last = now;
    if (status === null && perf.textContent === '阅读模式（Esc 退出）') status = now - t0;
    if (status !== null && !view.hasAttribute('aria-busy')) {
      window.__frames = { events: window.__events, t0, gaps, inserted, status, all: now - t0, held, blocks: view.querySelector('article')?.children.length ?? 0 };
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__nibrel.emit('menu', 'toggle_reading');`;

async function readingOnce(app, variant) {
  await app.script(MEASURE(variant !== 'no-mutation'));
  const r = await app.waitFor(() => app.script('return window.__frames'), { timeout: 600_000, interval: 200, what: 'reading view all in' });
  // Toggled off: from the command to the end of the frame that shows the editor again.
  r.off = await app.asyncScript(`const done = arguments[0]; const t = performance.now();
    window.__nibrel.emit('menu', 'toggle_reading');
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t)));`);
  await app.waitFor(() => app.script(`return !document.getElementById('app').classList.contains('reading')`), { what: 'reading view off' });
  await sleep(1500);
  return r;
}

async function session(variant) {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write({ ...RICH_ASSETS, 'rich.md': TEXTS[variant] ?? BASE });
    const env = ENV[variant] ?? {};
    await exitProgram(await App.launch(desktop, { binary: BINARY, env }));
    app = await App.launch(desktop, { binary: BINARY, env });
    await app.request('POST', app.s('/timeouts'), { script: 600_000 });
    if (PAGE_VARIANT[variant]) await app.script(PAGE_VARIANT[variant]);
    await openDoc(app, desktop.path('rich.md'), 'rich.md', 1500);
    await readingOnce(app, variant);
    if (variant.endsWith('-settled')) await sleep(15000);
    return await readingOnce(app, variant);
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const f = (x) => x.toFixed(0);

const loadBefore = loadavg()[0];
const runs = Object.fromEntries(VARIANTS.map((v) => [v, []]));
for (let i = 0; i < RUNS; i++) for (const v of VARIANTS) runs[v].push(await session(v));
console.log(`${BINARY}; ${cpus().length} cores; load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; ${RUNS} runs per variant; ms\n`);
console.log('| variant | longest frame (each run) | frames over 100 ms (each run) | of them with an insertion | longest hold of a 2 ms timer | frames (median) | all in (median) | toggled off: to the end of the editor\'s frame (each run) |');
console.log('|---|---|---|---|---|---|---|---|');
for (const v of VARIANTS) {
  const rs = runs[v];
  // Each gap over 100 ms of a timed run taken apart: the cleaner's parse, the
  // insertion and the forced layout inside it, and what is left.
  for (const r of rs) {
    if (!r.events) continue;
    let t = r.t0;
    const split = [];
    // The frames of the view's first 500 ms are all shown, whatever their length.
    const shownAt = r.events.findLast(([k, a]) => k === 'show style' && a >= r.t0)?.[1] ?? Infinity;
    r.gaps.forEach((g, i) => {
      const from = t;
      t += g;
      if (g <= 100 && !(t >= shownAt && from < shownAt + 500)) return;
      const sum = (kind) => r.events.filter(([k, a, b]) => k === kind && a >= from && b <= t).reduce((s, [, a, b]) => s + b - a, 0);
      const parse = sum('parse'), append = sum('append'), layout = sum('layout'), tick = sum('tick'), draw = sum('draw'), showStyle = sum('show style') + sum('out style'), show = sum('show') + sum('out') + sum('hide');
      const inGap = r.events.filter(([, a, b]) => a >= from && b <= t);
      // From a parse's end to the insertion after it: the cleaner's walk and the slots.
      let clean = 0;
      inGap.forEach(([k, , b], j) => { if (k === 'parse' && inGap[j + 1]?.[0] === 'append') clean += inGap[j + 1][1] - b; });
      split.push(`#${i} at ${f(from - r.t0)}:` + [g, tick, parse, clean, append, layout, draw, showStyle, show, g - tick - parse - clean - append - layout - draw - showStyle - show].map(f).join('/'));
    });
    if (process.env.SHOW_EVENTS) {
      let at = r.t0;
      const ticks = r.gaps.map((g) => (at += g) - r.t0);
      console.error('frames ending at', ticks.filter((x) => x > shownAt - r.t0 - 200 && x < shownAt - r.t0 + 400).map(f).join(' '));
      console.error(r.events.filter(([k, a]) => a > shownAt - 200 && a < shownAt + 400).map(([k, a, b]) => `${k} ${f(a - r.t0)}-${f(b - r.t0)}`).join(', '));
    }
    // Each insertion's forced layout beside the elements it put in and the article's size after it.
    const ins = r.events.filter(([k]) => k === 'layout');
    const step = Math.max(1, Math.floor(ins.length / 12));
    console.error(`${v}: layout ms (elements in, article's elements): ${ins.filter((_, j) => j % step === 0).map(([, a, b, n, all]) => `${f(b - a)} (${n}, ${all})`).join('  ')}`);
    console.error(`${v}: gap/layout at the frame's start/parse/clean/append/layout after it/diagrams and formulas drawn, with their layout/the view shown or the column taken out: its style/its layout/rest: ${split.join('  ')}`);
  }
  const over = rs.map((r) => r.gaps.map((g, i) => [g, r.inserted[i]]).filter(([g]) => g > 100));
  console.log(
    `| ${v} | ${rs.map((r) => f(Math.max(...r.gaps))).join(', ')} | ${over.map((o) => o.length).join(', ')} | ${over.map((o) => o.filter(([, ins]) => ins).length).join(', ')} | ${rs.map((r) => f(r.held)).join(', ')} | ${median(rs.map((r) => r.gaps.length))} | ${f(median(rs.map((r) => r.all)))} | ${rs.map((r) => f(r.off)).join(', ')} |`,
  );
}
