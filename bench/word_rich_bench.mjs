// Word export and import of the rich note (bench/lib/rich_corpus.mjs: pictures,
// math, tables, lists, code, diagrams, Chinese) in the real window: the time
// from the menu command to its status, and the longest time between two frames
// meanwhile (how long the page was held at a stretch). The dialogs are
// answered by a stand-in on the page's native channel. (The HTML export of the
// same note is in rich_render_bench.mjs; its first run lays out every diagram.)
//
//   node bench/word_rich_bench.mjs                 (needs build/nibrel: ./dev build)
//   NIBREL_BENCH_SIZES=100000 node bench/word_rich_bench.mjs
//   NIBREL_BENCH_BINARY=/path/to/nibrel node bench/word_rich_bench.mjs   (another build)
//
// Writes a Markdown table to standard output (median of the turns after a warm-up).
import { statSync } from 'node:fs';
import { loadavg } from 'node:os';
import { openDoc, printRun, runBench, timedMenu, withRichNotes } from './lib/page_window.mjs';
import { sizeName } from './lib/rich_corpus.mjs';

const TURNS = Number(process.env.NIBREL_BENCH_RUNS || 2);
const SIZES = (process.env.NIBREL_BENCH_SIZES || '100000,1000000').split(',').map(Number);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const loadBefore = loadavg()[0];
  const rows = [];
  await withRichNotes(SIZES, async (desktop, app) => {
    for (const bytes of SIZES) {
      const name = `rich-${sizeName(bytes)}.md`;
      const s = { docx: [], import: [] };
      let docxSize = 0;
      for (let turn = 0; turn <= TURNS; turn++) {
        await openDoc(app, desktop.path(name), name, 1500);
        const docx = desktop.path(`out-${bytes}-${turn}.docx`);
        s.docx.push(await timedMenu(app, 'export_docx', { save: [docx] }, '已导出 Word ✓'));
        docxSize = statSync(docx).size;
        const target = desktop.path(`imported-${bytes}-${turn}.md`);
        s.import.push(await timedMenu(app, 'import_docx', { open: [docx], save: [target] }, '已导入 ✓'));
        await app.script(`window.__nibrel.emit('menu', 'close_tab')`);
        console.error(name, turn, JSON.stringify(Object.fromEntries(Object.entries(s).map(([k, v]) => [k, v.at(-1)]))));
      }
      for (const [k, v] of Object.entries(s)) if (v.some((x) => x.ms < 0)) throw new Error(`${name} ${k}: ${v.find((x) => x.ms < 0).status}`);
      const warm = (k) => s[k].slice(1);
      const col = (k) => `${median(warm(k).map((x) => x.ms)).toFixed(0)} | ${Math.max(...warm(k).map((x) => x.longest)).toFixed(0)}`;
      rows.push(`| ${bytes.toLocaleString('en')} | ${(docxSize / 1024).toFixed(0)} KB | ${col('docx')} | ${col('import')} |`);
    }
  });
  printRun(loadBefore, `median of ${TURNS} after a warm-up; ms`, '| rich note (bytes) | .docx | Word export | its longest frame | Word import | its longest frame |', '| ---: | ---: | ---: | ---: | ---: | ---: |', rows);
}

runBench(main);
