// How far the engine's style and layout of a move (or a letter) reaches:
// the program (preview on, off) and the bare editor side by side on the rich
// note, each window given one style sheet at a time (VARIANTS, below), all in
// one session, in turns. KIND says what is measured:
//   - "moves", "typing": rich_bench.mjs's moves or letters; the editor's
//     putting of the selection into the page split as page_bench.mjs's
//     SELECTION_SPLIT does (the style the update's DOM writes leave to the
//     engine, then the layout), beside the DOM nodes the editor wrote (a
//     MutationObserver on its content); means per move;
//   - "letter", "mark" (and "letter copy", "mark copy"): one line changed in
//     place with the editor's DOM observer paused, and the engine's style and
//     layout brought up to date after each step (a letter added and taken
//     off; a heading line swapped between its drawing with the cursor on it
//     and off it); "… copy": the same change to a copy of the line in a box of
//     its own over the content, the line's own work with nothing around it;
//   - "floor": a letter in a small contained box outside the editor, the
//     engine's least round of style and layout in each page;
//   - "geometry": see GEOMETRY below.
// The page's clock steps by 1 ms here: the in-place steps are timed in
// batches, the moves given as means. A style sheet that takes the time down
// takes the part it holds off.
//
//   node bench/move_layout_probe.mjs                      (needs build/nibrel: ./dev build)
//   KIND=letter VARIANTS="as is (on);the lines' width containment taken off (on);as is (bare)" node bench/move_layout_probe.mjs
//   KIND=geometry [WIDTH=150px] node bench/move_layout_probe.mjs   (does the lines' width containment move anything drawn?)
//   KIND=typing SIZE=100000 TURNS=3 NIBREL=/path/to/nibrel node bench/move_layout_probe.mjs
import { loadavg } from 'node:os';
import { BINARY } from '../tests/e2e/harness.mjs';
import { AFTER_FRAME, DISPATCH_COST, LINE_RULE_OUT, PROGRAM_VIEW, SELECTION_SPLIT, SET_PREVIEW, SETTLE_AT, f2 } from './page_bench.mjs';
import { MIDDLE, onRichNote } from './lib/probe_windows.mjs';
import { sizeName } from './lib/rich_corpus.mjs';

const binary = process.env.NIBREL ?? BINARY;
const SIZE = Number(process.env.SIZE ?? 10_000);
const TURNS = Number(process.env.TURNS ?? 3);
const KIND = process.env.KIND ?? 'moves';
const N = 60;

// [name, window ('on', 'off': the program with the preview on or off; 'bare'), style sheet].
// `PROGRAM_CSS` stands for every rule of the program's page, put into the bare editor's.
const ALL = [
  ['as is', 'on', ''],
  ['as is', 'off', ''],
  ['as is', 'bare', ''],
  ['the program\'s style sheets', 'bare', 'PROGRAM_CSS'],
  ['the lines\' width containment taken off', 'on', '#editor .cm-content > .cm-line { contain: none !important; }'],
  ['the lines\' width containment rule taken out', 'on', 'DROP_LINE_RULE'],
  ['the lines\' width containment rule taken out', 'off', 'DROP_LINE_RULE'],
  ['the lines\' width containment taken off', 'off', '#editor .cm-content > .cm-line { contain: none !important; }'],
  ['block widgets and the editor\'s gaps hidden', 'on', '#editor .cm-content > :not(.cm-line) { display: none !important; }'],
  ['block widgets contained (layout, style, paint)', 'on', '#editor .cm-content > :not(.cm-line) { contain: layout style paint; }'],
  ['block widgets content-visibility: auto', 'on', '#editor .cm-content > :not(.cm-line) { content-visibility: auto; }'],
  ['lines contained (layout, style)', 'on', '#editor .cm-content > .cm-line { contain: layout style; }'],
  ['content contained (layout, style)', 'on', '#editor .cm-content { contain: layout style; }'],
  ['content without its width limit and margins', 'on', '#editor .cm-content { max-width: none; margin: 0; }'],
  ['scroller a block, not a flex box', 'on', '#editor .cm-scroller { display: block !important; }'],
  ['editor a block, not a flex box', 'on', '#editor .cm-editor { display: block !important; }'],
  ['editor contained (strict)', 'on', '#editor .cm-editor { contain: strict; }'],
  ['monospace text', 'on', '#editor .cm-scroller, #editor .cm-content * { font-family: monospace !important; }'],
  ['the page outside the editor hidden', 'on', '#toolbar, #sidebar, #status, #editor-col > :not(#editor) { display: none !important; }'],
  ['scroller a block, not a flex box', 'off', '#editor .cm-scroller { display: block !important; }'],
  ['scroller a block, not a flex box', 'bare', '#editor .cm-scroller { display: block !important; }'],
  ['scroller a block, the content at least its narrowest', 'on', '#editor .cm-scroller { display: block !important; } #editor .cm-content { min-width: min-content; }'],
  ['scroller a block, the content at least its narrowest', 'off', '#editor .cm-scroller { display: block !important; } #editor .cm-content { min-width: min-content; }'],
  ['content with a flex basis of 0', 'on', '#editor .cm-content { flex-basis: 0; }'],
  ['content with a flex basis of 0 and no least width', 'on', '#editor .cm-content { flex-basis: 0; min-width: 0; }'],
  ['lines contained in their width (inline-size)', 'on', '#editor .cm-content > .cm-line { contain: inline-size; }'],
  ['lines contained in their width (inline-size)', 'off', '#editor .cm-content > .cm-line { contain: inline-size; }'],
  ['lines contained in their width (inline-size)', 'bare', '#editor .cm-content > .cm-line { contain: inline-size; }'],
  ['lines without a formula contained in their width', 'on', '#editor .cm-content > .cm-line:not(:has(.cm-math-inline)) { contain: inline-size; }'],
  ['every child of the content contained in its width', 'on', '#editor .cm-content > * { contain: inline-size; }'],
  ['display formulas hidden', 'on', '#editor .cm-content > :not(.cm-line):has(.katex) { display: none !important; }'],
  ['tables hidden', 'on', '#editor .cm-content > :not(.cm-line):has(table) { display: none !important; }'],
  ['diagrams hidden', 'on', '#editor .cm-content > :not(.cm-line):has(svg):not(:has(table, .katex)) { display: none !important; }'],
  ['the other block widgets and the editor\'s gaps hidden', 'on', '#editor .cm-content > :not(.cm-line):not(:has(table, .katex, svg)) { display: none !important; }'],
  ['embedded notes hidden', 'on', '#editor .cm-content > :not(.cm-line):has(.cm-transclude) { display: none !important; }'],
  ['embedded notes without their containment', 'on', '#editor .cm-transclude { contain: none !important; }'],
  ['embedded notes not clipped', 'on', '#editor .cm-transclude { overflow: visible !important; }'],
  ['the editor\'s gaps (the height of the lines not drawn) taken out', 'on', '#editor .cm-content > .cm-gap { display: none !important; }'],
  ['the editor\'s gaps (the height of the lines not drawn) taken out', 'off', '#editor .cm-content > .cm-gap { display: none !important; }'],
  ['the editor\'s gaps (the height of the lines not drawn) taken out', 'bare', '#editor .cm-content > .cm-gap { display: none !important; }'],
  ['the content 20,000 px taller below', 'on', '#editor .cm-content { padding-bottom: 20000px !important; }'],
  ['the scroller not scrolling', 'on', '#editor .cm-scroller { overflow: hidden !important; }'],
  ['pictures in the lines hidden', 'on', '#editor .cm-md-img { display: none !important; }'],
  ['formulas in the lines hidden', 'on', '#editor .cm-math-inline { display: none !important; }'],
  ['fold toggles taken out', 'on', '#editor .cm-fold-toggle { display: none !important; }'],
  ['formulas\' positioned parts static', 'on', '#editor .katex, #editor .katex * { position: static !important; }'],
  ['formula blocks not scrolling', 'on', '#editor .cm-math-block { overflow: visible !important; }'],
  ['tables not scrolling, not placed', 'on', '#editor .cm-md-table-scroll, #editor .cm-md-table-scroll * { overflow: visible !important; position: static !important; }'],
  ['no box in the content placed, clipped or see-through', 'on', '#editor .cm-content * { position: static !important; opacity: 1 !important; overflow: visible !important; }'],
];
const VARIANTS = process.env.VARIANTS ? ALL.filter(([name, win]) => process.env.VARIANTS.split(';').some((v) => v === name || v === `${name} (${win})`)) : ALL;

// In the page: the content's direct children by kind, and its elements.
const SHAPE = (view) => `
  const view = ${view};
  const kids = [...view.contentDOM.children];
  const lines = kids.filter((k) => k.classList.contains('cm-line')).length;
  // Boxes that get a layer of their own in the engine: placed, clipped or see-through.
  let layers = 0;
  for (const el of view.contentDOM.getElementsByTagName('*')) {
    const cs = getComputedStyle(el);
    if (cs.position !== 'static' || cs.opacity !== '1' || cs.overflowX !== 'visible' || cs.overflowY !== 'visible' || cs.transform !== 'none') layers++;
  }
  return { lines, blocks: kids.length - lines, elements: view.contentDOM.getElementsByTagName('*').length, layers };`;

// In the page: puts the style sheet in, in place of the last one.
const PUT_STYLE = `
  document.getElementById('probe-style')?.remove();
  const st = document.createElement('style'); st.id = 'probe-style'; st.textContent = arguments[0]; document.head.append(st);`;

const PROGRAM_RULES = `
  const out = [];
  for (const sheet of document.styleSheets) { try { for (const r of sheet.cssRules) out.push(r.cssText); } catch {} }
  return out.join('\\n');`;

// In the page: the moves (or letters), with the selection's placing split and the nodes written counted;
// per move the style and layout times are kept, and their median and tenth percentile given (the load
// stretches some moves a lot: the low ones are those not interrupted).
const RUN = (view) => `${SELECTION_SPLIT}
  const view = ${view};
  const [kind, n] = arguments;
  const split = (window.__split = []);
  splitSelectionPlacing(view, (s, l, r) => window.__split.push([s, l]));
  const observer = new MutationObserver(() => {});
  observer.observe(view.contentDOM, { childList: true, subtree: true, attributes: true, characterData: true });
  const times = (() => { ${DISPATCH_COST(view, MIDDLE, { restore: true }).replace('const [kind, n] = arguments;', '')} })();
  let nodes = 0;
  for (const r of observer.takeRecords()) nodes += r.type === 'childList' ? r.addedNodes.length + r.removedNodes.length : 1;
  observer.disconnect();
  return { times, style: split.map((x) => x[0]), layout: split.map((x) => x[1]), nodes: nodes / n };`;

// In the page: one line's change made and undone \`n\` times with the editor's DOM observer paused, the
// style and layout brought up to date after each step and timed. "letter": a letter appended to the middle
// line's last text and taken off again; "mark": the first heading line after the middle swapped between
// its drawing with the cursor on it (its marks shown) and off it (the program's preview only); "floor": a
// letter in a small box of its own outside the editor (\`contain: strict\`), the engine's least round of
// style and layout in the page.
const IN_PLACE = (view) => `
  const view = ${view};
  const [kind, n] = arguments;
  const lineEl = (pos) => { const at = view.domAtPos(pos + 1); let el = at.node === view.contentDOM ? at.node.childNodes[at.offset] : at.node; return (el.nodeType === 3 ? el.parentElement : el).closest('.cm-line'); };
  const doc = view.state.doc;
  // The page's clock has a step of 1 ms here: the steps are timed in batches of 20 pairs, the mean step of each batch kept.
  const times = [], style = [], layout = [];
  let st = 0, la = 0;
  const step = (f) => { const t0 = performance.now(); f(); getComputedStyle(view.contentDOM).color; const t1 = performance.now(); view.contentDOM.offsetHeight; st += t1 - t0; la += performance.now() - t1; };
  // "… copy": the same change made to a copy of the line in a box of its own, placed over the content with the
  // content's classes and width (so the same rules apply): the line's own style and layout, with nothing around it.
  const copyOf = (line) => {
    if (!kind.endsWith(' copy')) return line;
    const box = document.createElement('div');
    box.className = view.contentDOM.className;
    box.style.cssText = 'position: absolute; left: 0; top: 0; min-height: 0; padding: 0; visibility: hidden; width: ' + view.contentDOM.getBoundingClientRect().width + 'px;';
    const copy = line.cloneNode(true);
    box.append(copy);
    view.scrollDOM.append(box);
    window.__copyBox = box;
    return copy;
  };
  const batches = (pair) => {
    for (let b = 0; b < n / 20; b++) {
      st = la = 0;
      const t = performance.now();
      for (let i = 0; i < 20; i++) pair();
      times.push((performance.now() - t) / 40);
      style.push(st / 40);
      layout.push(la / 40);
    }
  };
  if (kind === 'floor') {
    const box = document.createElement('div');
    box.style.cssText = 'position: absolute; left: 0; top: 0; width: 100px; height: 20px; contain: strict; overflow: hidden;';
    box.textContent = 'abc';
    document.body.append(box);
    const text = box.firstChild;
    batches(() => { step(() => { text.data = 'abcd'; }); step(() => { text.data = 'abc'; }); });
    box.remove();
    return { times, style, layout };
  }
  if (kind.startsWith('letter')) {
    const pos = ${MIDDLE};
    view.dispatch({ selection: { anchor: doc.lineAt(pos).to }, scrollIntoView: true });
    const line = copyOf(lineEl(pos));
    let text = line.lastChild; while (text && text.nodeType !== 3) text = text.lastChild;
    const before = text.data;
    view.observer.ignore(() => batches(() => { step(() => { text.data = before + 'x'; }); step(() => { text.data = before; }); }));
    window.__copyBox?.remove();
    return { times, style, layout };
  }
  const mid = ${MIDDLE};
  let h = doc.lineAt(mid).number;
  while (h < doc.lines && !/^#{1,6} /.test(doc.line(h).text)) h++;
  const heading = doc.line(h);
  view.dispatch({ selection: { anchor: heading.to }, scrollIntoView: true });
  view.measure?.();
  const shown = lineEl(heading.from).cloneNode(true);
  view.dispatch({ selection: { anchor: doc.line(h + 1).from } });
  const hidden = lineEl(heading.from).cloneNode(true);
  const line = copyOf(lineEl(heading.from));
  view.observer.ignore(() => batches(() => {
    step(() => { line.className = shown.className; line.replaceChildren(...shown.cloneNode(true).childNodes); });
    step(() => { line.className = hidden.className; line.replaceChildren(...hidden.cloneNode(true).childNodes); });
  }));
  window.__copyBox?.remove();
  return { times, style, layout, text: heading.text.slice(0, 40) };`;

// KIND=geometry: the program's page with the preview on and off, scrolled to eleven places through the note;
// at each, the place and size of every element in the editor's content (and the content's scroll width)
// read with the lines' width containment (the page's own rule) and with it taken off (CSS_OFF: another
// style sheet in its place), and compared. WIDTH narrows the editor to it, so that formulas and pictures
// are wider than the lines.
const GEOMETRY = `${AFTER_FRAME}
  const [cssOff, width, resolve] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
  const narrow = document.createElement('style'); narrow.textContent = width ? '#editor .cm-editor { width: ' + width + ' !important; }' : '';
  document.head.append(narrow);
  const off = document.createElement('style'); off.textContent = cssOff;
  const read = () => {
    const c = view.contentDOM.getBoundingClientRect();
    const out = [view.scrollDOM.scrollWidth, view.contentDOM.offsetWidth];
    for (const el of view.contentDOM.getElementsByTagName('*')) {
      const r = el.getBoundingClientRect();
      out.push([el.className, Math.round((r.left - c.left) * 100) / 100, Math.round((r.top - c.top) * 100) / 100, Math.round(r.width * 100) / 100, Math.round(r.height * 100) / 100].join(' '));
    }
    return out;
  };
  const places = [...Array(11).keys()].map((i) => Math.floor((view.state.doc.length - 1) * i / 10));
  let compared = 0, differ = 0, first = '';
  const next = (k) => {
    if (k === places.length) { narrow.remove(); return resolve({ compared, differ, first }); }
    view.dispatch({ effects: view.constructor.scrollIntoView(places[k], { y: 'start' }) });
    afterFrame(performance.now(), () => requestAnimationFrame(() => {
      const withRule = read();
      document.head.append(off);
      const without = read();
      off.remove();
      view.contentDOM.offsetHeight;
      compared += withRule.length;
      withRule.forEach((x, i) => { if (x !== without[i]) { differ++; first ||= places[k] + ': ' + x + ' / ' + without[i]; } });
      if (withRule.length !== without.length) differ++;
      next(k + 1);
    }));
  };
  next(0);`;

if (KIND === 'geometry') {
  const CSS_OFF = process.env.CSS_OFF ?? '#editor .cm-content > .cm-line { contain: none !important; }';
  const out = [];
  await onRichNote(binary, SIZE, async ({ app }) => {
    for (const on of [true, false]) {
      await app.script(SET_PREVIEW, on);
      await app.asyncScript(SETTLE_AT(PROGRAM_VIEW, MIDDLE));
      const r = await app.asyncScript(`const view = ${PROGRAM_VIEW};\n${GEOMETRY}`, CSS_OFF, process.env.WIDTH ?? '');
      out.push(`preview ${on ? 'on' : 'off'}${process.env.WIDTH ? `, editor ${process.env.WIDTH} wide` : ''}: ${r.compared} boxes compared at 11 places, ${r.differ} differ${r.first ? ` (first: ${r.first})` : ''}`);
    }
  });
  console.log(`${sizeName(SIZE)} rich note; the lines' width containment on and off; program ${binary}\n${out.join('\n')}`);
  process.exit(0);
}

const inPlace = ['letter', 'mark', 'floor', 'letter copy', 'mark copy'].includes(KIND);
const load = [loadavg()[0]];
const rows = new Map(VARIANTS.map((v) => [v, []]));
const shapes = new Map();
await onRichNote(binary, SIZE, async ({ app, bare }) => {
  const programCss = await app.script(PROGRAM_RULES);
  for (let turn = 0; turn < TURNS; turn++) {
    for (const v of VARIANTS) {
      const [, mode, css] = v;
      const win = mode === 'bare' ? bare : app;
      const view = mode === 'bare' ? 'window.bareView' : PROGRAM_VIEW;
      if (mode !== 'bare') await app.script(SET_PREVIEW, mode === 'on');
      // "DROP_LINE_RULE": the page's own rule for the lines' width containment taken out of its sheet instead.
      if (mode !== 'bare') await app.script(LINE_RULE_OUT, css === 'DROP_LINE_RULE');
      await win.script(PUT_STYLE, css === 'PROGRAM_CSS' ? programCss : css === 'DROP_LINE_RULE' ? '' : css);
      await win.asyncScript(SETTLE_AT(view, MIDDLE));
      await win.asyncScript(SETTLE_AT(view, MIDDLE));
      shapes.set(v, await win.script(SHAPE(view)));
      rows.get(v).push(await win.script((inPlace ? IN_PLACE : RUN)(view), KIND, inPlace ? 200 : N));
      await win.script(PUT_STYLE, '');
    }
  }
});
load.push(loadavg()[0]);

const q = (xs, at) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(at * s.length))]; };
// The page's clock steps by 1 ms: a move's parts are given as means over the run, an in-place step as the
// median (least) of its batches' means; the runs one after the other.
const m = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const cell = (runs, key) => runs.map((r) => (inPlace ? `${f2(q(r[key], 0.5))} (${f2(q(r[key], 0))})` : f2(m(r[key])))).join(' / ');
console.log(`${sizeName(SIZE)} rich note, ${KIND}${inPlace ? ' (in place: 200 changes and 200 undoings a run in batches of 20 pairs, the engine\'s style and layout after each)' : `, ${N} a run`}, ${TURNS} turns; ms per step, one run after the other; 8 cores, load ${load.map((l) => l.toFixed(1)).join(' → ')}; program ${binary}\n`);
if (inPlace) {
  console.log('| window | style sheet given | style and layout of one step | of it style (the steps\' sum) | of it layout | lines / block widgets / elements / boxes with a layer in the content |', '\n| --- | --- | --- | --- | --- | --- |');
  for (const [v, runs] of rows) {
    const s = shapes.get(v);
    console.log(`| ${v[1]} | ${v[0]} | ${cell(runs, 'times')} | ${cell(runs, 'style')} | ${cell(runs, 'layout')} | ${s.lines} / ${s.blocks} / ${s.elements} / ${s.layers} |`);
  }
} else {
  console.log('| window | style sheet given | style | layout | whole update | nodes written | lines / block widgets / elements / boxes with a layer in the content |');
  console.log('| --- | --- | --- | --- | --- | ---: | --- |');
  for (const [v, runs] of rows) {
    const s = shapes.get(v);
    console.log(`| ${v[1]} | ${v[0]} | ${cell(runs, 'style')} | ${cell(runs, 'layout')} | ${cell(runs, 'times')} | ${(runs.reduce((a, r) => a + r.nodes, 0) / runs.length).toFixed(1)} | ${s.lines} / ${s.blocks} / ${s.elements} / ${s.layers} |`);
  }
}
