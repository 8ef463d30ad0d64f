// What the formulas' MathML copies (KaTeX's, for screen readers, clipped to
// nothing on screen) cost in layout, styles against each other, in the real
// window of one build on the math page (lib/math_page.md):
// - put in again: in one window, a sweep draws and typesets the page's
//   formulas; 400 of their widgets' elements are then put into the editor's
//   box TRIALS times under each style in turn (a busy machine weighs on all
//   alike), timing the layout that this forces, and laying them out again at
//   another width;
// - sweeps (SWEEPS=0 leaves them out): a window per style and round, the page
//   swept from the top to its end a page at a time, each step synchronous in
//   the page (the scroller moved down by its height, the editor's measure,
//   which draws the lines come into view and reads their layout, then a forced
//   layout of what is left), a frame between steps (untimed: the formulas over
//   a frame's typesetting budget are typeset there); the first sweep of a
//   window typesets each formula ("cold"), the second copies kept ones.
//
//   node bench/mathml_layout_bench.mjs                 (build/nibrel; needs ./dev build)
//   BIN=/work/main/build/nibrel SWEEPS=0 TRIALS=15 node bench/mathml_layout_bench.mjs
//   STYLES='{"name": "css", ...}' ...                 (other styles to compare)
//
// Writes the figures to standard output as Markdown tables.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { App, BINARY, Desktop, ROOT, sleep } from '../tests/e2e/harness.mjs';
import { PROGRAM_VIEW } from './page_bench.mjs';
import { runBench } from './lib/page_window.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 2);
const TRIALS = Number(process.env.TRIALS ?? 15);
// The style each sweep puts over the page's own (a style sheet of its own, last in the head).
const STYLES = process.env.STYLES
  ? JSON.parse(process.env.STYLES)
  : {
      'as drawn': '',
      'MathML not drawn (display: none; gone for screen readers too)': '.cm-editor .katex .katex-mathml { display: none }',
      'content-visibility: auto, placed off the screen': '.cm-editor .katex .katex-mathml { content-visibility: auto; top: -100000px; left: -100000px }',
      'contain: strict': '.cm-editor .katex .katex-mathml { contain: strict }',
      'a font the page has (KaTeX_Main) for the MathML': '.cm-editor .katex-mathml math { font-family: KaTeX_Main }',
    };

// In the page: one sweep under `css`; answers the steps' times (ms) and the formulas drawn.
const SWEEP = `
  const [css, done] = arguments;
  const view = ${PROGRAM_VIEW};
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  let sheet = document.getElementById('bench-style');
  if (!sheet) { sheet = document.createElement('style'); sheet.id = 'bench-style'; document.head.append(sheet); }
  (async () => {
    view.scrollDOM.scrollTop = 0;
    sheet.textContent = css;
    view.measure();
    await frame(); await frame();
    const steps = [];
    let formulas = 0;
    const count = new MutationObserver((list) => {
      for (const m of list)
        for (const n of m.addedNodes)
          if (n.nodeType === 1)
            for (const k of n.querySelectorAll('.katex')) {
              formulas++;
              if ((window.__benchFormulas ??= []).length < 2000) window.__benchFormulas.push(k.parentNode);
            }
    });
    count.observe(view.contentDOM, { childList: true, subtree: true });
    for (;;) {
      const before = view.scrollDOM.scrollTop;
      const t0 = performance.now();
      view.scrollDOM.scrollTop = before + view.scrollDOM.clientHeight;
      view.measure();
      view.contentDOM.getBoundingClientRect();
      steps.push(performance.now() - t0);
      await frame();
      if (view.scrollDOM.scrollTop <= before + 1 || steps.length > 2000) break;
    }
    count.disconnect();
    done({ steps, formulas });
  })();`;

// In the page, after a sweep: the formulas it drew (their widgets' elements,
// copied only now, as the editor puts a formula's MathML back after drawing
// it), put into the editor's box again and again, TRIALS times under each
// style in turn; answers per style the times of the layout that putting them
// in forces and of laying them out again at another width.
const INSERT = `
  const [styles, trials] = arguments;
  const view = ${PROGRAM_VIEW};
  const sheet = document.getElementById('bench-style');
  const box = document.createElement('div');
  box.style.cssText = 'position: absolute; top: 0; left: 0; width: 700px; background: white; z-index: 5';
  view.dom.append(box);
  const formulas = window.__benchFormulas.slice(0, 400);
  const out = Object.fromEntries(Object.keys(styles).map((n) => [n, { insert: [], again: [] }]));
  for (let t = 0; t < trials; t++)
    for (const [name, css] of Object.entries(styles)) {
      sheet.textContent = css;
      box.replaceChildren();
      box.getBoundingClientRect();
      const t0 = performance.now();
      box.append(...formulas.map((f) => f.cloneNode(true)));
      box.getBoundingClientRect();
      const t1 = performance.now();
      box.style.width = '701px';
      box.getBoundingClientRect();
      const t2 = performance.now();
      box.style.width = '700px';
      out[name].insert.push(t1 - t0);
      out[name].again.push(t2 - t1);
    }
  box.remove();
  sheet.textContent = '';
  return { formulas: formulas.length, out };`;

async function sweepWindow(desktop, binary, css) {
  const app = await App.launch(desktop, { binary });
  try {
    await app.request('POST', app.s('/timeouts'), { script: 600000 });
    await sleep(1500);
    await app.script(`const s = document.createElement('style'); s.id = 'bench-style'; s.textContent = arguments[0]; document.head.append(s);`, css);
    await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, desktop.path('math.md'));
    await app.waitFor(async () => (await app.text('#tabbar .tab.active .tab-name')) === 'math.md', { what: 'math.md', timeout: 60000 });
    await sleep(2000);
    const cold = await app.asyncScript(SWEEP, css);
    const warm = await app.asyncScript(SWEEP, css);
    return { cold, warm };
  } finally {
    await app.quit();
  }
}

// One window: a sweep that typesets the page's formulas, then the formulas
// put in again under each style in turn.
async function insertRun(desktop, binary) {
  const app = await App.launch(desktop, { binary });
  try {
    await app.request('POST', app.s('/timeouts'), { script: 600000 });
    await sleep(1500);
    await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, desktop.path('math.md'));
    await app.waitFor(async () => (await app.text('#tabbar .tab.active .tab-name')) === 'math.md', { what: 'math.md', timeout: 60000 });
    await sleep(2000);
    await app.asyncScript(SWEEP, '');
    return await app.script(INSERT, STYLES, TRIALS);
  } finally {
    await app.quit();
  }
}

async function main() {
  const load = loadavg()[0];
  const desktop = await Desktop.start();
  const binary = process.env.BIN ?? BINARY;
  const names = Object.keys(STYLES);
  const runs = Object.fromEntries(names.map((n) => [n, []]));
  let inserted;
  try {
    desktop.write({ 'math.md': readFileSync(join(ROOT, 'bench/lib/math_page.md'), 'utf8') });
    // The first start shows the welcome document; the runs start past it.
    await (await App.launch(desktop, { binary })).quit();
    inserted = await insertRun(desktop, binary);
    for (let round = 0; round < (process.env.SWEEPS === '0' ? 0 : ROUNDS); round++)
      for (let i = 0; i < names.length; i++) {
        const name = names[(i + round) % names.length];
        const r = await sweepWindow(desktop, binary, STYLES[name]);
        runs[name].push(r);
        console.error(`  round ${round + 1}, ${name}: ${['cold', 'warm'].map((k) => Math.round(r[k].steps.reduce((a, b) => a + b, 0)) + ' ms').join(', ')}`);
      }
  } finally {
    await desktop.stop();
  }
  const sum = (xs) => xs.reduce((a, b) => a + b, 0);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`\n## ${inserted.formulas} formulas of the math page put into the editor's box (${binary}; ${TRIALS} times each, in turn; load ${load.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; median ms, [lowest–highest])\n`);
  console.log('| style | layout forced by putting them in | laid out again at another width |');
  console.log('| --- | ---: | ---: |');
  const range = (xs) => `${median(xs).toFixed(1)} [${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)}]`;
  for (const name of names) console.log(`| ${name} | ${range(inserted.out[name].insert)} | ${range(inserted.out[name].again)} |`);
  if (process.env.SWEEPS === '0') return;
  console.log(`\n## Sweeps of the math page (${binary}; ${ROUNDS} rounds; load ${load.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; ms)\n`);
  console.log('| style | sweep | steps | formulas drawn | sweep, each round | steps over 50 ms, each round | longest step, each round | median step |');
  console.log('| --- | --- | ---: | ---: | --- | --- | --- | ---: |');
  for (const name of names)
    for (const kind of ['cold', 'warm']) {
      const rs = runs[name].map((r) => r[kind]);
      console.log(
        `| ${name} | ${kind} | ${rs[0].steps.length} | ${rs[0].formulas} | ${rs.map((r) => Math.round(sum(r.steps))).join(' / ')} | ${rs.map((r) => r.steps.filter((s) => s > 50).length).join(' / ')} | ${rs.map((r) => Math.round(Math.max(...r.steps))).join(' / ')} | ${median(rs.flatMap((r) => r.steps)).toFixed(1)} |`,
      );
    }
}

runBench(main);
