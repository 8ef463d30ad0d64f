// The bench corpus exported to HTML by the real program, one file per
// document, to compare the exports of two builds byte for byte:
//   - the rich note (bench/lib/rich_corpus.mjs) of 10 KB and 100 KB, with what it
//     embeds;
//   - d3-shape's README (from web/node_modules);
//   - 40 documents of 8 KB from bench/lib/gen_markdown_corpus.py (headings, lists,
//     indented code, Chinese and English lines).
//
//   node bench/export_corpus.mjs OUT_DIR       (needs build/nibrel: ./dev build)
//   NIBREL_BENCH_BINARY=/path/to/nibrel node bench/export_corpus.mjs OUT_DIR   (another build)
//   cmp -s, or: (cd OUT_A && sha256sum *) | (cd OUT_B && sha256sum -c --quiet)
//
// Writes OUT_DIR/<document>.html and prints one line per document.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, copyFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { ROOT } from '../tests/e2e/harness.mjs';
import { openDoc, timedMenu, withRichNotes } from './lib/page_window.mjs';

const out = resolve(process.argv[2] ?? '');
if (!process.argv[2]) {
  console.error('usage: node bench/export_corpus.mjs OUT_DIR');
  process.exit(2);
}
mkdirSync(out, { recursive: true });

await withRichNotes([10_000, 100_000], async (desktop, app) => {
  const gen = desktop.path('gen');
  const made = spawnSync('python3', [join(ROOT, 'bench/lib/gen_markdown_corpus.py'), gen, '--files', '40', '8'], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(made.stderr);
  copyFileSync(join(ROOT, 'web/node_modules/d3-sankey/node_modules/d3-shape/README.md'), desktop.path('d3-shape-README.md'));
  const docs = [desktop.path('rich-10k.md'), desktop.path('rich-100k.md'), desktop.path('d3-shape-README.md')];
  for (const dir of readdirSync(gen).sort()) for (const f of readdirSync(join(gen, dir)).sort()) docs.push(join(gen, dir, f));
  for (const path of docs) {
    const name = relative(desktop.path(''), path).replaceAll('/', '_');
    const target = join(out, name.replace(/\.[^.]+$/, '') + '.html');
    await openDoc(app, path, path.split('/').pop(), 300);
    const r = await timedMenu(app, 'export_html', { save: [target] }, '已导出 HTML ✓');
    if (r.ms < 0) throw new Error(`${name}: ${r.status}`);
    console.log(`${name}\t${readFileSync(target).length} bytes`);
    await app.script('window.__nibrel.emit("menu", "close_tab")');
  }
});
