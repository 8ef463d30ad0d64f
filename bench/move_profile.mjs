// Where one cursor move's time goes in the program, on the rich note
// (bench/lib/rich_corpus.mjs): the moves of rich_bench.mjs (a line down, then
// back up, from the middle of the note), each state field's update, each
// view plugin's update, each update listener and the editor's own redraw of
// its content timed with performance.now() in the page, and the DOM nodes
// and decoration ranges the editor got anew (bench/lib/page_profile.mjs).
//
//   node bench/move_profile.mjs              (needs build/nibrel: ./dev build)
//   SIZES=100000,2900000 node bench/move_profile.mjs
//
// Writes a Markdown table per size: mean ms per move of every part that
// took 0.01 ms or more, named by the shape of its value.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, BINARY, Desktop, sleep } from '../tests/e2e/harness.mjs';
import { DISPATCH_COST, SETTLE_AT, openInProgram } from './page_bench.mjs';
import { richNote, sizeName, writeRichAssets } from './lib/rich_corpus.mjs';
import { READ_TIMES, WRAP } from './lib/page_profile.mjs';

const binary = process.env.NIBREL ?? BINARY;
const SIZES = (process.env.SIZES ?? '100000,1000000,2900000').split(',').map(Number);
const N = 60;
const TURNS = 3;
const VIEW = `document.querySelector('#editor .cm-content').cmTile.root.view`;
const MIDDLE = `view.state.doc.toString().indexOf('This is', view.state.doc.length >> 1)`;

async function main() {
  const desktop = await Desktop.start();
  writeRichAssets(desktop.work);
  const results = {};
  try {
    for (const bytes of SIZES) writeFileSync(join(desktop.work, `rich-${sizeName(bytes)}.md`), richNote(bytes));
    const app = await App.launch(desktop, { binary });
    for (const bytes of SIZES) {
      const name = sizeName(bytes);
      await openInProgram(app, desktop.path(`rich-${name}.md`));
      await app.click('#editor .cm-content');
      await sleep(2000);
      await app.script(WRAP(VIEW));
      await app.script(READ_TIMES);
      const totals = [];
      for (let turn = 0; turn < TURNS; turn++) {
        await app.asyncScript(SETTLE_AT(VIEW, MIDDLE));
        totals.push(...(await app.script(DISPATCH_COST(VIEW, MIDDLE), 'moves', N)));
      }
      const { parts, counts } = await app.script(READ_TIMES);
      const per = (v) => v / totals.length;
      results[name] = { total: per(totals.reduce((a, b) => a + b, 0)), parts: parts.map(([k, v]) => [k, per(v)]), counts: Object.fromEntries(Object.entries(counts).map(([k, v]) => [k, per(v)])) };
      console.error(`${name} done`);
    }
  } finally {
    await desktop.stop();
  }
  for (const [name, { total, parts, counts }] of Object.entries(results)) {
    const c = (k) => (counts[k] ?? 0).toFixed(1);
    console.log(`\n${name}: one move, the editor's own work ${total.toFixed(2)} ms (mean of ${N * TURNS}); per move ${c('nodes')} DOM nodes written, ${c('ranges')} decoration ranges handed anew, ${c('compared')} ranges in chunks the editor compares whatever changed, ${c('updates')} view updates, ${c('measures')} measures asked for\n`);
    console.log('| part | ms per move |\n| --- | ---: |');
    for (const [k, v] of parts.sort((a, b) => b[1] - a[1])) if (v >= 0.01) console.log(`| ${k.replace(/\|/g, '/')} | ${v.toFixed(2)} |`);
  }
}

await main();
