// The cost of the live preview in the real window, side by side in one run:
// the program with the preview on, the same window with the preview off (its
// slot emptied, which is the page as it was before the preview), and the
// bare CodeMirror 6 editor of the page benchmark (MiniBrowser):
//   - keystroke to the end of the next frame, typing at the end of the first
//     line;
//   - cursor move to the end of the next frame, Down then Up over the first
//     lines;
//   - the editor's own work per letter and per move, from dispatch to the
//     updated DOM without the frame (less open to the machine's load);
// p50 and p95 at an empty document, 100 KB, 1 MB and 2.9 MB (under the
// big-document limit, so the program keeps Markdown and the preview).
//
//   node bench/live_preview_bench.mjs          (needs build/nibrel: ./dev build)
//
// Writes the figures to standard output as Markdown tables.
import { writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { Desktop, sleep } from '../tests/e2e/harness.mjs';
import {
  KEY_DELAY_MS,
  buildBare,
  corpus,
  DISPATCH_COST,
  launchBoth,
  measureKeys,
  ms,
  openInBare,
  openInProgram,
  serve,
  stats,
  typeAndMeasure,
} from './page_bench.mjs';

const KEYS = 300; // per window, mode, size and kind
const TURNS = 6; // the modes take turns this many times
const SIZES = { empty: 0, '100k': 100_000, '1m': 1_000_000, '2.9m': 2_900_000 };
const MODES = ['on', 'off', 'bare'];

// Fills or empties the program's preview slot. The slot is the one
// compartment of the editor state that holds a list of three or more
// extensions (the theme's holds two at most, focus mode's one).
const SET_PREVIEW = `
  const view = document.querySelector('#editor .cm-content').cmTile.root.view;
  const on = arguments[0];
  if (!window.__previewSlot) {
    for (const [slot, content] of view.state.config.compartments)
      if (Array.isArray(content) && content.length >= 3) window.__previewSlot = { slot, content };
  }
  const { slot, content } = window.__previewSlot;
  view.dispatch({ effects: slot.reconfigure(on ? content : []) });
  return document.querySelectorAll('#editor [class*="cm-md-"]').length;`;

const PROGRAM_VIEW = `document.querySelector('#editor .cm-content').cmTile.root.view`;
const BARE_VIEW = 'window.bareView';

const moveKeys = (n) => {
  const half = Math.floor(n / 2);
  return [...Array(half).fill('Down'), ...Array(n - half).fill('Up')];
};

async function main() {
  const docs = {};
  for (const [name, bytes] of Object.entries(SIZES)) docs[name] = bytes ? corpus(bytes) : '';
  if (docs['2.9m'].length > 3_000_000) throw new Error('the 2.9 MB document must stay under the big-document limit');
  const loadBefore = loadavg()[0];

  const desktop = await Desktop.start();
  const bareDir = await buildBare();
  const server = await serve(bareDir, desktop.work);
  const base = `http://127.0.0.1:${server.address().port}`;
  const results = {};
  try {
    for (const [name, text] of Object.entries(docs)) writeFileSync(join(desktop.work, `doc-${name}.md`), text);
    const { app, bare } = await launchBoth(desktop, base);
    const front = (win) => {
      const wid = win.windowId();
      desktop.xdotool('windowraise', wid);
      desktop.xdotool('windowfocus', '--sync', wid);
    };
    // Puts the window in front with the cursor at the end of the first line.
    const place = (win) => {
      front(win);
      desktop.xdotool('key', 'ctrl+Home', 'End');
    };

    for (const name of Object.keys(SIZES)) {
      await openInProgram(app, desktop.path(`doc-${name}.md`));
      await app.click('#editor .cm-content');
      await openInBare(bare, `${base}/doc/doc-${name}.md`);
      await bare.click('.cm-content');
      await sleep(1500); // the background parse of the first screens
      const samples = { typing: { on: [], off: [], bare: [] }, moves: { on: [], off: [], bare: [] } };
      const cost = { typing: { on: [], off: [], bare: [] }, moves: { on: [], off: [], bare: [] } };
      for (let turn = 0; turn < TURNS; turn++) {
        console.error(`${name}: turn ${turn + 1} of ${TURNS}`);
        for (const mode of MODES) {
          const win = mode === 'bare' ? bare : app;
          if (mode !== 'bare') await app.script(SET_PREVIEW, mode === 'on');
          place(win);
          await sleep(200);
          samples.typing[mode].push(...(await typeAndMeasure(desktop, win, KEYS / TURNS)));
          place(win);
          desktop.xdotool('key', 'ctrl+Home');
          await sleep(200);
          samples.moves[mode].push(
            ...(await measureKeys(win, '^Arrow(Up|Down)$', () =>
              desktop.xdotool('key', '--delay', String(KEY_DELAY_MS), ...moveKeys(KEYS / TURNS)),
            )),
          );
          for (const kind of ['typing', 'moves'])
            cost[kind][mode].push(
              ...(await win.script(DISPATCH_COST(mode === 'bare' ? BARE_VIEW : PROGRAM_VIEW), kind, KEYS / TURNS)),
            );
        }
      }
      await app.script(SET_PREVIEW, true);
      results[name] = {};
      for (const kind of ['typing', 'moves']) {
        results[name][kind] = Object.fromEntries(MODES.map((m) => [m, stats(samples[kind][m])]));
        results[name][`${kind}Cost`] = Object.fromEntries(
          MODES.map((m) => [m, { ...stats(cost[kind][m]), mean: cost[kind][m].reduce((a, b) => a + b, 0) / cost[kind][m].length }]),
        );
      }
      await sleep(3500); // the recovery write of the typed text, before the next size
    }
    await app.quit();
    await bare.quit();
  } finally {
    server.close();
    await desktop.stop();
  }

  const lines = [];
  lines.push(`${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after`);
  for (const [kind, title] of [
    ['typing', `Keystroke to the end of the next frame (ms; ${KEYS} keys ${KEY_DELAY_MS} ms apart per window and mode, in ${TURNS} turns)`],
    ['moves', `Cursor move (Down, then Up) to the end of the next frame (ms; as above)`],
    ['typingCost', `The editor's own work per typed letter: dispatch to updated DOM, no frame (ms; ${KEYS} per window and mode)`],
    ['movesCost', `The editor's own work per cursor move: dispatch to updated DOM, no frame (ms; as above)`],
  ]) {
    const cost = kind.endsWith('Cost');
    lines.push('');
    lines.push(title);
    lines.push('');
    if (cost) {
      // The page's clock counts whole milliseconds: the means say more than the quantiles here.
      lines.push('| document | preview on mean | on p95 | preview off mean | off p95 | bare CM6 mean | bare p95 | on/off mean | on/bare mean |');
      lines.push('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
      for (const [name, r] of Object.entries(results)) {
        const { on, off, bare } = r[kind];
        const f = (v) => v.toFixed(2);
        lines.push(
          `| ${name} | ${f(on.mean)} | ${f(on.p95)} | ${f(off.mean)} | ${f(off.p95)} | ${f(bare.mean)} | ${f(bare.p95)} | ${(on.mean / off.mean).toFixed(2)} | ${(on.mean / bare.mean).toFixed(2)} |`,
        );
      }
      continue;
    }
    lines.push('| document | preview on p50 | on p95 | preview off p50 | off p95 | bare CM6 p50 | bare p95 | on/off p95 | on/bare p95 |');
    lines.push('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
    for (const [name, r] of Object.entries(results)) {
      const { on, off, bare } = r[kind];
      lines.push(
        `| ${name} | ${ms(on.p50)} | ${ms(on.p95)} | ${ms(off.p50)} | ${ms(off.p95)} | ${ms(bare.p50)} | ${ms(bare.p95)} | ${(on.p95 / off.p95).toFixed(2)} | ${(on.p95 / bare.p95).toFixed(2)} |`,
      );
    }
  }
  console.log(lines.join('\n'));
}

await main();
