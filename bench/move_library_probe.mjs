// What the editor library itself does on a cursor move with as many block
// widgets as the preview gives it: the rich note in the program (preview on
// and off) and in the bare editor, and in the bare editor again with one
// unchanging set of block widgets in the places and heights of the
// preview's (empty boxes, no code of the program: bare_editor/entry.js,
// bareBlocks). The moves are rich_bench.mjs's (a line down, then back up,
// from the middle), each part timed and counted in the page as in
// bench/lib/page_profile.mjs: the editor's comparison of the decoration
// sets, its height map (nodes walked whole on every update), the selection
// put into the page. What the bare editor with the widgets pays beyond the
// bare editor is the library's own work over that many widgets.
//
//   node bench/move_library_probe.mjs                  (needs build/nibrel: ./dev build)
//   SIZES=10000,2900000 TURNS=2 NIBREL=/path/to/nibrel node bench/move_library_probe.mjs
//   PROGRAM_ONLY=1 STYLE='css' node bench/move_library_probe.mjs   (the program's rows alone, a style sheet put in)
import { loadavg } from 'node:os';
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { DISPATCH_COST, PROGRAM_VIEW, SETTLE_AT, SET_PREVIEW, f2, mean } from './page_bench.mjs';
import { READ_TIMES, WRAP } from './lib/page_profile.mjs';
import { MIDDLE, onRichNote } from './lib/probe_windows.mjs';
import { sizeName } from './lib/rich_corpus.mjs';

const binary = process.env.NIBREL ?? BINARY;
const SIZES = (process.env.SIZES ?? '10000,100000,400000,2900000').split(',').map(Number);
const TURNS = Number(process.env.TURNS ?? 3);
const N = 60;

// In the page: the block widgets of the program's decoration sets, [from, to, height] each.
const BLOCKS = `
  const view = ${PROGRAM_VIEW};
  const out = [];
  for (const set of view.state.facet(view.constructor.decorations)) {
    if (typeof set === 'function') continue;
    for (let c = set.iter(); c.value; c.next()) if (c.value.block && c.from < c.to) out.push([c.from, c.to, Math.max(1, Math.round(view.lineBlockAt(c.from).height))]);
  }
  return out;`;

const PARTS = [
  ['editor: decoration sets compared (both steps)', 'the decoration sets compared (both steps)'],
  ['editor: viewport and heights: heightMap.applyChanges', 'the height map brought up to date (walked whole)'],
  ['editor: viewport and heights', 'viewport and heights, all of it (holds the heights\' comparison)'],
  ['editor: selection put into the page', 'selection put into the page (the engine\'s style and layout)'],
  ['editor: content redraw (decorations compared, DOM written)', 'content redraw (holds the content\'s comparison)'],
  ['view.update, all of it', 'view.update, all of it'],
];
const COUNTS = [
  ['compared', 'ranges in chunks the editor compares whatever changed'],
  ['heightNodes', 'nodes of the height map'],
  ['nodes', 'DOM nodes the editor wrote'],
];
const ALL_MODES = ['program, preview on', 'program, preview off', 'bare CM6', 'bare CM6 with the same block widgets'];
// PROGRAM_ONLY=1: the program's two rows alone; STYLE: a style sheet put into the program's page first.
const MODES = process.env.PROGRAM_ONLY === '1' ? ALL_MODES.slice(0, 2) : ALL_MODES;
const STYLE = process.env.STYLE ?? '';

async function run(win, view) {
  await win.script(WRAP(view));
  await win.asyncScript(SETTLE_AT(view, MIDDLE));
  await win.script(READ_TIMES);
  const times = await win.script(DISPATCH_COST(view, MIDDLE), 'moves', N);
  const { parts, counts } = await win.script(READ_TIMES);
  return { total: mean(times), parts: new Map(parts.map(([k, v]) => [k, v / N])), counts: Object.fromEntries(Object.entries(counts).map(([k, v]) => [k, v / N])) };
}

const load = [loadavg()[0]];
const out = [];
for (const bytes of SIZES) {
  await onRichNote(binary, bytes, async ({ app, bare }) => {
    if (STYLE) await app.script(`const st = document.createElement('style'); st.textContent = arguments[0]; document.head.append(st);`, STYLE);
    await app.script(SET_PREVIEW, true);
    await app.asyncScript(SETTLE_AT(PROGRAM_VIEW, MIDDLE));
    // The parser goes on over a big note after it is shown: the widgets are read once their number holds.
    let blocks = await app.script(BLOCKS);
    for (let same = 0; same < 3; ) {
      await sleep(1000);
      const now = await app.script(BLOCKS);
      same = now.length === blocks.length ? same + 1 : 0;
      blocks = now;
    }
    const r = Object.fromEntries(MODES.map((m) => [m, []]));
    let given = false;
    for (let turn = 0; turn < TURNS; turn++) {
      for (const mode of MODES) {
        if (mode.startsWith('program')) {
          await app.script(SET_PREVIEW, mode.endsWith('on'));
          r[mode].push(await run(app, PROGRAM_VIEW));
        } else {
          // The widgets stay once given: the bare rows without them come first in each turn.
          if (mode === 'bare CM6' && given) continue;
          if (mode.includes('widgets') && !given) {
            await bare.script('return window.bareBlocks(arguments[0])', blocks);
            given = true;
          }
          r[mode].push(await run(bare, 'window.bareView'));
        }
      }
    }
    const name = sizeName(bytes);
    out.push('', `${name} note, ${blocks.length} block widgets; mean ms per move (${N} moves a run; runs: ${MODES.map((m) => r[m].length).join(' / ')})`, '', `| part | ${MODES.join(' | ')} |`, `| --- |${MODES.map(() => ' ---: |').join('')}`);
    const cell = (runs, f) => runs.map(f).join(' / ');
    for (const [key, label] of PARTS) out.push(`| ${label} | ${MODES.map((m) => cell(r[m], (x) => f2(x.parts.get(key) ?? 0))).join(' | ')} |`);
    out.push(`| the whole move (dispatch to updated DOM) | ${MODES.map((m) => cell(r[m], (x) => f2(x.total))).join(' | ')} |`);
    for (const [key, label] of COUNTS) out.push(`| ${label} (count) | ${MODES.map((m) => cell(r[m], (x) => (x.counts[key] ?? 0).toFixed(0))).join(' | ')} |`);
  });
  load.push(loadavg()[0]);
}
console.log(`8 cores; load average ${load.map((l) => l.toFixed(1)).join(' → ')}; program ${binary}${STYLE ? `; style put in: ${STYLE}` : ''}`);
console.log(out.join('\n'));
