// The HTML rendering pipeline in the real window, side by side in one run
// with plain marked.parse of the same text: four 1 MB documents (prose; 25,000
// code spans; 2,000 formulas, which show KaTeX's share; 20 diagrams, which
// show mermaid's).
//   - "stock marked": marked.parse of the document's text, marked as it comes
//     from npm (the same version, loaded into the same page); its lexer is
//     quadratic in the window's engine, so it runs once only (at 1 MB: two
//     minutes for the prose, far longer for the others), on the prose alone
//     unless NIBREL_BENCH_STOCK=all; NIBREL_BENCH_STOCK_RUNS sets how often;
//   - "page parser": the program's own parser (core/markdown.js, bundled from
//     its source into the page), marked with its anchored rules made sticky;
//   - "render": the program's pipeline, from the menu command "export_html"
//     to its save dialog (the document is rendered before the dialog opens;
//     the dialog is answered "cancel" by a stand-in on the native channel);
//   - "reading view": the menu command "toggle_reading" to its status text
//     (render, clean, insert).
// Median of 5 after one warm-up run (which loads KaTeX and mermaid). Then a
// 1 MB PDF export of the prose, the menu command to "已导出 PDF ✓" (median of 3).
//
//   node bench/render_bench.mjs          (needs build/nibrel: ./dev build)
//   NIBREL_BENCH_BYTES=30000 node bench/render_bench.mjs   (smaller documents,
//       the items' counts scaled alike)
//
// Writes the figures to standard output as Markdown tables.
import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { Desktop, ROOT, launchAfterFirstStart, sleep } from '../tests/e2e/harness.mjs';
import { openDoc, pageParserScript, timeParse } from './lib/page_window.mjs';

const RUNS = Number(process.env.NIBREL_BENCH_RUNS || 5);
const STOCK_RUNS = Number(process.env.NIBREL_BENCH_STOCK_RUNS || 1);
const TARGET = Number(process.env.NIBREL_BENCH_BYTES || 1_000_000);
// Items per document scale with its size (the counts are those of 1 MB).
const scaled = (count) => Math.max(1, Math.round((count * TARGET) / 1_000_000));

const WORDS = '文档 渲染 the quick brown fox 管线 jumps over 懒狗 lazy dog 段落 text 标题 and more 内容'.split(' ');
const sentence = (i) => Array.from({ length: 12 }, (_, k) => WORDS[(i * 7 + k * 3) % WORDS.length]).join(' ') + '。';

function fill(make) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < TARGET; i++) {
    const part = make(i);
    parts.push(part);
    size += Buffer.byteLength(part) + 1;
  }
  return parts.join('\n');
}

const prose = () =>
  fill((i) => (i % 40 === 0 ? `\n## 第 ${i} 节\n` : i % 9 === 0 ? `- ${sentence(i)}` : `${sentence(i)} ${sentence(i + 1)}\n`));

function spread(count, make) {
  // `count` items spread evenly over prose of the target size.
  count = scaled(count);
  const per = Math.floor(TARGET / count);
  const parts = [];
  for (let i = 0; i < count; i++) {
    const item = make(i);
    let text = '';
    for (let k = 0; Buffer.byteLength(text) + Buffer.byteLength(item) < per; k++) text += sentence(i + k) + ' ';
    parts.push(`${text}${item}\n`);
  }
  return parts.join('\n');
}

const CORPORA = {
  prose,
  [`code spans (${scaled(25_000)})`]: () => spread(25_000, (i) => `\`span_${i}()\``),
  [`formulas (${scaled(2_000)})`]: () =>
    spread(2_000, (i) => (i % 4 === 0 ? `\n$$\n\\sum_{k=0}^{${i}} \\frac{k^2}{${i + 1}}\n$$\n` : `$x_${i % 10}^2 + \\alpha_{${i}}$`)),
  [`diagrams (${scaled(20)})`]: () => spread(20, (i) => `\n\`\`\`mermaid\ngraph TD\n  A${i}[开始 ${i}] --> B${i}{判断}\n  B${i} --> C${i}[结束]\n\`\`\`\n`),
};

// Stand-in on the native channel: the save dialog answers from a queue and
// its time is noted (the render ends right before it opens).
const STUB = `
  const h = window.webkit.messageHandlers.nibrel;
  if (!window.__bench) {
    const real = h.postMessage.bind(h);
    const b = (window.__bench = { answers: [], dialogAt: 0, keep: [window.webkit.messageHandlers, h] });
    h.postMessage = (m) => {
      if (m.cmd === 'shell:dialog.save') {
        b.dialogAt = performance.now();
        return Promise.resolve({ ok: true, json: JSON.stringify(b.answers.length ? b.answers.shift() : null) });
      }
      return real(m);
    };
  }`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];



async function timeRender(app) {
  return app.asyncScript(
    `${STUB}
    const done = arguments[0];
    window.__bench.dialogAt = 0;
    const t0 = performance.now();
    window.__nibrel.emit('menu', 'export_html');
    const poll = () => (window.__bench.dialogAt ? done(window.__bench.dialogAt - t0) : setTimeout(poll, 1));
    poll();`,
  );
}

// The menu command to the status text `text`.
async function timeToStatus(app, id, text) {
  return app.asyncScript(
    `const [id, text, done] = arguments;
    const perf = document.getElementById('perf');
    const t0 = performance.now();
    const obs = new MutationObserver(() => {
      if (perf.textContent !== text) return;
      obs.disconnect();
      done(performance.now() - t0);
    });
    obs.observe(perf, { childList: true, characterData: true, subtree: true });
    window.__nibrel.emit('menu', id);`,
    id,
    text,
  );
}


async function main() {
  const desktop = await Desktop.start();
  let app;
  try {
    const docs = {};
    let n = 0;
    for (const [label, make] of Object.entries(CORPORA)) {
      const name = `doc${n++}.md`;
      docs[label] = { name, text: make() };
      desktop.write({ [name]: docs[label].text });
    }
    app = await launchAfterFirstStart(desktop);
    await sleep(2000);
    await app.script(readFileSync(join(ROOT, 'web/node_modules/marked/lib/marked.umd.js'), 'utf8') + '\nwindow.__plainMarked = globalThis.marked;');
    await app.script(pageParserScript());
    await app.script(STUB);

    const rows = [];
    for (const [label, { name, text }] of Object.entries(docs)) {
      await openDoc(app, desktop.path(name), name);
      const stock = [];
      const withStock = label === 'prose' || process.env.NIBREL_BENCH_STOCK === 'all';
      for (let i = 0; withStock && i < STOCK_RUNS; i++) stock.push(await timeParse(app, 'window.__plainMarked.parse'));
      if (process.env.NIBREL_BENCH_TRACE) console.error(label, 'stock', stock.map((x) => x.toFixed(1)).join(' '));
      const m = [];
      const r = [];
      const v = [];
      for (let i = 0; i <= RUNS; i++) {
        // Taking turns, so that a slow moment of the machine falls on each alike.
        const a = await timeParse(app, 'window.__pageMarkdown.markdownToHtml');
        const b = await timeRender(app);
        const c = await timeToStatus(app, 'toggle_reading', '阅读模式（Esc 退出）');
        await timeToStatus(app, 'toggle_reading', '');
        if (process.env.NIBREL_BENCH_TRACE) console.error(label, i, a.toFixed(1), b.toFixed(1), c.toFixed(1));
        if (i === 0) continue; // warm-up: loads KaTeX and mermaid
        m.push(a);
        r.push(b);
        v.push(c);
      }
      rows.push({ label, bytes: Buffer.byteLength(text), stock: median(stock), marked: median(m), render: median(r), reading: median(v) });
    }

    // A 1 MB PDF export of the prose.
    await openDoc(app, desktop.path(docs.prose.name), docs.prose.name);
    const pdf = [];
    for (let i = 0; i < 3; i++) {
      await app.script(`window.__bench.answers.push(arguments[0])`, desktop.path(`bench-${i}.pdf`));
      pdf.push(await timeToStatus(app, 'export_pdf', '已导出 PDF ✓'));
      await sleep(1600); // the container is emptied after its export
    }

    const f = (x) => x.toFixed(1);
    console.log(`machine: ${cpus().length} × ${cpus()[0].model}; median of ${RUNS} after one warm-up, ms\n`);
    console.log(`| document (${TARGET} bytes) | bytes | stock marked.parse (${STOCK_RUNS} run) | page parser | renderDocumentHtml | ratio to page parser | reading view on |`);
    console.log('|---|---|---|---|---|---|---|');
    for (const row of rows)
      console.log(
        `| ${row.label} | ${row.bytes} | ${row.stock === undefined ? '—' : f(row.stock)} | ${f(row.marked)} | ${f(row.render)} | ${(row.render / row.marked).toFixed(2)}x | ${f(row.reading)} |`,
      );
    console.log(`\nPDF export of the prose, menu command to "已导出 PDF ✓": median ${f(median(pdf))} ms (runs: ${pdf.map(f).join(', ')})`);
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

await main();
