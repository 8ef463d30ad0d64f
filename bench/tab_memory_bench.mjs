// Whether a closed tab's memory comes back, in the real window: five rich
// notes (bench/lib/rich_corpus.mjs, 100 KB to 500 KB, with their embedded note
// and picture) opened one after another, each shown in the live preview and
// scrolled through, then closed with Ctrl+W; three rounds of the five. The
// web process's resident size (VmRSS) at the start and after each round,
// once it has settled (no tab but the empty one open then).
//
//   node bench/tab_memory_bench.mjs                  (needs build/nibrel: ./dev build)
//   NIBREL_BENCH_ROUNDS=5 node bench/tab_memory_bench.mjs
//   NIBREL_BENCH_BINARY=/path/to/nibrel node bench/tab_memory_bench.mjs   (another build)
//
// Writes a Markdown table to standard output.
import { cpus, loadavg } from 'node:os';
import { sleep, startApp, stopApp } from '../tests/e2e/harness.mjs';
import { activeTab, openInTab, tabs } from '../tests/e2e/page_helpers.mjs';
import { rssMiB, webProcessBelow } from './page_bench.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';

const ROUNDS = Number(process.env.NIBREL_BENCH_ROUNDS || 3);
const SETTLE_MS = 8000;
const binary = process.env.NIBREL_BENCH_BINARY || undefined;
const DOCS = [1, 2, 3, 4, 5].map((k) => [`note${k}.md`, richNote(k * 100_000)]);

const files = { ...RICH_ASSETS, ...Object.fromEntries(DOCS), 'warm.md': richNote(10_000) };
const { desktop, app } = await startApp({ files, afterFirstStart: true, binary });
const rows = [];
try {
  const web = webProcessBelow(app.pid());
  await sleep(SETTLE_MS);
  rows.push(['start', rssMiB(web)]);
  // What the first rich note loads once (the math typesetter, the diagram
  // library, the code languages) comes in before the rounds.
  await showAndClose('warm.md');
  await sleep(SETTLE_MS);
  rows.push(['after a 10 KB note opened and closed', rssMiB(web)]);
  for (let round = 1; round <= ROUNDS; round++) {
    let peak = 0;
    for (const [name] of DOCS) peak = Math.max(peak, await showAndClose(name));
    await app.waitFor(async () => (await tabs(app)).length === 1, { what: 'one tab left' });
    await sleep(SETTLE_MS);
    rows.push([`after round ${round} (its peak ${peak.toFixed(0)})`, rssMiB(web)]);
  }

  // One note opened, shown and scrolled through, closed with Ctrl+W; answers the size before the close.
  async function showAndClose(name) {
    const path = desktop.path(name);
    await openInTab(app, path, { freshStatus: true });
    // Shown and scrolled through, so that its pictures, formulas, diagrams and tables are drawn.
    for (let step = 0; step <= 10; step++) {
      await app.script(`const s = document.querySelector('#editor .cm-scroller'); s.scrollTop = s.scrollHeight * arguments[0] / 10;`, step);
      await sleep(300);
    }
    const size = rssMiB(web);
    app.key('ctrl+w');
    await app.waitFor(async () => (await activeTab(app)) !== path, { what: `${name} closed` });
    return size;
  }
} finally {
  await stopApp(app, desktop);
}
console.log(`machine: ${cpus().length} × ${cpus()[0].model}, load ${loadavg()[0].toFixed(1)}; binary: ${binary ?? 'build/nibrel'}\n`);
console.log('| when | web process, MiB |');
console.log('|---|---|');
for (const [when, mib] of rows) console.log(`| ${when} | ${mib.toFixed(0)} |`);
