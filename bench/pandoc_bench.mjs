// EPUB and LaTeX exports through pandoc of the rich note (bench/lib/rich_corpus.mjs)
// in the real window, beside pandoc run directly on the same file with the
// same arguments in one run: the page's share is the difference, and the
// longest time between two frames meanwhile says whether the page was held.
//
//   node bench/pandoc_bench.mjs            (needs build/nibrel and pandoc)
//   NIBREL_BENCH_SIZES=100000 node bench/pandoc_bench.mjs
//
// Writes a Markdown table to standard output (median of the turns after a warm-up).
import { spawnSync } from 'node:child_process';
import { loadavg } from 'node:os';
import { openDoc, printRun, runBench, timedMenu, withRichNotes } from './lib/page_window.mjs';
import { sizeName } from './lib/rich_corpus.mjs';

const TURNS = Number(process.env.NIBREL_BENCH_RUNS || 2);
const SIZES = (process.env.NIBREL_BENCH_SIZES || '1000000').split(',').map(Number);
const FORMATS = [['EPUB', 'export_epub', 'epub', 'epub'], ['LaTeX', 'export_latex', 'latex', 'tex']];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// pandoc alone, as the native side runs it.
function pandocAlone(input, out, format, dir) {
  const t0 = performance.now();
  const run = spawnSync('pandoc', [input, '-f', 'gfm', '-s', '-o', out, '-t', format, '--resource-path', dir]);
  if (run.status !== 0) throw new Error(`pandoc: ${run.stderr}`);
  return performance.now() - t0;
}

async function main() {
  const loadBefore = loadavg()[0];
  const rows = [];
  await withRichNotes(SIZES, async (desktop, app) => {
    for (const bytes of SIZES) {
      const name = `rich-${sizeName(bytes)}.md`;
      await openDoc(app, desktop.path(name), name, 1500);
      for (const [label, id, format, ext] of FORMATS) {
        const menu = [];
        const alone = [];
        for (let turn = 0; turn <= TURNS; turn++) {
          const r = await timedMenu(app, id, { save: [desktop.path(`out-${turn}.${ext}`)] }, `已导出 ${label} ✓`);
          if (r.ms < 0) throw new Error(`${label}: ${r.status}`);
          menu.push(r);
          alone.push(pandocAlone(desktop.path(name), desktop.path(`alone-${turn}.${ext}`), format, desktop.path('')));
        }
        const m = median(menu.slice(1).map((x) => x.ms));
        const a = median(alone.slice(1));
        const longest = Math.max(...menu.slice(1).map((x) => x.longest));
        rows.push(`| ${bytes.toLocaleString('en')} | ${label} | ${m.toFixed(0)} | ${a.toFixed(0)} | ${(m - a).toFixed(0)} | ${longest.toFixed(0)} |`);
      }
    }
  });
  printRun(loadBefore, `median of ${TURNS} after a warm-up; ms`, '| rich note (bytes) | format | menu to status | pandoc alone | the page’s share | longest frame |', '| ---: | --- | ---: | ---: | ---: | ---: |', rows);
}

runBench(main);
