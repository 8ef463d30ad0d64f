// The HTML export and the reading view of real documents in the real window,
// side by side in one run with the page's parser alone (core/markdown.js of
// the work tree, bundled from its source) and stock marked on the same text:
//   - the rich note (bench/lib/rich_corpus.mjs) of 1 MB and of 10 KB (a short note),
//     d3-shape's 90 KB README (from web/node_modules) and that README repeated
//     to 1 MB;
//   - "export": the menu command "export_html" to "已导出 HTML ✓" (the save
//     dialog answered by a stand-in on the native channel), with the longest
//     time between two frames meanwhile and a SHA-256 of the written file (the
//     same text before and after a change to the pipeline);
//   - "reading view": the menu command "toggle_reading" to its status text
//     (the first screen drawn), the time to the first frame drawn after it,
//     the time until the whole document is in (the view no longer busy) and
//     the longest time between two frames until then.
// Median of 3 after one warm-up (which loads KaTeX and mermaid); stock marked
// runs once, on the README only (it is quadratic in this engine).
//
//   node bench/rich_render_bench.mjs          (needs build/nibrel: ./dev build)
//   NIBREL_BENCH_DOCS=short,readme node bench/rich_render_bench.mjs   (some documents)
//   NIBREL_BENCH_BINARY=/path/to/nibrel node bench/rich_render_bench.mjs   (another build, e.g. one from before a change)
//
// Writes a Markdown table to standard output.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { Desktop, ROOT, launchAfterFirstStart, sleep } from '../tests/e2e/harness.mjs';
import { openDoc, pageParserScript, timeParse } from './lib/page_window.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';

const RUNS = Number(process.env.NIBREL_BENCH_RUNS || 3);
const README = readFileSync(join(ROOT, 'web/node_modules/d3-sankey/node_modules/d3-shape/README.md'), 'utf8');
const ALL = {
  rich: ['rich note, 1 MB', () => richNote(1_000_000)],
  rich100k: ['rich note, 100 KB', () => richNote(100_000)],
  short: ['rich note, 10 KB', () => richNote(10_000)],
  readme: ['README, 90 KB', () => README],
  readmes: ['README repeated to 1 MB', () => Array.from({ length: Math.ceil(1_000_000 / README.length) }, () => README).join('\n\n')],
};
const chosen = (process.env.NIBREL_BENCH_DOCS || Object.keys(ALL).join(',')).split(',');

// Stand-in on the native channel: the save dialog answers the next path.
const STUB = `
  const h = window.webkit.messageHandlers.nibrel;
  if (!window.__bench) {
    const real = h.postMessage.bind(h);
    const b = (window.__bench = { answers: [], keep: [window.webkit.messageHandlers, h] });
    h.postMessage = (m) => {
      if (m.cmd === 'shell:dialog.save') return Promise.resolve({ ok: true, json: JSON.stringify(b.answers.shift() ?? null) });
      return real(m);
    };
  }`;

// The menu command `id` to the status text `text`: its time, the longest gap
// between two frames meanwhile, and the time to the next frame after it.
// Answered through a page value that is polled: one request that waited for
// a long export would outlast the driver connection's timeout.
async function timed(app, id, text) {
  await app.script(
    `const [id, text] = arguments;
    window.__timed = null;
    const done = (r) => { window.__timed = r; };
    const perf = document.getElementById('perf');
    let last = performance.now();
    let longest = 0;
    let on = true;
    const tick = (now) => { longest = Math.max(longest, now - last); last = now; if (on) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    const t0 = performance.now();
    // The reading view is busy while the rest of a long document is still
    // coming in: "all" is the time until it is not, and "longest" covers it.
    const view = document.getElementById('reading-view');
    const obs = new MutationObserver(() => {
      if (perf.textContent !== text) return;
      obs.disconnect();
      const ms = performance.now() - t0;
      requestAnimationFrame(() => {
        const painted = performance.now() - t0;
        const idle = () => {
          if (view.hasAttribute('aria-busy')) return requestAnimationFrame(idle);
          on = false;
          done({ ms, longest: Math.max(longest, performance.now() - last), painted, all: performance.now() - t0 });
        };
        idle();
      });
    });
    obs.observe(perf, { childList: true, characterData: true, subtree: true });
    window.__nibrel.emit('menu', id);`,
    id,
    text,
  );
  return app.waitFor(() => app.script('return window.__timed'), { timeout: 1_800_000, interval: 200, what: `${id} done` });
}




const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write(Object.fromEntries(Object.entries(RICH_ASSETS).map(([k, v]) => [k, v])));
    const docs = [];
    for (const key of chosen) {
      const [label, make] = ALL[key];
      const text = make();
      desktop.write({ [`${key}.md`]: text });
      docs.push({ key, label, text });
    }
    app = await launchAfterFirstStart(desktop, { binary: process.env.NIBREL_BENCH_BINARY || undefined });
    // An export of the rich note takes minutes on a loaded machine.
    await app.request('POST', app.s('/timeouts'), { script: 900_000 });
    await sleep(2000);
    await app.script(readFileSync(join(ROOT, 'web/node_modules/marked/lib/marked.umd.js'), 'utf8') + '\nwindow.__plainMarked = globalThis.marked;');
    await app.script(pageParserScript());
    await app.script(STUB);

    const rows = [];
    for (const { key, label, text } of docs) {
      await openDoc(app, desktop.path(`${key}.md`), `${key}.md`, 1500);
      const stock = key === 'readme' ? await timeParse(app, 'window.__plainMarked.parse') : undefined;
      const parser = [];
      const exp = [];
      const view = [];
      const hashes = new Set();
      for (let i = 0; i <= RUNS; i++) {
        parser.push(await timeParse(app, 'window.__pageMarkdown.markdownToHtml'));
        const out = desktop.path(`${key}-${i}.html`);
        await app.script(`window.__bench.answers.push(arguments[0])`, out);
        exp.push(await timed(app, 'export_html', '已导出 HTML ✓'));
        hashes.add(createHash('sha256').update(readFileSync(out)).digest('hex').slice(0, 12));
        view.push(await timed(app, 'toggle_reading', '阅读模式（Esc 退出）'));
        await timed(app, 'toggle_reading', '');
        if (process.env.NIBREL_BENCH_TRACE) console.error(key, i, parser.at(-1), exp.at(-1), view.at(-1));
      }
      const warm = (xs) => xs.slice(1);
      const m = (xs, k) => median(warm(xs).map((x) => x[k]));
      rows.push({
        label,
        chars: text.length,
        stock,
        parser: median(warm(parser)),
        exportMs: m(exp, 'ms'),
        exportLongest: Math.max(...warm(exp).map((x) => x.longest)),
        viewMs: m(view, 'ms'),
        viewPainted: m(view, 'painted'),
        viewAll: m(view, 'all'),
        viewLongest: Math.max(...warm(view).map((x) => x.longest)),
        hashes: [...hashes].join(' '),
      });
    }
    const f = (x) => (x === undefined ? '—' : x.toFixed(0));
    console.log(`machine: ${cpus().length} × ${cpus()[0].model}, load ${loadavg()[0].toFixed(1)}; median of ${RUNS} after a warm-up, ms; "longest" is the longest time between two frames over the runs\n`);
    console.log('| document | characters | stock marked.parse | page parser | HTML export | its longest frame | reading view on | drawn | all in | its longest frame | exported file (SHA-256) |');
    console.log('|---|---|---|---|---|---|---|---|---|---|---|');
    for (const r of rows)
      console.log(
        `| ${r.label} | ${r.chars} | ${f(r.stock)} | ${f(r.parser)} | ${f(r.exportMs)} | ${f(r.exportLongest)} | ${f(r.viewMs)} | ${f(r.viewPainted)} | ${f(r.viewAll)} | ${f(r.viewLongest)} | ${r.hashes} |`,
      );
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

await main();
