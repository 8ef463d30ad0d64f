// What showing the reading view costs before anything is in it: with the
// rich note open in the editor, the class `reading` put on #app and taken off
// again, the layout forced and timed each way, and beside it the editor's
// column alone hidden and shown again (display: none), skipped in place
// (content-visibility: hidden) and shown again, and the view laid over the
// column (position: absolute in #body) with the column only made invisible
// (visibility: hidden), on and off; median of 7 in one session per size.
//
//   node bench/reading_show_probe.mjs
//   BINARY=/tmp/m40/nibrel SIZES=10000,1000000 node bench/reading_show_probe.mjs
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { App, Desktop, ROOT, exitProgram } from '../tests/e2e/harness.mjs';
import { openDoc } from './lib/page_window.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';

const BINARY = process.env.BINARY || join(ROOT, 'build', 'nibrel');
const SIZES = (process.env.SIZES || '10000,1000000').split(',').map(Number);

const PROBE = `
  const app = document.getElementById('app');
  const col = document.getElementById('editor-col');
  const out = { 'reading on': [], 'reading off': [], 'editor column hidden': [], 'editor column shown': [], 'column skipped in place': [], 'column unskipped': [] };
  const timed = (key, change) => { const t = performance.now(); change(); document.body.offsetHeight; out[key].push(performance.now() - t); };
  for (let i = 0; i < 7; i++) {
    timed('reading on', () => app.classList.add('reading'));
    timed('reading off', () => app.classList.remove('reading'));
    timed('editor column hidden', () => (col.style.display = 'none'));
    timed('editor column shown', () => (col.style.display = ''));
    timed('column skipped in place', () => (col.style.contentVisibility = 'hidden'));
    timed('column unskipped', () => (col.style.contentVisibility = ''));
  }
  // The view laid over the column, which is only made invisible.
  const over = document.createElement('style');
  over.textContent = '#body { position: relative } #app.over #reading-view { display: block; position: absolute; inset: 0 0 0 var(--sidebar-w); overflow: auto } #app.over #editor-col { visibility: hidden }';
  document.head.append(over);
  document.body.offsetHeight;
  out['over on'] = []; out['over off'] = [];
  for (let i = 0; i < 7; i++) {
    timed('over on', () => app.classList.add('over'));
    timed('over off', () => app.classList.remove('over'));
  }
  over.remove();
  return Object.fromEntries(Object.entries(out).map(([k, v]) => [k, v.sort((a, b) => a - b)[3]]));`;

const loadBefore = loadavg()[0];
const rows = [];
for (const size of SIZES) {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write({ ...RICH_ASSETS, 'rich.md': richNote(size) });
    await exitProgram(await App.launch(desktop, { binary: BINARY }));
    app = await App.launch(desktop, { binary: BINARY });
    await openDoc(app, desktop.path('rich.md'), 'rich.md', 3000);
    rows.push([size, await app.script(PROBE)]);
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}
console.log(`${BINARY}; ${cpus().length} cores; load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; layout forced after each change, median of 7, ms\n`);
const keys = Object.keys(rows[0][1]);
console.log(`| rich note | ${keys.join(' | ')} |`);
console.log(`|---|${keys.map(() => '---:').join('|')}|`);
for (const [size, r] of rows) console.log(`| ${size / 1000} KB | ${keys.map((k) => r[k].toFixed(0)).join(' | ')} |`);
