// The PDF export's rendering of the rich note (bench/lib/rich_corpus.mjs) in the
// real window: from the menu command to the moment the page asks the native
// side to print its container (the document rendered, cleaned and laid out),
// and the longest time between two frames meanwhile. The print itself is
// answered at once by a stand-in on the native channel, so no PDF is written:
// what is timed is the page's share, beside the HTML export of the same note
// in the same run.
//
//   node bench/pdf_render_bench.mjs               (needs build/nibrel: ./dev build)
//   NIBREL_BENCH_SIZES=100000 NIBREL_BENCH_RUNS=2 node bench/pdf_render_bench.mjs
//
// The first export of a session lays out every diagram of the note; the
// first turn is that one, the others reuse the drawings. Writes a Markdown table.
import { loadavg } from 'node:os';
import { sleep } from '../tests/e2e/harness.mjs';
import { installDialogStub, openDoc, printRun, runBench, timedMenu, withRichNotes } from './lib/page_window.mjs';
import { sizeName } from './lib/rich_corpus.mjs';

const TURNS = Number(process.env.NIBREL_BENCH_RUNS || 1);
const SIZES = (process.env.NIBREL_BENCH_SIZES || '100000,1000000').split(',').map(Number);
const PRINT_STUB = `
  const h = window.webkit.messageHandlers.nibrel;
  if (!window.__printAt) {
    const inner = h.postMessage.bind(h);
    window.__printAt = [];
    h.postMessage = (m) => {
      if (m.cmd !== 'export_pdf_native_win') return inner(m);
      window.__printAt.push(performance.now());
      return Promise.resolve({ ok: true, json: 'null' });
    };
  }`;

async function main() {
  const loadBefore = loadavg()[0];
  const rows = [];
  await withRichNotes(SIZES, async (desktop, app) => {
    await installDialogStub(app); // under the print stand-in
    await app.script(PRINT_STUB);
    for (const bytes of SIZES) {
      const name = `rich-${sizeName(bytes)}.md`;
      await openDoc(app, desktop.path(name), name, 1500);
      for (let turn = 0; turn <= TURNS; turn++) {
        const pdf = await timedMenu(app, 'export_pdf', { save: [desktop.path(`out-${turn}.pdf`)] }, '已导出 PDF ✓');
        if (pdf.ms < 0) throw new Error(`PDF: ${pdf.status}`);
        const render = (await app.script('return window.__printAt.at(-1)')) - pdf.t0;
        await sleep(1600); // the container is emptied after its export
        const html = await timedMenu(app, 'export_html', { save: [desktop.path(`out-${turn}.html`)] }, '已导出 HTML ✓');
        console.error(name, turn, render, pdf.longest, html.ms);
        rows.push(`| ${bytes.toLocaleString('en')} | ${turn === 0 ? 'first' : 'again'} | ${render.toFixed(0)} | ${pdf.longest.toFixed(0)} | ${html.ms.toFixed(0)} | ${html.longest.toFixed(0)} |`);
      }
    }
  });
  printRun(loadBefore, `ms`, '| rich note (bytes) | export of the session | PDF: menu to print | its longest frame | HTML export | its longest frame |', '| ---: | --- | ---: | ---: | ---: | ---: |', rows);
}

runBench(main);
