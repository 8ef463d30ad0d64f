// One typed letter in the middle of the rich note, the editor's own work
// (dispatch to updated DOM), with the preview on, off (the preview slot
// emptied) and in the bare editor, taken in many short turns side by side, so
// that the spread between turns shows beside the means. Each turn types N
// letters into the same line from the same text in every mode (the letters
// are taken out again, untimed, after each mode's round), after a frame in
// which the editor has measured the view there; the order of the modes turns
// round from turn to turn. With SPLIT=1 every round is also split field by
// field, plugin by plugin and listener by listener (bench/lib/page_profile.mjs),
// and the parts are given as the median over the turns.
//
//   node bench/letter_turns_bench.mjs                      (needs build/nibrel)
//   SIZES=10000,100000 TURNS=8 N=40 SPLIT=1 node bench/letter_turns_bench.mjs
//   NIBREL=/path/to/nibrel node bench/letter_turns_bench.mjs   (another build)
//   PROGRAM_PREP='…' node bench/letter_turns_bench.mjs   (a script run in the program's page after each note is opened, for trials)
//   NOTE=refs SIZES=100000,400000 node bench/letter_turns_bench.mjs   (a note of paragraphs, each with
//                                 reference links, and their definitions: see refsNote)
//
// Writes the figures to standard output as Markdown tables.
import { writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { AFTER_FRAME, PROGRAM_VIEW, SET_PREVIEW, benchDesktop, f2, launchBoth, mean, openInBare, openInProgram } from './page_bench.mjs';
import { richNote, sizeName, writeRichAssets } from './lib/rich_corpus.mjs';
import { READ_TIMES, WRAP } from './lib/page_profile.mjs';

const binary = process.env.NIBREL ?? BINARY;
const SIZES = (process.env.SIZES ?? '10000,100000').split(',').map(Number);
const TURNS = Number(process.env.TURNS ?? 8);
const N = Number(process.env.N ?? 40);
const SPLIT = process.env.SPLIT === '1';
const MODES = ['on', 'off', 'bare'];
const NOTE = process.env.NOTE ?? 'rich';
const MIDDLE = `view.state.doc.toString().indexOf('This is', view.state.doc.length >> 1)`;

/**
 * About `bytes` of paragraphs of running text, each with reference links,
 * each followed by the definition of a label: a note that defines as many
 * labels as it has paragraphs.
 */
function refsNote(bytes) {
  const parts = [];
  for (let i = 0, size = 0; size < bytes; i++) {
    const part = `This is paragraph ${i} with a [reference][ref ${i % 50}], a [shortcut ref ${i}] and [x${i}] in brackets.\n\n[ref ${i}]: https://example.com/ref/${i}\n[shortcut ref ${i}]: https://example.com/s/${i} "Title ${i}"\n\n`;
    parts.push(part);
    size += part.length;
  }
  return parts.join('');
}
const noteOf = (bytes) => (NOTE === 'refs' ? refsNote(bytes) : richNote(bytes));

// In the page: `n` letters typed at the end of the line holding MIDDLE, each
// timed from dispatch to the updated DOM, after a frame with the cursor
// there; then the letters taken out again, and a frame. Resolves with the
// times and whether the editor's content held the focus.
const ROUND = (view) => `${AFTER_FRAME}
  const view = ${view};
  const [n, split, done] = arguments;
  const read = () => { ${READ_TIMES} };
  const start = view.state.doc.lineAt(${MIDDLE}).to;
  view.dispatch({ selection: { anchor: start }, scrollIntoView: true });
  // The engine's layout inside the editor's update: where the editor writes the page's selection.
  if (!window.__selectionTimed) {
    window.__selectionTimed = true;
    window.__selectionMs = 0;
    for (const method of ['collapse', 'extend', 'setBaseAndExtent', 'addRange']) {
      const f = Selection.prototype[method];
      Selection.prototype[method] = function (...args) { const t = performance.now(); try { return f.apply(this, args); } finally { window.__selectionMs += performance.now() - t; } };
    }
  }
  afterFrame(0, () => requestAnimationFrame(() => {
    const focused = document.activeElement === view.contentDOM;
    const times = [];
    const laidOut = [];
    const layout = [];
    if (split) read();
    for (let i = 0; i < n; i++) {
      window.__selectionMs = 0;
      const t0 = performance.now();
      const at = view.state.selection.main.head;
      view.dispatch({ changes: { from: at, insert: 'abcdefghij'[i % 10] }, selection: { anchor: at + 1 }, userEvent: 'input.type' });
      const t1 = performance.now();
      // The engine's layout of the letter, where the editor's writing of the selection did not bring it.
      void view.contentDOM.offsetHeight;
      const t2 = performance.now();
      times.push(t1 - t0);
      laidOut.push(t2 - t0);
      layout.push(t2 - t1 + window.__selectionMs);
    }
    const parts = split ? read() : null;
    view.dispatch({ changes: { from: start, to: start + n }, selection: { anchor: start } });
    afterFrame(0, () => done({ times, laidOut, layout, focused, parts }));
  }));`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function main() {
  const loadBefore = loadavg()[0];
  const { desktop, server } = await benchDesktop();
  const base = `http://127.0.0.1:${server.address().port}`;
  writeRichAssets(desktop.work);
  const lines = [];
  try {
    for (const bytes of SIZES) writeFileSync(join(desktop.work, `${NOTE}-${sizeName(bytes)}.md`), noteOf(bytes));
    const { app, bare } = await launchBoth(desktop, base, binary);
    for (const bytes of SIZES) {
      const name = sizeName(bytes);
      await openInProgram(app, desktop.path(`${NOTE}-${name}.md`));
      await app.click('#editor .cm-content');
      if (process.env.PROGRAM_PREP) await app.script(process.env.PROGRAM_PREP);
      await openInBare(bare, `${base}/doc/${NOTE}-${name}.md`);
      await bare.click('.cm-content');
      await sleep(2000);
      const turns = { on: [], off: [], bare: [] };
      const laid = { on: [], off: [], bare: [] };
      const engine = { on: [], off: [], bare: [] };
      const script = { on: [], off: [], bare: [] };
      const parts = { on: [], off: [], bare: [] };
      const counts = { on: [], off: [], bare: [] };
      let unfocused = 0;
      // One unmeasured round in each mode first.
      for (let turn = -1; turn < TURNS; turn++) {
        const order = MODES.map((_, i) => MODES[(i + Math.max(turn, 0)) % MODES.length]);
        for (const mode of order) {
          const win = mode === 'bare' ? bare : app;
          const view = mode === 'bare' ? 'window.bareView' : PROGRAM_VIEW;
          if (mode !== 'bare') await app.script(SET_PREVIEW, mode === 'on');
          if (SPLIT) await win.script(WRAP(view));
          const { times, laidOut, layout, focused, parts: read } = await win.asyncScript(ROUND(view), N, SPLIT);
          if (!focused) unfocused++;
          if (turn < 0) continue;
          turns[mode].push(mean(times));
          laid[mode].push(mean(laidOut));
          engine[mode].push(mean(layout));
          script[mode].push(mean(laidOut) - mean(layout));
          if (SPLIT) {
            parts[mode].push(new Map(read.parts.map(([k, v]) => [k, v / N])));
            counts[mode].push(read.counts);
          }
        }
        if (turn >= 0) console.error(`${name}: turn ${turn + 1} of ${TURNS}: ${MODES.map((m) => `${m} ${f2(turns[m].at(-1))} / ${f2(laid[m].at(-1))}`).join(', ')}`);
      }
      await app.script(SET_PREVIEW, true);
      const ratio = (a, b) => a.map((v, i) => v / b[i]);
      const cell = (xs) => `${f2(median(xs))} (${f2(Math.min(...xs))}–${f2(Math.max(...xs))})`;
      for (const [what, t] of [
        ['to the updated DOM (as rich_bench.mjs times it)', turns],
        ['to the updated DOM laid out (the layout read after each letter)', laid],
        ['to the updated DOM laid out: the script alone (the above less the next)', script],
        ["to the updated DOM laid out: the engine's style and layout (in the editor's writing of the selection, and the read after)", engine],
      ]) {
        lines.push('', `${name} ${NOTE} note: one typed letter, own work ${what} (mean ms of ${N} per turn; ${TURNS} turns${unfocused ? `; ${unfocused} rounds without the focus in the content` : ''})`, '');
        lines.push('| | preview on | preview off | bare CM6 | on/off | off/bare |', '| --- | ---: | ---: | ---: | ---: | ---: |');
        lines.push(`| median (least–most) | ${cell(t.on)} | ${cell(t.off)} | ${cell(t.bare)} | ${cell(ratio(t.on, t.off))} | ${cell(ratio(t.off, t.bare))} |`);
        lines.push(`| mean of the turns | ${f2(mean(t.on))} | ${f2(mean(t.off))} | ${f2(mean(t.bare))} | ${f2(mean(t.on) / mean(t.off))} | ${f2(mean(t.off) / mean(t.bare))} |`);
        lines.push(`| each turn | ${MODES.map((m) => t[m].map(f2).join(', ')).join(' | ')} | ${ratio(t.on, t.off).map(f2).join(', ')} | ${ratio(t.off, t.bare).map(f2).join(', ')} |`);
      }
      if (SPLIT) {
        const keys = new Set(MODES.flatMap((m) => parts[m].flatMap((p) => [...p.keys()])));
        const med = (m, k) => median(parts[m].map((p) => p.get(k) ?? 0));
        const rows = [...keys].map((k) => [k, ...MODES.map((m) => med(m, k))]).filter(([, ...v]) => v.some((x) => x >= 0.02));
        rows.sort((a, b) => Math.max(b[1], b[2]) - Math.max(a[1], a[2]));
        lines.push('', `Split of one letter, ${name} note (median over the turns of the mean ms; parts of 0.02 ms and more; the bare editor's parts are named by its own bundle)`, '');
        lines.push('| part | preview on | preview off | bare CM6 |', '| --- | ---: | ---: | ---: |');
        for (const [k, ...v] of rows) lines.push(`| ${k.replace(/\|/g, '/')} | ${v.map(f2).join(' | ')} |`);
        lines.push('', `Per letter, ${name} note: counts (mean over the turns)`, '', '| | preview on | preview off | bare CM6 |', '| --- | ---: | ---: | ---: |');
        for (const key of Object.keys(counts.on[0] ?? {})) lines.push(`| ${key} | ${MODES.map((m) => (mean(counts[m].map((c) => c[key])) / N).toFixed(2)).join(' | ')} |`);
      }
    }
  } finally {
    await desktop.stop();
    server.close();
  }
  console.log(`${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after; program ${binary}`);
  console.log(lines.join('\n'));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
