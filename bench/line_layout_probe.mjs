// The engine's layout of one line as a letter is added to it, in the program
// beside the bare editor, with the editor library out of the way (the middle
// line of the rich note, 10 KB; 200 letters appended to its last text, each
// followed by a read of the line's height). Kinds (KINDS, comma-separated):
//   - "in place": the line in the editor, the editor's DOM observer paused
//     (the text is put back after); "in place, editor contained", "…,
//     scroller contained", "…, content contained": the same with
//     `contain` on that box of the editor;
//   - "marks": a copy of the line as drawn in an absolutely placed box
//     beside the editor's content, carrying the content's classes (so the
//     same style rules apply): only the line itself is laid out; "plain":
//     the copy with its text alone.
//
//   node bench/line_layout_probe.mjs
//   NIBREL=/path/to/nibrel KINDS="in place,marks" node bench/line_layout_probe.mjs
import { loadavg } from 'node:os';
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { PROGRAM_VIEW, SET_PREVIEW, f2 } from './page_bench.mjs';
import { MIDDLE, onRichNote } from './lib/probe_windows.mjs';

const KINDS = (process.env.KINDS ?? 'in place,in place, editor contained,in place, scroller contained,in place, content contained,marks,plain').split(',').reduce((a, k) => (k.startsWith(' ') ? (a[a.length - 1] += ',' + k, a) : [...a, k]), []);
const binary = process.env.NIBREL ?? BINARY;

// In the page: the copy's layout per letter (ms, mean of the middle 80 %) for
// the kinds 'marks' (the line as drawn) and 'plain' (its text alone), and the
// line's length and mark count.
const LINE = (view) => `
  const view = ${view};
  const [kind, n] = arguments;
  const pos = ${MIDDLE};
  view.dispatch({ selection: { anchor: view.state.doc.lineAt(pos).to }, scrollIntoView: true });
  const at = view.domAtPos(pos + 1);
  let line = at.node === view.contentDOM ? at.node.childNodes[at.offset] : at.node;
  line = (line.nodeType === 3 ? line.parentElement : line).closest('.cm-line');
  if (kind === 'in place' || kind.startsWith('in place,')) {
    const css = { 'in place, editor contained': '#editor .cm-editor { contain: strict; }', 'in place, scroller contained': '#editor .cm-scroller, .cm-scroller { contain: strict; }', 'in place, content contained': '.cm-content { contain: layout style; }' }[kind];
    const st = document.createElement('style'); st.textContent = css ?? ''; document.head.append(st);
    let text = line.lastChild;
    while (text && text.nodeType !== 3) text = text.lastChild;
    const before = text.data;
    const times = [];
    view.observer.ignore(() => {
      document.body.offsetHeight;
      for (let i = 0; i < n; i++) {
        const t = performance.now();
        text.data += 'abcdefghij'[i % 10];
        line.offsetHeight;
        times.push(performance.now() - t);
      }
      text.data = before;
      document.body.offsetHeight;
    });
    st.remove();
    const s = times.sort((a, b) => a - b).slice(n / 10, n - n / 10);
    return { ms: s.reduce((a, b) => a + b, 0) / s.length, chars: line.textContent.length, elements: view.contentDOM.getElementsByTagName('*').length, font: getComputedStyle(line).fontFamily.slice(0, 40) };
  }
  const box = document.createElement('div');
  box.className = view.contentDOM.className;
  box.style.cssText = 'position: absolute; left: 0; top: 0; width: ' + view.contentDOM.getBoundingClientRect().width + 'px; visibility: hidden; min-height: 0;';
  const copy = line.cloneNode(true);
  if (kind === 'plain') copy.textContent = line.textContent;
  box.append(copy);
  view.scrollDOM.append(box);
  let text = copy.lastChild;
  while (text && text.nodeType !== 3) text = text.lastChild;
  if (!text) { text = document.createTextNode(''); copy.append(text); }
  box.offsetHeight;
  const times = [];
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    text.data += 'abcdefghij'[i % 10];
    copy.offsetHeight;
    times.push(performance.now() - t);
  }
  const info = { chars: copy.textContent.length, elements: copy.getElementsByTagName('*').length, font: getComputedStyle(copy).fontFamily.slice(0, 40) };
  box.remove();
  const s = times.sort((a, b) => a - b).slice(n / 10, n - n / 10);
  return { ms: s.reduce((a, b) => a + b, 0) / s.length, ...info };`;

async function main() {
  const loadBefore = loadavg()[0];
  const rows = [];
  await onRichNote(binary, 10_000, async ({ app, bare }) => {
    for (let turn = 0; turn < 3; turn++)
      for (const on of [true, false]) {
        await app.script(SET_PREVIEW, on);
        await sleep(300);
        for (const kind of KINDS) {
          rows.push([`program, preview ${on ? 'on' : 'off'}, ${kind}`, await app.script(LINE(PROGRAM_VIEW), kind, 200)]);
          rows.push([`bare, ${kind}`, await bare.script(LINE('window.bareView'), kind, 200)]);
        }
      }
  });
  console.log(`A letter added to the middle line of the 10k note (in place) or to a copy of it, then laid out (trimmed mean ms of 200; load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after)\n`);
  console.log('| | layout per letter | characters | elements | font |', '\n| --- | ---: | ---: | ---: | --- |');
  for (const [label, r] of rows) console.log(`| ${label} | ${f2(r.ms)} | ${r.chars} | ${r.elements} | ${r.font} |`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
