// Whether a style changes how the math page's formulas look: in the real
// window of this build, on four screens of the math page (lib/math_page.md),
// the box of every line and formula widget, relative to the editor's
// content, with no extra style and with each style of STYLES in turn; prints
// how many boxes moved or changed size, and one of them.
//
//   STYLES='{"layout": ".cm-editor .cm-math-inline { contain: layout }"}' node bench/formula_style_probe.mjs
//
// Writes lines of text to standard output.
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { PROGRAM_VIEW } from './page_bench.mjs';
import { runBench, withMathPage } from './lib/page_window.mjs';

const STYLES = JSON.parse(process.env.STYLES ?? '{}');
const SCREENS = [100, 441, 1407, 2600];

// In the page: the boxes (left, top, width, height) of every line and formula under the style arguments[0].
const BOXES = `let sheet = document.getElementById('probe-style');
  if (!sheet) { sheet = document.createElement('style'); sheet.id = 'probe-style'; document.head.append(sheet); }
  sheet.textContent = arguments[0];
  const c = document.querySelector('#editor .cm-content').getBoundingClientRect();
  return [...document.querySelectorAll('#editor .cm-math-inline, #editor .cm-math-block, #editor .cm-line')].map((e) => {
    const r = e.getBoundingClientRect();
    return [r.left - c.left, r.top - c.top, r.width, r.height].map((v) => Math.round(v * 100) / 100).join(',');
  });`;

async function main() {
  await withMathPage(BINARY, async (app) => {
    for (const line of SCREENS) {
      await app.script(`const view = ${PROGRAM_VIEW}; const l = view.state.doc.line(arguments[0]); view.dispatch({ effects: view.constructor.scrollIntoView(l.from, { y: 'start' }) });`, line);
      await sleep(2500);
      const plain = await app.script(BOXES, '');
      for (const [name, css] of Object.entries(STYLES)) {
        const styled = await app.script(BOXES, css);
        const moved = styled.map((b, i) => i).filter((i) => styled[i] !== plain[i]);
        const eg = moved.length ? `; e.g. ${plain[moved[0]]} -> ${styled[moved[0]]}` : '';
        console.log(`line ${line}: ${name}: ${plain.length} boxes, ${moved.length} moved or resized${eg}`);
      }
      await app.script(BOXES, '');
    }
  });
}

runBench(main);
