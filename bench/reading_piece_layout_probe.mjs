// What the layout of one piece of the reading view costs, by what the piece
// holds: once the rich note is all in the reading view, a copy of blocks from its middle
// blocks (about a piece's worth) is put at the end of the article, changed
// as each variant says, the layout forced and timed, and the copy taken out
// again; each variant in turns, median of REPS, in one session.
//
//   node bench/reading_piece_layout_probe.mjs
//   BINARY=/tmp/m40/nibrel BLOCKS=120 REPS=15 SIZE=1000000 node bench/reading_piece_layout_probe.mjs
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { App, Desktop, ROOT, exitProgram } from '../tests/e2e/harness.mjs';
import { openDoc } from './lib/page_window.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';

const BINARY = process.env.BINARY || join(ROOT, 'build', 'nibrel');
const BLOCKS = Number(process.env.BLOCKS || 120);
const REPS = Number(process.env.REPS || 15);
const SIZE = Number(process.env.SIZE || 1_000_000);

// Each variant: a function of the copied blocks' fragment, in the page.
const VARIANTS = {
  'as is': '() => {}',
  'no CJK text (each CJK letter an x)': `(f) => {
    const w = document.createTreeWalker(f, NodeFilter.SHOW_TEXT);
    for (let n; (n = w.nextNode()); ) n.data = n.data.replace(/[\\u2e80-\\u9fff\\uff00-\\uffef\\u3000-\\u303f]/g, 'x');
  }`,
  'no images': `(f) => f.querySelectorAll('img').forEach((e) => e.remove())`,
  'no tables': `(f) => f.querySelectorAll('table').forEach((e) => e.remove())`,
  'no code blocks': `(f) => f.querySelectorAll('pre').forEach((e) => e.remove())`,
  'no scrolling boxes (overflow visible)': `(f) => f.querySelectorAll('pre, table').forEach((e) => (e.style.overflow = 'visible'))`,
  'no diagram slots': `(f) => f.querySelectorAll('.mermaid-fig').forEach((e) => e.remove())`,
  'no formula slots': `(f) => f.querySelectorAll('.math-later').forEach((e) => e.remove())`,
  'no emoji': `(f) => {
    const w = document.createTreeWalker(f, NodeFilter.SHOW_TEXT);
    for (let n; (n = w.nextNode()); ) n.data = n.data.replace(/\\p{Extended_Pictographic}/gu, 'x');
  }`,
  'text only (each block its text in a p)': `(f) => {
    const blocks = [...f.children];
    for (const b of blocks) { const p = document.createElement('p'); p.textContent = b.textContent; b.replaceWith(p); }
  }`,
};

// The article's blocks moved into divs of 100 (given `contain`), in place of
// the pieces' boxes where it has them.
const wrapBlocks = (contain) => `() => {
  (${UNWRAP})();
  const kids = [...article.children];
  for (let i = 0; i < kids.length; i += 100) {
    const d = document.createElement('div'); d.className = 'probe-wrap'; d.style.contain = '${contain}';
    d.append(...kids.slice(i, i + 100)); article.append(d);
  } }`;

const UNWRAP = `() => article.querySelectorAll(':scope > .rv-piece, :scope > .probe-wrap').forEach((d) => d.replaceWith(...d.childNodes))`;

// A style sheet of `css` put in, then taken out.
const withStyle = (css) => [
  `() => { const s = document.createElement('style'); s.id = 'probe-style'; s.textContent = '${css}'; document.head.append(s); }`,
  `() => document.getElementById('probe-style').remove()`,
];

// Each setting of the whole view, [set up, undo]: the 'as is' copy is timed under each.
const SETTINGS = {
  'the view as is': ['() => {}', '() => {}'],
  'the view contain: strict': withStyle('#app.reading #reading-view { contain: strict }'),
  "the article's scrolling boxes visible": withStyle('.rv-article pre, .rv-article table, .rv-article .katex-display { overflow: visible !important }'),
  "the article's blocks straight in it (no boxes)": [UNWRAP, '() => {}'],
  "the article's blocks in divs of 100 (the copy after them)": [
    wrapBlocks(''),
    UNWRAP,
  ],
  "the article's blocks in divs of 100, contain: layout": [
    wrapBlocks('layout'),
    UNWRAP,
  ],
};

// In the page: the article, its blocks (those in the pieces' boxes where it
// has them), BLOCKS of them from its middle (its diagrams and formulas not
// drawn, as while it comes in), and the layout of a fragment put at its end,
// timed, before it is taken out again.
const IN_PAGE = `
  const article = document.querySelector('#reading-view article');
  const view = document.getElementById('reading-view');
  const blocks = () => [...article.querySelectorAll(':scope > *:not(.rv-piece), :scope > .rv-piece > *')];
  const all = blocks();
  const mid = all.length >> 1;
  const source = all.slice(mid, mid + BLOCKS).map((b) => b.cloneNode(true));
  const copy = () => { const f = document.createDocumentFragment(); for (const b of source) f.append(b.cloneNode(true)); return f; };
  const timeAppend = (f) => {
    const kids = [...f.childNodes];
    view.scrollHeight;
    const t = performance.now();
    article.append(f);
    view.scrollHeight;
    const ms = performance.now() - t;
    for (const k of kids) k.remove();
    view.scrollHeight;
    return ms;
  };`;

const SETTING_PROBE = `
  const [BLOCKS, REPS, settings] = arguments;
  ${IN_PAGE}
  const times = {};
  for (const [name, setUp, undo] of settings) {
    eval(setUp)();
    view.scrollHeight;
    times[name] = [];
    for (let r = 0; r < REPS; r++) times[name].push(timeAppend(copy()));
    eval(undo)();
    view.scrollHeight;
  }
  return times;`;

const PROBE = `
  const [BLOCKS, REPS, variants] = arguments;
  if (!variants.length) return { times: {}, elements: {}, total: 0 };
  ${IN_PAGE}
  const fns = variants.map(([name, src]) => [name, eval(src)]);
  const times = Object.fromEntries(variants.map(([name]) => [name, []]));
  let elements = {};
  for (let r = 0; r < REPS; r++)
    for (const [name, fn] of fns) {
      const f = copy();
      fn(f);
      elements[name] = f.querySelectorAll('*').length;
      times[name].push(timeAppend(f));
    }
  return { times, elements, total: article.querySelectorAll('*').length };`;

const desktop = await Desktop.start();
let app;
const loadBefore = loadavg()[0];
try {
  desktop.write({ ...RICH_ASSETS, 'rich.md': richNote(SIZE) });
  await exitProgram(await App.launch(desktop, { binary: BINARY }));
  app = await App.launch(desktop, { binary: BINARY });
  await app.request('POST', app.s('/timeouts'), { script: 600_000 });
  await openDoc(app, desktop.path('rich.md'), 'rich.md', 1500);
  await app.script(`window.__nibrel.emit('menu', 'toggle_reading')`);
  await app.waitFor(
    () => app.script(`return document.getElementById('app').classList.contains('reading') && !document.getElementById('reading-view').hasAttribute('aria-busy')`),
    { timeout: 600_000, interval: 500, what: 'reading view all in' },
  );
  const r = await app.script(PROBE, BLOCKS, REPS, process.env.COPIES === "0" ? [] : Object.entries(VARIANTS));
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`${BINARY}; ${cpus().length} cores; load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; ${BLOCKS} blocks copied to the end of an article of ${r.total} elements, median of ${REPS}, ms\n`);
  console.log('| variant | elements put in | layout (median) | min |');
  console.log('|---|---:|---:|---:|');
  for (const [name, ts] of Object.entries(r.times)) console.log(`| ${name} | ${r.elements[name]} | ${median(ts).toFixed(1)} | ${Math.min(...ts).toFixed(1)} |`);
  const s = await app.script(SETTING_PROBE, BLOCKS, REPS, Object.entries(SETTINGS).map(([name, [a, b]]) => [name, a, b]));
  console.log('\n| the view (the copy as is) | layout (median) | min |');
  console.log('|---|---:|---:|');
  for (const [name, ts] of Object.entries(s)) console.log(`| ${name} | ${median(ts).toFixed(1)} | ${Math.min(...ts).toFixed(1)} |`);
} finally {
  if (app) await app.quit();
  await desktop.stop();
}
