// Builds the page into ../dist: index.html, one main script with lazily
// loaded chunks, one style sheet, fonts and images.
import { build } from 'esbuild';
import { cpSync, mkdirSync, rmSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { laterHtml } from './build_plugins.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, '..', 'dist');

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'assets'), { recursive: true });

const result = await build({
  entryPoints: {
    app: join(here, 'src', 'main.js'),
    style: join(here, 'style.css'),
    // The version dialog's comparison runs in a worker of its own.
    diff_worker: join(here, 'src', 'dialogs', 'version_diff_worker.js'),
    // So do the Word export's building and the Word import's conversion.
    word_worker: join(here, 'src', 'export', 'word_worker.js'),
    // And the reading view's parse of the document.
    render_worker: join(here, 'src', 'export', 'render_worker.js'),
  },
  outdir: join(out, 'assets'),
  bundle: true,
  splitting: true,
  format: 'esm',
  target: 'safari16',
  minify: process.env.NIBREL_DEV !== '1',
  sourcemap: false,
  chunkNames: 'chunks/[name]-[hash]',
  assetNames: 'fonts/[name]-[hash]',
  loader: { '.woff2': 'file', '.woff': 'file', '.ttf': 'file', '.png': 'file', '.svg': 'file' },
  legalComments: 'none',
  logLevel: 'warning',
  metafile: true,
  plugins: [laterHtml],
});

// The chunks the main script imports, directly or through each other, are
// asked for with the page itself: the web view fetches them side by side
// instead of one import level after the other.
function startChunks(outputs) {
  const entry = Object.keys(outputs).find((k) => outputs[k].entryPoint?.endsWith('src/main.js'));
  const seen = new Set();
  const walk = (k) => {
    for (const i of outputs[k].imports) {
      if (i.kind !== 'import-statement' || seen.has(i.path)) continue;
      seen.add(i.path);
      walk(i.path);
    }
  };
  walk(entry);
  return [entry, ...seen].map((k) => '/' + k.slice(k.indexOf('assets/')));
}
const preloads = startChunks(result.metafile.outputs)
  .map((href) => `<link rel="modulepreload" href="${href}">`)
  .join('\n');
const page = readFileSync(join(here, 'index.html'), 'utf8');
writeFileSync(join(out, 'index.html'), page.replace('</head>', `${preloads}\n</head>`));
const pub = join(here, 'public');
if (existsSync(pub)) for (const f of readdirSync(pub)) cpSync(join(pub, f), join(out, f), { recursive: true });
