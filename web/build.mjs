// Builds the page into ../dist: index.html, one main script with lazily
// loaded chunks, one style sheet, fonts and images.
import { build } from 'esbuild';
import { cpSync, mkdirSync, rmSync, existsSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, '..', 'dist');

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'assets'), { recursive: true });

await build({
  entryPoints: {
    app: join(here, 'src', 'main.js'),
    style: join(here, 'style.css'),
    // The version dialog's comparison runs in a worker of its own.
    diff_worker: join(here, 'src', 'dialogs', 'version_diff_worker.js'),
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
});

cpSync(join(here, 'index.html'), join(out, 'index.html'));
const pub = join(here, 'public');
if (existsSync(pub)) for (const f of readdirSync(pub)) cpSync(join(pub, f), join(out, f), { recursive: true });
