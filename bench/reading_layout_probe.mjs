// Where a frame's layout goes once the 1 MB rich note is all in the reading
// view: one letter added to the last paragraph, then the style and the layout
// forced and timed in the page, under style variants put in by the probe.
//   NIBREL_BENCH_OLD=/work/main/build/nibrel node bench/reading_layout_probe.mjs   (that build, then build/nibrel)
//   NIBREL_BENCH_BINARY=/path/to/nibrel node bench/reading_layout_probe.mjs      (one build only)
//   SKIP= NIBREL_BENCH_BINARY=…   (also the per-block variants, seconds a change)
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { App, Desktop, ROOT, exitProgram, sleep } from '../tests/e2e/harness.mjs';
import { openDoc } from './lib/page_window.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';

const binary = process.env.NIBREL_BENCH_BINARY || join(ROOT, 'build', 'nibrel');
const REPS = Number(process.env.REPS || 5);
const VARIANTS = {
  as_is: '',
  // Each of the article's blocks skipped while off screen, or contained.
  cv_auto: '.rv-article > * { content-visibility: auto; contain-intrinsic-size: auto 3em; }',
  contain_ls: '.rv-article > * { contain: layout style; }',
  // The scrolling boxes of code blocks, tables and display formulas as plain boxes.
  no_overflow: '.rv-article pre, .rv-article table, .rv-article .katex-display { overflow: visible !important; }',
  article_no_contain: '.rv-article { contain: none !important; }',
  // The view's own box: a size of its own, or its size kept from its content.
  view_fixed: '#app.reading #reading-view { flex: none !important; width: 900px; height: 600px; }',
  view_fixed_w: '#app.reading #reading-view { flex: none !important; width: 900px; }',
  view_fixed_h: '#app.reading #reading-view { height: 600px; }',
  view_h100: '#app.reading #reading-view { height: 100%; }',
  view_strict: '#app.reading #reading-view { contain: strict; }',
  view_size_layout: '#app.reading #reading-view { contain: size layout; }',
  view_strict_no_overflow: '#app.reading #reading-view { contain: strict; } .rv-article pre, .rv-article table, .rv-article .katex-display { overflow: visible !important; }',
};

// Puts the variant's style in and brings style and layout up to date.
const SET = `
  let st = document.getElementById('__probe');
  if (!st) { st = document.createElement('style'); st.id = '__probe'; document.head.append(st); }
  st.textContent = arguments[0];
  const t0 = performance.now();
  document.body.offsetHeight;
  const art = document.querySelector('.rv-article');
  return { all: +(performance.now() - t0).toFixed(1), supportsCv: CSS.supports('content-visibility', 'auto'), elements: art.getElementsByTagName('*').length, blocks: art.children.length };`;

// One change, then style and layout forced and timed; median of `reps`.
const ACT = `
  const [what, reps] = arguments;
  const art = document.querySelector('.rv-article');
  const ps = art.querySelectorAll(':scope > p');
  const last = ps[ps.length - 1];
  const mid = ps[Math.floor(ps.length / 2)];
  const act = {
    letter_last: () => last.append('x'),
    letter_mid: () => mid.append('x'),
    new_p_end: () => { const p = document.createElement('p'); p.textContent = 'new'; art.append(p); },
  }[what];
  const style = [], layout = [];
  for (let i = 0; i < reps; i++) {
    act();
    const t0 = performance.now();
    getComputedStyle(last).color;
    const t1 = performance.now();
    document.body.offsetHeight;
    const t2 = performance.now();
    style.push(t1 - t0); layout.push(t2 - t1);
  }
  const med = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
  return { style: +med(style).toFixed(2), layout: +med(layout).toFixed(2) };`;

// The two per-block variants take seconds a change: SKIP= (empty) runs them too.
// The two per-block variants take seconds a change: SKIP= (empty) runs them too.
const SKIP = (process.env.SKIP ?? 'cv_auto,contain_ls').split(',');
const BUILDS = [['old', process.env.NIBREL_BENCH_OLD], ['new', binary]].filter(([, b]) => b);

async function session(name, binary) {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write({ ...RICH_ASSETS, 'rich.md': richNote(1_000_000) });
    await exitProgram(await App.launch(desktop, { binary }));
    app = await App.launch(desktop, { binary });
    await app.request('POST', app.s('/timeouts'), { script: 600_000 });
    await openDoc(app, desktop.path('rich.md'), 'rich.md', 1500);
    await app.script(`window.__nibrel.emit('menu', 'toggle_reading')`);
    await app.waitFor(
      () => app.script(`const v = document.getElementById('reading-view'); return document.getElementById('app').classList.contains('reading') && !v.hasAttribute('aria-busy')`),
      { timeout: 600_000, interval: 500, what: 'all in' },
    );
    await sleep(2000);
    console.log(`${name}: ${binary}; load ${loadavg()[0].toFixed(1)}`);
    for (const round of [1, 2])
      for (const [variant, css] of Object.entries(VARIANTS).filter(([n]) => !SKIP.includes(n))) {
        const set = await app.script(SET, css);
        const r = {};
        for (const what of ['letter_last', 'letter_mid', 'new_p_end']) r[what] = await app.script(ACT, what, REPS);
        console.log(name, round, variant.padEnd(24), JSON.stringify({ set, ...r }));
      }
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

console.log(`load before ${loadavg()[0].toFixed(1)}`);
for (const [name, b] of BUILDS) await session(name, b);
console.log(`load after ${loadavg()[0].toFixed(1)}`);
