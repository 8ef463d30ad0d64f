// What the benchmarks in the real window share: the program's parser bundled
// from its source into the page, a parse of the editor's text timed in the
// page, and a document opened as a second start hands it over.
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { buildSync } from '../../web/node_modules/esbuild/lib/main.js';
import { App, Desktop, ROOT, launchAfterFirstStart, sleep } from '../../tests/e2e/harness.mjs';
import { RICH_ASSETS, richNote, sizeName } from './rich_corpus.mjs';

// The editor's text, taken in the page (a 1 MB argument through the driver is
// slow), parsed by `parse` (an expression naming a function in the page).
export async function timeParse(app, parse) {
  return app.script(
    `const text = document.querySelector('#editor .cm-content').cmTile.root.view.state.doc.toString();
    const t0 = performance.now(); ${parse}(text); return performance.now() - t0;`,
  );
}

/** The program's parser (core/markdown.js), bundled as the program's build does, as `window.__pageMarkdown`. */
export function pageParserScript() {
  const out = buildSync({
    entryPoints: [join(ROOT, 'web/src/core/markdown.js')],
    bundle: true,
    format: 'iife',
    globalName: '__pageMarkdown',
    write: false,
    absWorkingDir: join(ROOT, 'web'),
  });
  return out.outputFiles[0].text + '\nwindow.__pageMarkdown = __pageMarkdown;';
}

/** Opens `path` and waits until its tab `name` is the active one. */
export async function openDoc(app, path, name, settle = 500) {
  await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, path);
  await app.waitFor(
    () => app.script(`return [...document.querySelectorAll('#tabbar .tab.active .tab-name')].some((t) => t.textContent === arguments[0])`, name),
    { what: `${name} open`, timeout: 60000 },
  );
  await sleep(settle);
}

/**
 * `body(app)` in a window of `binary` on a desktop of its own, past its first
 * start, with the math page (lib/math_page.md) open as math.md for `settle`
 * ms; the page script `beforeOpen` runs just before it is opened.
 */
export async function withMathPage(binary, body, { settle = 5000, beforeOpen = '' } = {}) {
  const desktop = await Desktop.start();
  try {
    desktop.write({ 'math.md': readFileSync(join(ROOT, 'bench/lib/math_page.md'), 'utf8') });
    await (await App.launch(desktop, { binary })).quit();
    const app = await App.launch(desktop, { binary });
    try {
      await sleep(1500);
      if (beforeOpen) await app.script(beforeOpen);
      await openDoc(app, desktop.path('math.md'), 'math.md', settle);
      return await body(app);
    } finally {
      await app.quit();
    }
  } finally {
    await desktop.stop();
  }
}

// Stand-in on the native channel: the open and save dialogs answer the next
// queued path (`window.__dialogAnswers.open` / `.save`), other commands go on.
const DIALOG_STUB = `
  const h = window.webkit.messageHandlers.nibrel;
  if (!window.__dialogAnswers) {
    const real = h.postMessage.bind(h);
    const a = (window.__dialogAnswers = { open: [], save: [], keep: [window.webkit.messageHandlers, h] });
    h.postMessage = (m) => {
      if (m.cmd === 'shell:dialog.open') return Promise.resolve({ ok: true, json: JSON.stringify(a.open.shift() ?? null) });
      if (m.cmd === 'shell:dialog.save') return Promise.resolve({ ok: true, json: JSON.stringify(a.save.shift() ?? null) });
      return real(m);
    };
  }`;

/** Puts the dialog stand-in on the page's native channel (timedMenu does it too). */
export const installDialogStub = (app) => app.script(DIALOG_STUB);

/**
 * Runs the menu command `id`, the dialogs answered with `answers` ({ open, save }
 * lists of paths), until the status begins with `done`: { ms, t0, longest } with the
 * longest time between two frames meanwhile (t0: the page's clock at the command);
 * ms is -1 when the status names a failure.
 */
export async function timedMenu(app, id, answers, done) {
  await installDialogStub(app);
  // The result is polled: a long command outlasts one request to the driver.
  await app.script(
    `const [id, answers, text] = arguments;
    for (const k of ['open', 'save']) window.__dialogAnswers[k].push(...(answers[k] ?? []));
    const perf = document.getElementById('perf');
    perf.textContent = '';
    window.__timedMenu = null;
    let last = performance.now();
    let longest = 0;
    let on = true;
    const tick = (now) => { longest = Math.max(longest, now - last); last = now; if (on) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    const t0 = performance.now();
    const obs = new MutationObserver(() => {
      const failed = perf.textContent.includes('失败');
      if (!perf.textContent.startsWith(text) && !failed) return;
      obs.disconnect();
      on = false;
      window.__timedMenu = { ms: failed ? -1 : performance.now() - t0, t0, longest: Math.max(longest, performance.now() - last), status: perf.textContent };
    });
    obs.observe(perf, { childList: true, characterData: true, subtree: true });
    window.__nibrel.emit('menu', id);`,
    id,
    answers,
    done,
  );
  await app.waitFor(() => app.script('return window.__timedMenu !== null'), { what: id, timeout: 1_800_000, interval: 250 });
  return app.script('return window.__timedMenu');
}

/**
 * A desktop holding the rich note of each size (`rich-<size>.md`, beside its
 * pictures and notes) and the program started on it (NIBREL_BENCH_BINARY: another
 * build); runs `body(desktop, app)` and then ends both.
 */
export async function withRichNotes(sizes, body) {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write({ ...RICH_ASSETS });
    for (const bytes of sizes) desktop.write({ [`rich-${sizeName(bytes)}.md`]: richNote(bytes) });
    app = await launchAfterFirstStart(desktop, { binary: process.env.NIBREL_BENCH_BINARY || undefined });
    await app.request('POST', app.s('/timeouts'), { script: 900_000 });
    await sleep(2000);
    return await body(desktop, app);
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

/**
 * Prints a run's Markdown table: a heading with the machine and its load
 * (`loadBefore` at the start, now at the end) and `note`, then `header`,
 * `align` (the separator row) and the rows.
 */
export function printRun(loadBefore, note, header, align, rows) {
  console.log(`## Run (${cpus().length} cores; load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; ${note})\n`);
  console.log(header);
  console.log(align);
  for (const r of rows) console.log(r);
}

/** Runs a bench's main function; a failure is printed and ends the process with 1. */
export function runBench(main) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
