// Where one cursor move's time goes in the program, on the rich note
// (bench/lib/rich_corpus.mjs): the moves of rich_bench.mjs (a line down, then
// back up, from the middle of the note), each state field's update, each
// view plugin's update, each update listener and the editor's own redraw of
// its content timed with performance.now() in the page.
//
//   node bench/move_profile.mjs              (needs build/nibrel: ./dev build)
//   SIZES=100000,2900000 node bench/move_profile.mjs
//
// Writes a Markdown table per size: mean ms per move of every part that
// took 0.01 ms or more, named by the shape of its value.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, BINARY, Desktop, sleep } from '../tests/e2e/harness.mjs';
import { DISPATCH_COST, openInProgram } from './page_bench.mjs';
import { richNote, sizeName, writeRichAssets } from './lib/rich_corpus.mjs';

const binary = process.env.NIBREL ?? BINARY;
const SIZES = (process.env.SIZES ?? '100000,1000000,2900000').split(',').map(Number);
const N = 60;
const TURNS = 3;
const VIEW = `document.querySelector('#editor .cm-content').cmTile.root.view`;
const MIDDLE = `view.state.doc.toString().indexOf('This is', view.state.doc.length >> 1)`;

// Wraps every timed part once per configuration; the sums go to window.__parts.
const INSTRUMENT = `
  const view = ${VIEW};
  const parts = (window.__parts = new Map());
  const timed = (name, fn) => function (...args) {
    const t0 = performance.now();
    try { return fn.apply(this, args); } finally { parts.set(name, (parts.get(name) ?? 0) + performance.now() - t0); }
  };
  const shape = (v) => v === null || typeof v !== 'object' ? typeof v : (v.constructor?.name && v.constructor.name !== 'Object' ? v.constructor.name + ':' : '') + Object.keys(v).slice(0, 4).join(',');
  const { config } = view.state;
  if (!config.__timed) {
    config.__timed = true;
    config.dynamicSlots.forEach((slot, i) => {
      if (typeof slot.update !== 'function') return;
      const value = view.state.values[i];
      slot.update = timed('field ' + i + ' {' + shape(value) + '}', slot.update);
    });
  }
  view.plugins.forEach((p, i) => {
    if (!p.value || typeof p.value.update !== 'function' || p.value.__timed) return;
    p.value.__timed = true;
    // A plugin's decorations name it by their classes, where it has any.
    const classes = new Set();
    if (p.value.decorations?.iter) for (let c = p.value.decorations.iter(); c.value && classes.size < 3; c.next()) if (c.value.spec.class) classes.add(c.value.spec.class);
    p.value.update = timed('plugin ' + i + ' {' + shape(p.value) + '}' + (classes.size ? ' ' + [...classes].join(' ') : ''), p.value.update);
  });
  const listeners = view.state.facet(view.constructor.updateListener);
  listeners.forEach((fn, i) => {
    if (fn.__timed) return;
    const w = timed('listener ' + i + ' ' + String(fn).slice(0, 60).replace(/\\s+/g, ' '), fn);
    w.__timed = true;
    listeners[i] = w;
  });
  if (!view.docView.__timed) {
    view.docView.__timed = true;
    view.docView.update = timed('view: content redraw (decorations compared, DOM)', view.docView.update);
    view.viewState.update = timed('view: viewport and heights', view.viewState.update);
  }`;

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
      await app.script(INSTRUMENT);
      const totals = [];
      for (let turn = 0; turn < TURNS; turn++) totals.push(...(await app.script(DISPATCH_COST(VIEW, MIDDLE), 'moves', N)));
      const parts = await app.script(`return [...window.__parts]`);
      results[name] = { total: totals.reduce((a, b) => a + b, 0) / totals.length, parts: parts.map(([k, v]) => [k, v / totals.length]) };
      console.error(`${name} done`);
    }
  } finally {
    await desktop.stop();
  }
  for (const [name, { total, parts }] of Object.entries(results)) {
    console.log(`\n${name}: one move, the editor's own work ${total.toFixed(2)} ms (mean of ${N * TURNS})\n`);
    console.log('| part | ms per move |\n| --- | ---: |');
    for (const [k, v] of parts.sort((a, b) => b[1] - a[1])) if (v >= 0.01) console.log(`| ${k.replace(/\|/g, '/')} | ${v.toFixed(2)} |`);
  }
}

await main();
