// What each way of hiding the editor's column costs while the reading view
// lies over it (the 1 MB rich note, whose contents block holds 2,226
// entries): the reading view turned on and all drawn, then the column put
// back under it (class reading-over) and hidden and shown again each way,
// timed as the style alone (getComputedStyle), the layout after it, and the
// whole frame (from the change to the next frame's callback), each way back
// too. Then the contents block's entries alone hidden and shown, beside as
// many plain divs of the same text in the page (and in the column), and a
// copy of the block outside the editor. Median of N in one session.
//
//   node bench/reading_column_probe.mjs
//   BINARY=/tmp/m42/nibrel N=7 NOA11Y=1 node bench/reading_column_probe.mjs
//     (NOA11Y: the web process pointed at no accessibility bus)
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { App, Desktop, ROOT, exitProgram, sleep } from '../tests/e2e/harness.mjs';
import { openDoc } from './lib/page_window.mjs';
import { RICH_ASSETS, richNote } from './lib/rich_corpus.mjs';

const BINARY = process.env.BINARY || join(ROOT, 'build', 'nibrel');
const SIZE = Number(process.env.SIZE || 1_000_000);
const N = Number(process.env.N || 5);
const ENV = process.env.NOA11Y ? { WEBKIT_A11Y_BUS_ADDRESS: 'unix:path=/nonexistent-a11y-bus', AT_SPI_BUS_ADDRESS: 'unix:path=/nonexistent-a11y-bus' } : {};

const WAYS = `
  const app = document.getElementById('app');
  const col = document.getElementById('editor-col');
  const toc = () => document.querySelector('#editor .cm-md-toc');
  const raf = () => new Promise((r) => requestAnimationFrame(r));
  const med = (xs) => Math.round(xs.sort((a, b) => a - b)[xs.length >> 1]);
  const ways = {
    'nothing changed': [() => {}, () => {}],
    'display: none': [() => (col.style.display = 'none'), () => (col.style.display = '')],
    'content-visibility: hidden': [() => (col.style.contentVisibility = 'hidden'), () => (col.style.contentVisibility = '')],
    'visibility: hidden': [() => (col.style.visibility = 'hidden'), () => (col.style.visibility = '')],
    'inert': [() => (col.inert = true), () => (col.inert = false)],
    'aria-hidden': [() => col.setAttribute('aria-hidden', 'true'), () => col.removeAttribute('aria-hidden')],
    'the contents block alone display: none': [() => (toc().style.display = 'none'), () => (toc().style.display = '')],
  };
  const out = {};
  // The column back under the view, with every contents entry (a build that
  // takes them out before the column has them hidden now).
  for (const e of document.querySelectorAll('#editor .cm-md-toc-item')) e.hidden = false;
  toc().removeAttribute('style');
  app.classList.add('reading-over');
  document.body.offsetHeight;
  for (const [k, [on, off]] of Object.entries(ways)) {
    const r = { style: [], layout: [], frame: [], backStyle: [], backFrame: [] };
    for (let i = 0; i < ${N}; i++) {
      await raf(); await raf();
      let t = performance.now(); on(); getComputedStyle(col).display; r.style.push(performance.now() - t);
      t = performance.now(); document.body.offsetHeight; r.layout.push(performance.now() - t);
      await raf(); await raf();
      t = performance.now(); off(); getComputedStyle(col).display; r.backStyle.push(performance.now() - t);
      await raf(); await raf();
      t = performance.now(); on(); await raf(); r.frame.push(performance.now() - t);
      await raf(); await raf();
      t = performance.now(); off(); await raf(); r.backFrame.push(performance.now() - t);
    }
    out[k] = Object.fromEntries(Object.entries(r).map(([x, v]) => [x, med(v)]));
  }
  app.classList.remove('reading-over');
  return Object.entries(out);`;

const BOXES = `
  const med = (xs) => Math.round(xs.sort((a, b) => a - b)[xs.length >> 1]);
  const toc = document.querySelector('#editor .cm-md-toc');
  const items = [...toc.querySelectorAll('.cm-md-toc-item')];
  const copy = (cls, itemCls) => {
    const box = document.createElement('div');
    box.className = cls;
    for (const item of items) {
      const d = document.createElement('div');
      d.className = itemCls;
      if (itemCls) d.style.paddingLeft = item.style.paddingLeft;
      d.textContent = item.textContent;
      box.append(d);
    }
    box.style.cssText = 'position:fixed;top:0;left:0;width:300px;height:300px;overflow:hidden;z-index:99';
    return box;
  };
  const places = { 'the contents block': toc, 'plain divs in the body': copy('', ''), 'plain divs in the column': copy('', ''), 'a copy of the block in the body': copy('cm-md-toc', 'cm-md-toc-item') };
  document.body.append(places['plain divs in the body'], places['a copy of the block in the body']);
  document.getElementById('editor-col').append(places['plain divs in the column']);
  document.body.offsetHeight;
  const out = {};
  for (let i = 0; i < ${N}; i++)
    for (const [k, b] of Object.entries(places)) {
      const r = (out[k] ??= { hide: [], show: [] });
      let t = performance.now(); b.style.display = 'none'; document.body.offsetHeight; r.hide.push(performance.now() - t);
      t = performance.now(); b.style.display = ''; document.body.offsetHeight; r.show.push(performance.now() - t);
    }
  for (const b of Object.values(places)) if (b !== toc) b.remove();
  return Object.entries(out).map(([k, r]) => [k, med(r.hide), med(r.show)]);`;

const loadBefore = loadavg()[0];
const desktop = await Desktop.start();
let app;
let ways;
let boxes;
try {
  desktop.write({ ...RICH_ASSETS, 'rich.md': richNote(SIZE) });
  await exitProgram(await App.launch(desktop, { binary: BINARY, env: ENV }));
  app = await App.launch(desktop, { binary: BINARY, env: ENV });
  await app.request('POST', app.s('/timeouts'), { script: 600_000 });
  await openDoc(app, desktop.path('rich.md'), 'rich.md', 3000);
  const entries = await app.script(`return document.querySelectorAll('#editor .cm-md-toc-item').length`);
  boxes = await app.script(BOXES);
  await app.script(`window.__nibrel.emit('menu', 'toggle_reading')`);
  await app.waitFor(
    () => app.script(`return document.getElementById('app').classList.contains('reading') && !document.getElementById('reading-view').hasAttribute('aria-busy')`),
    { timeout: 120000, what: 'the reading view all drawn' },
  );
  await sleep(1500);
  ways = await app.asyncScript(`const done = arguments[arguments.length - 1]; (async () => { ${WAYS} })().then(done);`);
  console.log(`${BINARY}; ${cpus().length} cores; load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; ${entries} contents entries; median of ${N}, ms\n`);
} finally {
  if (app) await app.quit();
  await desktop.stop();
}
console.log('| the column under the view | on: style | layout | frame | back: style | frame |');
console.log('|---|---:|---:|---:|---:|---:|');
for (const [k, v] of ways) console.log(`| ${k} | ${v.style} | ${v.layout} | ${v.frame} | ${v.backStyle} | ${v.backFrame} |`);
console.log('\n| display: none, then shown again (layout forced after each) | hide | show |');
console.log('|---|---:|---:|');
for (const [k, h, s] of boxes) console.log(`| ${k} | ${h} | ${s} |`);
