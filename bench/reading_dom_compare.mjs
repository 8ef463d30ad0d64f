// The reading view's HTML of three documents, two builds one after the other:
// the README repeated to 1 MB, the rich note of 300 KB and a note of 800
// footnotes and reference links defined at its end. Each is shown in the
// reading view until all of it is in and its first screen drawn; the
// article's HTML is printed as its length and a SHA-256 (the same for
// both builds when a change keeps what the view shows). The boxes that hold
// the article's pieces (div.rv-piece) are left out: the HTML is that of the
// blocks, as a build without them has it.
//
//   NIBREL_BENCH_OLD=/tmp/reading-old/nibrel node bench/reading_dom_compare.mjs   (needs build/nibrel)
//   DUMP=/tmp/dom …   also writes each HTML there, as 0-name.html (old) and 1-name.html
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, Desktop, ROOT, exitProgram, sleep } from '../tests/e2e/harness.mjs';
import { openDoc } from './lib/page_window.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';
const README = readFileSync(join(ROOT, 'web/node_modules/d3-sankey/node_modules/d3-shape/README.md'), 'utf8');
const N = 800;
const docs = {
  'readmes.md': Array.from({ length: 11 }, () => README).join('\n\n'),
  'rich.md': richNote(300_000),
  'notes.md': [...Array.from({ length: N }, (_, i) => `p ${i} [^n${i}] [r${i % 9}]\n`), ...Array.from({ length: N }, (_, i) => `[^n${i}]: note ${i} *e* \`c\` $x$\n`), ...Array.from({ length: 9 }, (_, i) => `[r${i}]: https://r.example/${i}\n`)].join('\n'),
};
const builds = [process.env.NIBREL_BENCH_OLD, join(ROOT, 'build', 'nibrel')].filter(Boolean);
for (const binary of builds) {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write({ ...RICH_ASSETS, ...docs });
    await exitProgram(await App.launch(desktop, { binary }));
    app = await App.launch(desktop, { binary });
    await app.request('POST', app.s('/timeouts'), { script: 600_000 });
    const out = [];
    for (const name of Object.keys(docs)) {
      await openDoc(app, desktop.path(name), name, 1000);
      await app.script(`window.__nibrel.emit('menu', 'toggle_reading')`);
      await app.waitFor(() => app.script(`const v = document.getElementById('reading-view'); return !!v.querySelector('article') && !v.hasAttribute('aria-busy') && document.getElementById('perf').textContent === '阅读模式（Esc 退出）'`), { timeout: 300000, what: 'in' });
      await sleep(3000);
      const html = await app.script(`const a = document.querySelector('#reading-view article').cloneNode(true);
        for (const box of a.querySelectorAll(':scope > .rv-piece')) box.replaceWith(...box.childNodes);
        return a.innerHTML`);
      if (process.env.DUMP) writeFileSync(join(process.env.DUMP, `${builds.indexOf(binary)}-${name}.html`), html);
      out.push(`${name} ${html.length} ${createHash('sha256').update(html).digest('hex').slice(0, 12)}`);
      await app.script(`window.__nibrel.emit('menu', 'toggle_reading')`);
      await sleep(1000);
    }
    console.log(binary, out.join(' | '));
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}
