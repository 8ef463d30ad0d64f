// Paging through a note with PageDown in the real window, side by side in
// one run: an older build of the program (BEFORE), this one (build/nibrel or
// AFTER) and the bare CodeMirror editor, each on a real math page
// (lib/math_page.md: 130 KB, about 1,200 formulas) and a long real manual
// with little math (Node.js's file-system manual from the nodejs-doc package,
// /usr/share/doc/nodejs/api/fs.md, 262 KB), and the first RICH_KEYS (300)
// pages of the 2.9 MB rich note (lib/rich_corpus.mjs: its tables, formulas,
// diagrams, embeds and contents come into view as the parser reaches them).
// The cursor starts at the top; PageDown is pressed with real keys (xdotool,
// KEY_MS apart) until the cursor is on the last line, or RICH_KEYS times. In the page a frame loop (requestAnimationFrame)
// records the time between frames, and per frame the formulas typeset
// (KaTeX elements put into the editor) and the editor's own measure-and-draw
// passes (its `measure`, which also draws a moved viewport).
//
//   BEFORE=/tmp/paging-old/nibrel node bench/paging_bench.mjs     (needs ./dev build)
//   TURNS=2 KEY_MS=120 ...                                         (defaults)
//   ONLY=math BARE=0 ...        (one page; without the bare editor)
//   PROF=/tmp/prof/run ...      (each paging's frames as JSON beside, with the
//                                page's `window.__prof` counters per frame when
//                                a build for profiling sets them)
//   PROBE=1 ...                 (the editor's parts timed in each frame from
//                                outside, lib/paging_probe.js: the layout each
//                                measure pass forces, drawing, each view plugin,
//                                listener and measure request, the heights
//                                corrected, the state fields, the page's
//                                timers; and where the time of the frames
//                                over 100 ms and of the key frames goes; with
//                                PROF, a log of each pass)
//   BEFORE=0 ...                (this build and the bare editor only)
//   OFF=1 ...                   (this build once more with the preview slot
//                                emptied: the editor and the page's other
//                                extensions without the preview's drawing)
//   STYLE='.x { ... }' ...      (a style sheet put into the program's page
//                                before paging: what a style costs or saves,
//                                measured on one build)
//
// Writes the figures to standard output as Markdown tables.
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { App, BINARY, ROOT, sleep } from '../tests/e2e/harness.mjs';
import { benchDesktop, front, launchBare, ms, PROGRAM_VIEW, SET_PREVIEW, stats } from './page_bench.mjs';
import { printRun, runBench } from './lib/page_window.mjs';
import { richNote, writeRichAssets } from './lib/rich_corpus.mjs';

const TURNS = Number(process.env.TURNS ?? 2);
const KEY_MS = Number(process.env.KEY_MS ?? 120);
const MANUAL = '/usr/share/doc/nodejs/api/fs.md';
const ALL_PAGES = { math: 'math.md', manual: 'manual.md', rich: 'rich.md' };
// Presses at most, for a page too long to be paged to its end.
const MAX_KEYS = { rich: Number(process.env.RICH_KEYS ?? 300) };
// Where the cursor starts, as a share of the text.
const START = { rich: 0.5 };
// ONLY=math: that page alone; BARE=0: without the bare editor.
// PROBE=1: times the editor's parts in each frame (lib/paging_probe.js) and
// prints where the long frames' time goes.
const PROBE = process.env.PROBE === '1' ? readFileSync(join(ROOT, 'bench/lib/paging_probe.js'), 'utf8') : '';
const PAGES = Object.fromEntries(Object.entries(ALL_PAGES).filter(([name]) => !process.env.ONLY || process.env.ONLY === name));

// In the page: starts the frame loop on the editor view `view` (an expression).
const RECORD = (view) => `
  const view = ${view};
  const editor = view.dom;
  ${PROBE}
  const rec = (window.__paging = { gaps: [], typeset: [], measure: [], update: [], passes: [], longTasks: [], on: true });
  let typeset = 0;
  let measure = 0;
  const count = new MutationObserver((list) => {
    for (const m of list)
      for (const n of m.addedNodes)
        if (n.nodeType === 1) typeset += (n.classList.contains('katex') ? 1 : 0) + n.querySelectorAll('.katex').length;
  });
  count.observe(editor, { childList: true, subtree: true });
  // The time in the view's update (a key's transaction) and its measure
  // (reading the layout, and drawing the viewport it moved to), per frame.
  for (const [method, sum] of [['measure', '__pagingMeasureMs'], ['update', '__pagingUpdateMs']]) {
    if (view['__paging_' + method]) continue;
    const own = view[method];
    view['__paging_' + method] = own;
    view[method] = function (...args) {
      const t0 = performance.now();
      try {
        return own.apply(this, args);
      } finally {
        window[sum] = (window[sum] ?? 0) + performance.now() - t0;
      }
    };
  }
  // The measure's passes (each reads the layout; more than one when the
  // heights read moved the viewport), counted on the editor's own state.
  if (!view.viewState.__pagingPass) {
    const own = view.viewState.measure;
    view.viewState.__pagingPass = own;
    view.viewState.measure = function (...args) {
      window.__pagingPasses = (window.__pagingPasses ?? 0) + 1;
      return own.apply(this, args);
    };
  }
  window.__pagingMeasureMs = 0;
  window.__pagingUpdateMs = 0;
  window.__pagingPasses = 0;
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    rec.observer = new PerformanceObserver((l) => rec.longTasks.push(...l.getEntries().map((e) => e.duration)));
    rec.observer.observe({ type: 'longtask' });
  }
  rec.stop = () => { rec.on = false; count.disconnect(); rec.observer?.disconnect(); };
  let last = performance.now();
  const tick = (now) => {
    rec.gaps.push(now - last);
    rec.typeset.push(typeset);
    rec.measure.push(window.__pagingMeasureMs);
    rec.update.push(window.__pagingUpdateMs);
    rec.passes.push(window.__pagingPasses);
    window.__pagingUpdateMs = 0;
    window.__pagingPasses = 0;
    (rec.prof ??= []).push(window.__prof ?? {});
    window.__prof = {};
    typeset = 0;
    window.__pagingMeasureMs = 0;
    last = now;
    if (rec.on) requestAnimationFrame(tick);
  };
  tick.__pagingTick = true;
  requestAnimationFrame(tick);
  return !!rec.observer;`;

// Whether the cursor of `view` is on the last line.
const AT_END = (view) => `const v = ${view}; return v.state.doc.lineAt(v.state.selection.main.head).number === v.state.doc.lines;`;

const FINISH = `const r = window.__paging; r.stop(); return { gaps: r.gaps, typeset: r.typeset, measure: r.measure, update: r.update, passes: r.passes, longTasks: r.longTasks, prof: r.prof };`;

// Presses PageDown in the window in front (`win`, whose editor view is
// `view`) from the top to the last line; answers the frames meanwhile.
async function page(desktop, win, view, maxKeys = Infinity, start = 0) {
  await win.script(`const v = ${view}; v.focus(); v.dispatch({ selection: { anchor: v.state.doc.lineAt(Math.floor(v.state.doc.length * arguments[0])).from }, scrollIntoView: true });`, start);
  await sleep(start ? 5000 : 1500);
  const longTasks = await win.script(RECORD(view));
  const t0 = Date.now();
  let keys = 0;
  while (keys < maxKeys && !(await win.script(AT_END(view)))) {
    if (keys > 2000) throw new Error('PageDown did not reach the end');
    desktop.xdotool('key', '--delay', String(KEY_MS), ...Array(10).fill('Next'));
    keys += 10;
  }
  await sleep(500);
  const r = await win.script(FINISH);
  if (process.env.PROF) {
    const { writeFileSync } = await import('node:fs');
    writeFileSync(process.env.PROF + '-' + Date.now() + '.json', JSON.stringify(r));
  }
  // The frames from the first press on (the loop's first gap is its start).
  const gaps = r.gaps.slice(1);
  const s = stats(gaps);
  return {
    keys,
    seconds: (Date.now() - t0) / 1000,
    frames: gaps.length,
    over100: gaps.filter((g) => g > 100).length,
    worst: s.max,
    p95: s.p95,
    longTasks: longTasks ? r.longTasks.length : null,
    typeset: r.typeset.reduce((a, b) => a + b, 0),
    maxTypeset: Math.max(...r.typeset),
    maxMeasure: Math.max(...r.measure),
    // The editor's JS over the whole paging (update and measure), and its measure passes.
    js: r.update.reduce((a, b) => a + b, 0) + r.measure.reduce((a, b) => a + b, 0),
    passes: r.passes.reduce((a, b) => a + b, 0),
    maxPasses: Math.max(...r.passes),
    probe: PROBE ? probeSplit(gaps, r.prof.slice(1), r.measure.slice(1)) : null,
    split: PROBE ? frameSplit(r) : null,
    // The longest frame's formulas and measure time.
    worstFrame: (() => {
      const i = gaps.indexOf(s.max) + 1;
      return { typeset: r.typeset[i], measure: r.measure[i] };
    })(),
  };
}

// What the probe's counters add up to: per frame over 100 ms (mean), in the
// frames whose measure was over 100 ms (mean), and over the whole paging.
function probeSplit(gaps, prof, measure) {
  const keys = [...new Set(prof.flatMap((p) => Object.keys(p).filter((k) => typeof p[k] === 'number')))].sort();
  const mean = (frames) => Object.fromEntries(keys.map((k) => [k, frames.reduce((a, i) => a + (prof[i][k] ?? 0), 0) / Math.max(1, frames.length)]));
  const all = gaps.map((_, i) => i);
  return {
    long: { frames: all.filter((i) => gaps[i] > 100).length, ...mean(all.filter((i) => gaps[i] > 100)) },
    longMeasure: { frames: all.filter((i) => measure[i] > 100).length, ...mean(all.filter((i) => measure[i] > 100)) },
    total: Object.fromEntries(Object.entries(mean(all)).map(([k, v]) => [k, v * all.length])),
  };
}

// Where a frame's time goes, from the probe's counters (mean per frame):
// the frames over 100 ms, and the frames in which the editor moved its
// viewport (one a key, the same frames in every window). "Outside the JS" is
// the frame less the editor's measure and update, the formulas typeset ahead
// and the page's other timer, frame and idle callbacks: the engine's style,
// layout and paint after the script, and whatever held the process.
const AHEAD = 'setTimeout task ()=>this.run()';
const MEASURE_TASK = 'requestAnimationFrame task ()=>this.measure()';
function frameSplit(r) {
  const P = (i, k) => r.prof[i]?.[k] ?? 0;
  const tasks = [...new Set(r.prof.flatMap((p) => Object.keys(p)))].filter((k) => /^(setTimeout|requestAnimationFrame|requestIdleCallback) task /.test(k) && k !== AHEAD && k !== MEASURE_TASK);
  // (the parse slices' tasks hold the dispatch of the grown tree, which the update counts)
  const other = (i) => Math.max(0, tasks.reduce((a, k) => a + P(i, k), 0) - P(i, 'other tr'));
  const split = (frames) => {
    const m = (f) => frames.reduce((a, i) => a + f(i), 0) / Math.max(1, frames.length);
    return {
      frames: frames.length,
      frame: m((i) => r.gaps[i]),
      measure: m((i) => r.measure[i]),
      layout: m((i) => P(i, 'pass layout')),
      drawing: m((i) => P(i, 'docView draw')),
      plugins: m((i) => P(i, 'plugins (all)')),
      update: m((i) => r.update[i]),
      ahead: m((i) => P(i, AHEAD)),
      tasks: m(other),
      outside: m((i) => r.gaps[i] - r.measure[i] - r.update[i] - P(i, AHEAD) - other(i)),
      formulas: m((i) => r.typeset[i]),
      mathml: m((i) => P(i, 'mathml put back')),
    };
  };
  const all = r.gaps.map((_, i) => i).slice(1);
  return { long: split(all.filter((i) => r.gaps[i] > 100)), moved: split(all.filter((i) => P(i, 'pass viewport moved') > 0)) };
}

function printSplit(runs) {
  const f = (v) => v.toFixed(1);
  for (const [which, title] of [['long', 'frames over 100 ms'], ['moved', 'frames with a viewport move']]) {
    console.log(`\n### Where the time of the ${title} goes (mean per frame, ms)\n`);
    console.log('| window (turn) | page | frames | frame | measure | of which forced layout | drawing (measure and update) | view plugins (both) | update | typeset ahead | other tasks | outside the JS | formulas drawn | MathML put back |');
    console.log('| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
    for (const r of runs)
      for (const name of Object.keys(PAGES)) {
        const x = r[name].split?.[which];
        if (x) console.log(`| ${r.who} | ${name} | ${x.frames} | ${f(x.frame)} | ${f(x.measure)} | ${f(x.layout)} | ${f(x.drawing)} | ${f(x.plugins)} | ${f(x.update)} | ${f(x.ahead)} | ${f(x.tasks)} | ${f(x.outside)} | ${f(x.formulas)} | ${f(x.mathml)} |`);
      }
  }
}

function printProbe(runs) {
  for (const r of runs)
    for (const name of Object.keys(PAGES)) {
      const x = r[name].probe;
      if (!x) continue;
      console.log(`\n### probe: ${r.who}, ${name} (frames over 100 ms: ${x.long.frames}; measures over 100 ms: ${x.longMeasure.frames})\n`);
      console.log('| counter | per frame over 100 ms | per measure over 100 ms | whole paging |');
      console.log('| --- | ---: | ---: | ---: |');
      for (const k of Object.keys(x.total).sort((a, b) => x.total[b] - x.total[a]))
        if (k !== 'frames' && !k.startsWith('n plugin')) console.log(`| ${k.replace(/\|/g, '/')} | ${x.long[k].toFixed(1)} | ${x.longMeasure[k].toFixed(1)} | ${x.total[k].toFixed(0)} |`);
    }
}

async function programRun(desktop, binary, previewOff = false) {
  const app = await App.launch(desktop, { binary });
  try {
    await sleep(1500);
    if (process.env.STYLE) await app.script(`const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s);`, process.env.STYLE);
    const out = {};
    for (const [name, file] of Object.entries(PAGES)) {
      await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, desktop.path(file));
      await app.waitFor(async () => (await app.text('#tabbar .tab.active .tab-name')) === file, { what: file, timeout: 60000 });
      if (previewOff) await app.script(SET_PREVIEW, false);
      await sleep(2000);
      front(desktop, app);
      out[name] = await page(desktop, app, PROGRAM_VIEW, MAX_KEYS[name], START[name]);
      console.error(`  ${name}: ${JSON.stringify(out[name])}`);
    }
    return out;
  } finally {
    await app.quit();
  }
}

async function bareRun(desktop, base, box) {
  const bare = await launchBare(desktop, `${base}/index.html`);
  try {
    await sleep(1000);
    await bare.script(`const e = document.getElementById('editor'); e.style.width = arguments[0] + 'px'; e.style.height = arguments[1] + 'px';`, box.width, box.height);
    const out = {};
    for (const [name, file] of Object.entries(PAGES)) {
      await bare.script(`return fetch(arguments[0]).then((r) => r.text()).then((t) => { window.bareOpen(t); })`, `${base}/doc/${file}`);
      await sleep(2000);
      front(desktop, bare);
      out[name] = await page(desktop, bare, 'window.bareView', MAX_KEYS[name], START[name]);
      console.error(`  ${name}: ${JSON.stringify(out[name])}`);
    }
    return out;
  } finally {
    await bare.quit();
  }
}

async function main() {
  if (!existsSync(MANUAL)) throw new Error(`${MANUAL} is missing (Debian's nodejs-doc package)`);
  const builds = { before: process.env.BEFORE, after: process.env.AFTER ?? BINARY };
  // BEFORE=0: this build (and the bare editor) only.
  if (builds.before === '0') delete builds.before;
  if (builds.before === undefined && process.env.BEFORE !== '0') throw new Error('BEFORE=/path/to/the/older/nibrel');
  const loadBefore = loadavg()[0];
  const { desktop, server, base } = await benchDesktop();
  const runs = [];
  try {
    desktop.write({ [ALL_PAGES.math]: readFileSync(join(ROOT, 'bench/lib/math_page.md'), 'utf8') });
    copyFileSync(MANUAL, desktop.path(ALL_PAGES.manual));
    writeRichAssets(desktop.work);
    desktop.write({ [ALL_PAGES.rich]: richNote(2_900_000) });
    // The first start shows the welcome document; the runs start past it.
    const first = await App.launch(desktop, { binary: builds.after });
    const box = await first.script(`const r = document.getElementById('editor').getBoundingClientRect(); return { width: r.width, height: r.height }`);
    await first.quit();
    for (let turn = 1; turn <= TURNS; turn++) {
      for (const [name, binary] of Object.entries(builds)) {
        console.error(`turn ${turn}: ${name}`);
        runs.push({ who: `${name} (${turn})`, ...(await programRun(desktop, binary)) });
      }
      if (process.env.OFF === '1') {
        console.error(`turn ${turn}: preview off`);
        runs.push({ who: `after, preview off (${turn})`, ...(await programRun(desktop, builds.after, true)) });
      }
      if (process.env.BARE === '0') continue;
      console.error(`turn ${turn}: bare editor`);
      runs.push({ who: `bare editor (${turn})`, ...(await bareRun(desktop, base, box)) });
    }
  } finally {
    server.close();
    await desktop.stop();
  }
  const rows = [];
  for (const r of runs) {
    for (const name of Object.keys(PAGES)) {
      const x = r[name];
      rows.push(
        `| ${r.who} | ${name} | ${x.keys} | ${x.seconds.toFixed(1)} | ${x.frames} | ${x.over100} | ${ms(x.worst)} | ${ms(x.p95)} | ${x.longTasks ?? '–'} | ${x.typeset} | ${x.maxTypeset} | ${Math.round(x.js)} | ${x.passes} (${x.maxPasses}) | ${ms(x.maxMeasure)} | ${x.worstFrame.typeset} / ${ms(x.worstFrame.measure)} |`,
      );
    }
  }
  printRun(
    loadBefore,
    `PageDown ${KEY_MS} ms apart from the top to the last line (the rich note: ${MAX_KEYS.rich} pages from its middle); ms`,
    '| window (turn) | page | keys | s | frames | over 100 ms | worst | p95 | long tasks | formulas drawn | most in a frame | editor JS (update + measure) | measure passes (most in a frame) | longest measure | worst frame: formulas / measure |',
    '| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |',
    rows,
  );
  if (PROBE) printSplit(runs);
  printProbe(runs);
}

runBench(main);
