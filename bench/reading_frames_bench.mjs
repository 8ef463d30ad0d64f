// Frames while a long document is drawn into the reading view, two builds
// side by side in one run: the 1 MB rich note (bench/lib/rich_corpus.mjs) and
// d3-shape's README (from web/node_modules) repeated to 1 MB. From the menu
// command "toggle_reading" until the whole document is in (the view no longer
// busy), a requestAnimationFrame loop in the page records the time between
// frames: the longest, how many were over 100 ms, and how many frames there
// were; beside them the time to the status text (the first screen) and to
// all in. The builds take turns, run by run, each run in a session of its
// own: one warm-up (it loads the renderer, KaTeX and mermaid), then the run.
// Run it under `nice -n -19` on a shared machine: the other processes' load
// otherwise sets most of each frame's time.
//
//   NIBREL_BENCH_OLD=/tmp/reading-old/nibrel nice -n -19 node bench/reading_frames_bench.mjs
//   NIBREL_BENCH_DOCS=readmes NIBREL_BENCH_RUNS=5 NIBREL_BENCH_OLD=… node bench/reading_frames_bench.mjs
//
// "new" is build/nibrel (./dev build); without NIBREL_BENCH_OLD only it runs.
// Writes a Markdown table to standard output.
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { App, Desktop, ROOT, exitProgram, sleep } from '../tests/e2e/harness.mjs';
import { openDoc } from './lib/page_window.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';

const RUNS = Number(process.env.NIBREL_BENCH_RUNS || 3);
const README = readFileSync(join(ROOT, 'web/node_modules/d3-sankey/node_modules/d3-shape/README.md'), 'utf8');
const ALL = {
  rich: ['rich note, 1 MB', () => richNote(1_000_000)],
  readmes: ['README repeated to 1 MB', () => Array.from({ length: Math.ceil(1_000_000 / README.length) }, () => README).join('\n\n')],
};
const chosen = (process.env.NIBREL_BENCH_DOCS || Object.keys(ALL).join(',')).split(',');
const BUILDS = [['old', process.env.NIBREL_BENCH_OLD], ['new', join(ROOT, 'build', 'nibrel')]].filter(([, b]) => b);

// The reading view turned on, to all in: frame gaps, the status and all-in
// times. Polled: one request that waited for it all could outlast the driver.
const MEASURE = `
  window.__frames = null;
  const perf = document.getElementById('perf');
  const view = document.getElementById('reading-view');
  const gaps = [];
  let last = performance.now();
  const t0 = last;
  let status = null;
  const tick = (now) => {
    gaps.push(now - last);
    last = now;
    if (status === null && perf.textContent === '阅读模式（Esc 退出）') status = now - t0;
    if (status !== null && !view.hasAttribute('aria-busy')) {
      window.__frames = { gaps, status, all: now - t0 };
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__nibrel.emit('menu', 'toggle_reading');`;

async function readingOnce(app) {
  await app.script(MEASURE);
  const r = await app.waitFor(() => app.script('return window.__frames'), { timeout: 600_000, interval: 200, what: 'reading view all in' });
  await app.script(`window.__nibrel.emit('menu', 'toggle_reading')`);
  await app.waitFor(() => app.script(`return !document.getElementById('app').classList.contains('reading')`), { what: 'reading view off' });
  await sleep(1500);
  return r;
}

async function session(binary, key, text) {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write({ ...RICH_ASSETS, [`${key}.md`]: text });
    // Past the first start (the welcome document) with the same build.
    await exitProgram(await App.launch(desktop, { binary }));
    app = await App.launch(desktop, { binary });
    await app.request('POST', app.s('/timeouts'), { script: 600_000 });
    await openDoc(app, desktop.path(`${key}.md`), `${key}.md`, 1500);
    await readingOnce(app);
    return [await readingOnce(app)];
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const f = (x) => x.toFixed(0);

async function main() {
  const loadBefore = loadavg()[0];
  const rows = [];
  for (const key of chosen) {
    const [label, make] = ALL[key];
    const text = make();
    const runs = Object.fromEntries(BUILDS.map(([name]) => [name, []]));
    // The builds take turns, a session each per run, so that both see the
    // same machine.
    for (let i = 0; i < RUNS; i++) for (const [name, binary] of BUILDS) runs[name].push(...(await session(binary, key, text)));
    for (const [name] of BUILDS) {
      const rs = runs[name];
      rows.push({
        label,
        build: name,
        longest: rs.map((r) => Math.max(...r.gaps)),
        over: rs.map((r) => r.gaps.filter((g) => g > 100).length),
        frames: median(rs.map((r) => r.gaps.length)),
        status: median(rs.map((r) => r.status)),
        all: median(rs.map((r) => r.all)),
      });
    }
  }
  console.log(`machine: ${cpus().length} × ${cpus()[0].model}; load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; ${RUNS} runs per build and document, each after a warm-up in its own session, the builds taking turns; ms\n`);
  console.log('| document | build | longest frame (each run) | frames over 100 ms (each run) | frames (median) | status: first screen (median) | all in (median) |');
  console.log('|---|---|---|---|---|---|---|');
  for (const r of rows)
    console.log(`| ${r.label} | ${r.build} | ${r.longest.map(f).join(', ')} | ${r.over.join(', ')} | ${r.frames} | ${f(r.status)} | ${f(r.all)} |`);
}

await main();
