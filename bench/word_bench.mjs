// Word export and import in the real window, side by side in one run: the
// menu's export to Word (markdownToDocx and the write) and import of that
// file (read, mammoth, turndown, the writes and the open) for documents of
// 100 KB and 1 MB, with the HTML export of the same text as a yardstick.
// The dialogs are answered by a stand-in on the page's native channel.
//
//   node bench/word_bench.mjs          (needs build/nibrel: ./dev build)
//
// Writes the figures to standard output as a Markdown table.
import { cpus, loadavg } from 'node:os';
import { statSync } from 'node:fs';
import { Desktop, App } from '../tests/e2e/harness.mjs';
import { corpus, ms, stats } from './page_bench.mjs';
import { timedMenu } from './lib/page_window.mjs';

const TURNS = 3;
const SIZES = [['100 KB', 100 * 1024], ['1 MB', 1024 * 1024]];

// The menu command's time to its status (-1: a failure).
const timedMs = async (...args) => (await timedMenu(...args)).ms;

async function main() {
  const loadBefore = loadavg()[0];
  const desktop = await Desktop.start();
  let app;
  const rows = [];
  try {
    const files = {};
    for (const [label, bytes] of SIZES) files[`doc-${bytes}.md`] = corpus(bytes);
    desktop.write(files);
    app = await App.launch(desktop);
    for (const [label, bytes] of SIZES) {
      const name = `doc-${bytes}.md`;
      const samples = { html: [], docx: [], import: [] };
      let docxSize = 0;
      for (let turn = 0; turn < TURNS; turn++) {
        await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, desktop.path(name));
        await app.waitFor(async () => (await app.text('#tabbar .tab.active .tab-name')) === name, { what: name });
        console.error(`${label}, turn ${turn + 1} of ${TURNS}`);
        samples.html.push(await timedMs(app, 'export_html', { save: [desktop.path(`out-${bytes}.html`)] }, '已导出 HTML ✓'));
        const docx = desktop.path(`out-${bytes}.docx`);
        samples.docx.push(await timedMs(app, 'export_docx', { save: [docx] }, '已导出 Word ✓'));
        docxSize = statSync(docx).size;
        const target = desktop.path(`imported-${bytes}-${turn}.md`);
        samples.import.push(await timedMs(app, 'import_docx', { open: [docx], save: [target] }, '已导入 ✓'));
        // The imported document's tab goes again so tabs do not pile up.
        await app.script(`window.__nibrel.emit('menu', 'close_tab')`);
      }
      for (const [k, v] of Object.entries(samples)) if (v.includes(-1)) throw new Error(`${label} ${k} failed`);
      rows.push({ label, docxSize, html: stats(samples.html), docx: stats(samples.docx), import: stats(samples.import) });
    }
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
  console.log(`## Run (${cpus().length} cores; load average ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; ${TURNS} turns, median)\n`);
  console.log('| document | .docx size | HTML export (ms) | Word export (ms) | Word import (ms) | Word export / HTML export |');
  console.log('| --- | ---: | ---: | ---: | ---: | ---: |');
  for (const r of rows)
    console.log(`| ${r.label} | ${(r.docxSize / 1024).toFixed(0)} KB | ${ms(r.html.median)} | ${ms(r.docx.median)} | ${ms(r.import.median)} | ${(r.docx.median / r.html.median).toFixed(2)} |`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
