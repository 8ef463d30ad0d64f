// One cursor move at a time in the rich note (the moves of rich_bench.mjs: a
// line down, then back up, from the middle of the note), with the preview on
// and off: for each move the line it reaches, whether the editor took its
// visible part as changed (every plugin that draws the visible part then
// builds again), the DOM nodes it wrote in its content and the time of the
// dispatch. Shows which moves cost what, not a mean.
//
//   node bench/move_detail.mjs                 (needs build/nibrel: ./dev build)
//   SIZE=2900000 NIBREL=/path/to/nibrel node bench/move_detail.mjs
//   SETTLE=0 node bench/move_detail.mjs       (the moves start before the editor measured the view there)
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, BINARY, Desktop, sleep } from '../tests/e2e/harness.mjs';
import { PROGRAM_VIEW, SETTLE_AT, SET_PREVIEW, openInProgram } from './page_bench.mjs';
import { richNote, sizeName, writeRichAssets } from './lib/rich_corpus.mjs';

const binary = process.env.NIBREL ?? BINARY;
const bytes = Number(process.env.SIZE ?? 10000);
const N = 60;
const MIDDLE = `view.state.doc.toString().indexOf('This is', view.state.doc.length >> 1)`;

const MOVES = `
  const view = ${PROGRAM_VIEW};
  const n = arguments[0];
  const start = view.state.doc.toString().indexOf('This is', view.state.doc.length >> 1);
  view.dispatch({ selection: { anchor: view.state.doc.lineAt(start).to }, scrollIntoView: true });
  const observer = new MutationObserver(() => {});
  observer.observe(view.contentDOM, { childList: true, subtree: true, attributes: true, characterData: true });
  let flags = [];
  const listen = (u) => flags.push(u.viewportChanged ? 'V' : '');
  window.__moveListen = listen;
  const rows = [];
  for (let i = 0; i < n; i++) {
    const line = view.state.doc.lineAt(view.state.selection.main.head);
    const down = Math.floor(i / (n / 2)) % 2 === 0;
    const next = down ? Math.min(view.state.doc.lines, line.number + 1) : Math.max(1, line.number - 1);
    const before = view.viewport;
    const ranges = view.visibleRanges.length;
    observer.takeRecords();
    const t0 = performance.now();
    view.dispatch({ selection: { anchor: view.state.doc.line(next).from }, scrollIntoView: true, userEvent: 'select' });
    const ms = performance.now() - t0;
    let nodes = 0;
    for (const r of observer.takeRecords()) nodes += r.type === 'childList' ? r.addedNodes.length + r.removedNodes.length : 1;
    const moved = before.from !== view.viewport.from || before.to !== view.viewport.to;
    rows.push([next, view.state.doc.line(next).text.slice(0, 30), moved ? 'viewport' : ranges !== view.visibleRanges.length ? 'ranges' : '', nodes, ms.toFixed(2)]);
  }
  observer.disconnect();
  return rows;`;

const desktop = await Desktop.start();
writeRichAssets(desktop.work);
try {
  const name = sizeName(bytes);
  writeFileSync(join(desktop.work, `rich-${name}.md`), richNote(bytes));
  const app = await App.launch(desktop, { binary });
  await openInProgram(app, desktop.path(`rich-${name}.md`));
  await app.click('#editor .cm-content');
  await sleep(2000);
  for (const mode of ['on', 'off']) {
    await app.script(SET_PREVIEW, mode === 'on');
    await sleep(500);
    if (process.env.SETTLE !== '0') await app.asyncScript(SETTLE_AT(PROGRAM_VIEW, MIDDLE));
    const rows = await app.script(MOVES, N);
    console.log(`\n${name}, preview ${mode}\n\n| line | text | visible part changed | DOM nodes written | ms |\n| ---: | --- | --- | ---: | ---: |`);
    for (const r of rows) console.log(`| ${r[0]} | ${String(r[1]).replace(/\|/g, '/')} | ${r[2]} | ${r[3]} | ${r[4]} |`);
  }
} finally {
  await desktop.stop();
}
