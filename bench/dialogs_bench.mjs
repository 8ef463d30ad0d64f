// Two measurements in the real window, each side by side in one run:
//
// 1. The version dialog's line comparison: a snapshot of 20,000 lines against
//    an editor text of 20,000 lines that differs in 2,000 lines spread evenly
//    (40,000 lines, 4,000 lines to delete and add: both limits reached).
//    From the click on "与当前对比" to the end of the next frame (the diff,
//    its rows and their drawing), against the click on "内容" (the same text
//    shown as it is), and `lineDiff` alone in node on the same texts. Peak
//    memory: the web process's peak resident size (VmHWM, reset before each
//    click through /proc/PID/clear_refs) above its size before the click.
//
// 2. The folder search from the page on the search benchmark's corpus: from
//    the key-down of the last letter in #search to the end of the frame after
//    the hits are drawn (this includes the 250 ms pause; "after the pause"
//    takes it off), against the channel call `search_in_dir` from the page
//    alone, and against the native command alone as one process
//    (`nibrel_bench search ROOT QUERY - 500`, the page's limit).
//
//   ninja -C build nibrel_bench && node bench/dialogs_bench.mjs
//   CORPUS=/path/to/corpus RUNS=10 node bench/dialogs_bench.mjs
//   ONLY=search node bench/dialogs_bench.mjs      (the folder search alone)
//
// The corpus is bench/out/corpus (made by bench/lib/gen_markdown_corpus.py as
// bench/search_bench.sh makes it, 200 MB) unless CORPUS names another one.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Desktop, App, sleep } from '../tests/e2e/harness.mjs';
import { AFTER_FRAME, stats, webProcessBelow } from './page_bench.mjs';
import { lineDiff } from '../web/src/dialogs/version_model.js';

const here = dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.RUNS ?? 7);
const CORPUS = process.env.CORPUS ?? join(here, 'out', 'corpus');
const NIBREL_BENCH = join(here, '..', 'build', 'nibrel_bench');
const QUERIES = ['qzxjvw', '文档', 'markdown'];
const SEARCH_DELAY_MS = 250;

const fmt = (n) => (n >= 100 ? Math.round(n).toLocaleString('en-US') : n.toFixed(1));
const row = (cells) => `| ${cells.join(' | ')} |`;

// ---- texts of the diff ---------------------------------------------------------------

const LINES = 20_000;
const CHANGED = 2_000;
const oldLines = Array.from({ length: LINES }, (_, i) => `line ${i}: the text of a paragraph in the version kept on disk`);
const newLines = oldLines.map((l, i) => (i % (LINES / CHANGED) === 5 ? `${l} (edited)` : l));
const OLD = oldLines.join('\n');
const NEW = newLines.join('\n');

// ---- helpers in the page ---------------------------------------------------------------

const VIEW = `const view = document.querySelector('#editor .cm-content').cmTile.root.view;`;

// Clicks `css` and answers the time to the end of the frame after the element `watch` changed.
const CLICK_TO_FRAME = `
  ${AFTER_FRAME}
  const [css, watch, done] = arguments;
  const target = document.querySelector(watch);
  const obs = new MutationObserver(() => { obs.disconnect(); afterFrame(t0, done); });
  obs.observe(target, { childList: true, subtree: true, characterData: true, attributes: true });
  const t0 = performance.now();
  document.querySelector(css).click();`;

const status = (pid) => readFileSync(`/proc/${pid}/status`, 'utf8');
const kb = (text, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(text)[1]);

async function diffBench(desktop, app) {
  desktop.write({ 'big.md': OLD });
  const path = desktop.path('big.md');
  await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, path);
  await app.waitFor(() => app.script(`return document.getElementById('perf').textContent.startsWith('读盘')`), {
    what: 'the document',
    timeout: 60000,
  });
  await app.waitFor(async () => (await app.invoke('list_versions', { path })).value?.length === 1, { what: 'the snapshot' });
  await app.script(`${VIEW} view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] } })`, NEW);
  await app.script(`window.__nibrel.emit('menu', 'versions')`);
  await app.waitFor(() => app.isShown('#versions-overlay'), { what: 'the dialog' });
  await app.script(`document.querySelector('#vh-list .vh-row').click()`);
  await app.waitFor(async () => (await app.text('#vh-preview')).length > 1000, { what: 'the version' });
  const web = webProcessBelow(app.pid());

  const samples = { diff: [], content: [] };
  const peaks = { diff: [], content: [] };
  let stat = '';
  for (let i = 0; i < RUNS; i++) {
    for (const [mode, css, watch] of [
      ['diff', '#vh-mode-diff', '#vh-diff'],
      ['content', '#vh-mode-content', '#vh-preview'],
    ]) {
      await sleep(300);
      const rss = kb(status(web), 'VmRSS');
      writeFileSync(`/proc/${web}/clear_refs`, '5');
      samples[mode].push(await app.asyncScript(CLICK_TO_FRAME, css, mode === 'diff' ? '#vh-diff' : '#vh-preview'));
      await sleep(200);
      peaks[mode].push(kb(status(web), 'VmHWM') - rss);
      if (mode === 'diff') stat = await app.text('#vh-diff .vh-diff-stat');
    }
  }
  const rows = await app.script(`return document.getElementById('vh-diff').children.length`);

  // lineDiff alone, in node.
  const node = [];
  let heap = 0;
  for (let i = 0; i < RUNS; i++) {
    const before = process.memoryUsage();
    const t0 = performance.now();
    const d = lineDiff(OLD, NEW);
    node.push(performance.now() - t0);
    const after = process.memoryUsage();
    heap = Math.max(heap, (after.heapUsed + after.arrayBuffers - before.heapUsed - before.arrayBuffers) / 1024);
    if (!d) throw new Error('lineDiff gave null');
  }
  let traceInts = 0;
  for (let D = 0; D <= 2 * CHANGED; D++) traceInts += 2 * D + 3;

  const out = [];
  out.push(`### The line comparison: ${LINES.toLocaleString('en-US')} + ${LINES.toLocaleString('en-US')} lines, ${CHANGED.toLocaleString('en-US')} lines changed (4,000 edits)`);
  out.push('');
  out.push(`The diff view showed "${stat}" in ${rows.toLocaleString('en-US')} rows.`);
  out.push('');
  out.push(row(['what', 'median ms', 'best ms', 'p95 ms', 'peak memory above the start, MB (median)']));
  out.push(row(['---', '---:', '---:', '---:', '---:']));
  for (const [name, key] of [
    ['click on 与当前对比 to the drawn diff (window)', 'diff'],
    ['click on 内容 to the drawn text (window)', 'content'],
  ]) {
    const s = stats(samples[key]);
    out.push(row([name, fmt(s.median), fmt(s.best), fmt(s.p95), fmt(stats(peaks[key]).median / 1024)]));
  }
  const s = stats(node);
  out.push(row(['`lineDiff` alone (node)', fmt(s.median), fmt(s.best), fmt(s.p95), `${fmt(heap / 1024)} (heap and buffers after the call)`]));
  out.push('');
  out.push(`The trace of 4,001 passes holds ${traceInts.toLocaleString('en-US')} 32-bit integers (${fmt((traceInts * 4) / 1048576)} MB).`);
  await app.script(`document.getElementById('btn-versions-close').click()`);
  return out.join('\n');
}

// ---- folder search --------------------------------------------------------------------

// Installed before the keys: the time from the last key-down in #search to
// the end of the frame after the hits were drawn, left in window.__keyToHits.
const ARM_KEY_TO_HITS = `
  ${AFTER_FRAME}
  window.__keyToHits = null;
  const field = document.getElementById('search');
  const results = document.getElementById('results');
  let t0 = null;
  const onKey = () => { t0 = performance.now(); };
  field.addEventListener('keydown', onKey, true);
  const obs = new MutationObserver(() => {
    if (t0 === null || !/处匹配|没有匹配/.test(results.firstChild?.textContent ?? '')) return;
    obs.disconnect();
    field.removeEventListener('keydown', onKey, true);
    afterFrame(t0, (ms) => { window.__keyToHits = ms; });
  });
  obs.observe(results, { childList: true });`;

function nativeAlone(query) {
  const t0 = performance.now();
  execFileSync(NIBREL_BENCH, ['search', CORPUS, query, '-', '500'], { stdio: 'ignore' });
  return performance.now() - t0;
}

async function searchBench(desktop, app) {
  // The folder as the chooser would answer it.
  await app.script(`
    const folder = arguments[0];
    const handler = window.webkit.messageHandlers.nibrel;
    window.__patchedHandler = handler;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (msg) =>
      msg.cmd === 'shell:dialog.open' ? Promise.resolve({ ok: true, json: JSON.stringify(folder) }) : post(msg);`, CORPUS);
  await app.script(`window.__nibrel.emit('menu', 'open_folder')`);
  await app.waitFor(() => app.script(`return document.querySelectorAll('#tree .tree-row').length > 0`), { what: 'the tree' });

  const out = [];
  const files = readdirSync(CORPUS, { recursive: true }).length;
  out.push(`### Folder search on ${CORPUS.split('/').slice(-2).join('/')} (${files.toLocaleString('en-US')} entries), limit 500`);
  out.push('');
  out.push(row(['query', 'hits shown', 'key to drawn hits, median (best)', 'after the pause', 'channel call alone', 'native process alone']));
  out.push(row(['---', '---', '---:', '---:', '---:', '---:']));
  for (const query of QUERIES) {
    const page = [];
    const channel = [];
    const native = [];
    let shown = '';
    for (let i = 0; i < RUNS; i++) {
      // Another query first, so that every run draws afresh.
      await app.script(`const f = document.getElementById('search'); f.value = ''; f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
      await app.click('#search');
      await app.script(ARM_KEY_TO_HITS);
      desktop.xdotool('windowfocus', '--sync', app.windowId());
      desktop.xdotool('type', '--delay', '30', query);
      page.push(await app.waitFor(() => app.script('return window.__keyToHits'), { what: 'the hits', interval: 20 }));
      shown = await app.script(`return document.querySelector('#results .results-msg').textContent`);
      channel.push(
        await app.asyncScript(
          `const [root, query, done] = arguments; const t0 = performance.now();
          window.webkit.messageHandlers.nibrel.postMessage({ cmd: 'search_in_dir', args: { root, query, limit: 500 } })
            .then(() => done(performance.now() - t0));`,
          CORPUS,
          query,
        ),
      );
      native.push(nativeAlone(query));
    }
    const p = stats(page);
    const c = stats(channel);
    const n = stats(native);
    out.push(
      row([
        query,
        shown,
        `${fmt(p.median)} (${fmt(p.best)})`,
        fmt(p.median - SEARCH_DELAY_MS),
        `${fmt(c.median)} (${fmt(c.best)})`,
        `${fmt(n.median)} (${fmt(n.best)})`,
      ]),
    );
  }
  out.push('');
  out.push('Times in ms. "After the pause" is the median less the 250 ms the field waits after the last key.');
  return out.join('\n');
}

// ---- run ----------------------------------------------------------------------------------

if (!existsSync(NIBREL_BENCH)) throw new Error('build it first: ninja -C build nibrel_bench');
if (!existsSync(CORPUS)) execFileSync('python3', [join(here, 'lib', 'gen_markdown_corpus.py'), CORPUS, '200'], { stdio: 'inherit' });
const loadBefore = loadavg()[0].toFixed(1);
const desktop = await Desktop.start();
let app;
try {
  app = await App.launch(desktop);
  const diff = process.env.ONLY === 'search' ? '' : await diffBench(desktop, app);
  const search = await searchBench(desktop, app);
  console.log(`## ${cpus().length} cores, load average ${loadBefore} before, ${loadavg()[0].toFixed(1)} after; ${RUNS} runs each\n`);
  console.log(diff);
  console.log('');
  console.log(search);
} finally {
  if (app) await app.quit();
  await desktop.stop();
}
