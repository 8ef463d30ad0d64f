// KaTeX's font faces while moving through the math page (lib/math_page.md),
// in the real window of one build: which faces are loaded once the note is
// open, the frames of the 6 s after the open, and for each far jump (the
// cursor put at a line, the line scrolled to the top) its next 8 frame gaps,
// the formulas drawn and the faces first loaded by it. A face loads when a
// formula laid out first uses it, and one that finishes loading lays the
// whole page's style and layout out again.
//
//   node bench/math_fonts_probe.mjs                      (build/nibrel; needs ./dev build)
//   BIN=/path/to/nibrel LINES=1,40,100,441 ...           (another build; the lines jumped to)
//   AGAIN=1 ...        (the jumps once more: every face met already)
//   PRELOAD=1 ...      (every KaTeX face loaded from the page before the jumps)
//   FACES=1 ...        (each face not loaded yet loaded alone, at the top:
//                       its load and the style and layout it forces then)
//   FIRST_USE=1 ...    (every face loaded, then a hidden line in each laid
//                       out twice at the formulas' size: its first use and again)
//
// Writes lines of text to standard output.
import { resolve } from 'node:path';
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { PROGRAM_VIEW } from './page_bench.mjs';
import { runBench, withMathPage } from './lib/page_window.mjs';

const BIN = resolve(process.env.BIN ?? BINARY);
const LINES = (process.env.LINES ?? '1,40,100,441,1407,2600,3000').split(',').map(Number);
// In the page: KaTeX's faces, as "family-weight-style".
const FACES = `const faces = [...document.fonts].filter((f) => f.family.includes('KaTeX_'));
  const name = (f) => f.family.replace(/"/g, '') + '-' + f.weight + '-' + f.style;`;

// In the page: the frame gaps of the next 6 s, from now.
const RECORD_GAPS = `window.__gaps = [];
  let last = performance.now();
  const t0 = last;
  const step = () => { const t = performance.now(); window.__gaps.push(Math.round(t - last)); last = t; if (t - t0 < 6000) requestAnimationFrame(step); };
  requestAnimationFrame(step);`;

// In the page: each face not loaded yet loaded alone, a frame apart, with the layout forced before and after.
const EACH_FACE = `const done = arguments[0];
  const view = ${PROGRAM_VIEW};
  ${FACES}
  const force = () => { const t0 = performance.now(); void view.contentDOM.offsetHeight; return Math.round((performance.now() - t0) * 10) / 10; };
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  (async () => {
    const out = [];
    for (const f of faces.filter((f) => f.status === 'unloaded')) {
      await frame();
      const before = force();
      const t0 = performance.now();
      await f.load();
      const load = Math.round(performance.now() - t0);
      out.push(name(f) + ': load ' + load + ' ms, then forced layout ' + force() + ' ms (before it ' + before + ')');
    }
    done(out);
  })();`;

// In the page: a hidden line in each face (loaded by now) laid out, at the
// formulas' size, twice: the first use of the face at that size, and again.
const FIRST_USE = `const done = arguments[0];
  const view = ${PROGRAM_VIEW};
  ${FACES}
  Promise.all(faces.map((f) => f.load())).then(() => {
    const lay = (f) => {
      const line = document.createElement('div');
      line.className = 'cm-line';
      line.style.cssText = 'position: absolute; top: 0; visibility: hidden';
      const k = line.appendChild(document.createElement('span'));
      k.className = 'katex';
      k.style.cssText = 'font-family: ' + f.family + '; font-weight: ' + f.weight + '; font-style: ' + f.style;
      k.textContent = '([{|}])ABCxyz123';
      const t0 = performance.now();
      view.scrollDOM.append(line);
      void line.getBoundingClientRect();
      const ms = performance.now() - t0;
      line.remove();
      void view.scrollDOM.offsetHeight;
      return Math.round(ms * 10) / 10;
    };
    done(faces.map((f) => name(f) + ': ' + lay(f) + ' then ' + lay(f) + ' ms'));
  });`;

// In the page: every face loaded at once; answers the ms until all are.
const ALL_FACES = `const done = arguments[0];
  ${FACES}
  const t0 = performance.now();
  Promise.all(faces.map((f) => f.load())).then(() => done(Math.round(performance.now() - t0)), (e) => done(String(e)));`;

// In the page: the jump to line arguments[0]; answers the next 8 frame gaps and the formulas drawn.
const JUMP = `const [n, done] = arguments;
  const view = ${PROGRAM_VIEW};
  const line = view.state.doc.line(n);
  view.dispatch({ selection: { anchor: line.from }, effects: view.constructor.scrollIntoView(line.from, { y: 'start' }) });
  const gaps = [];
  let last = performance.now();
  const step = () => {
    const t = performance.now();
    gaps.push(Math.round(t - last));
    last = t;
    if (gaps.length < 8) requestAnimationFrame(step);
    else done({ gaps, formulas: view.contentDOM.querySelectorAll('.katex').length });
  };
  requestAnimationFrame(step);`;

// In the page: the faces loaded (or loading) since the last call.
const NEWLY_LOADED = `${FACES}
  const seen = (window.__seenFaces ??= new Set());
  return faces.filter((f) => f.status !== 'unloaded' && !seen.has(f)).map((f) => (seen.add(f), name(f) + ':' + f.status)).join(' ');`;

async function main() {
  await withMathPage(
    BIN,
    async (app) => {
      console.log('loaded once open:', await app.script(NEWLY_LOADED));
      console.log('the 6 s after the open:', JSON.stringify(await app.script('const g = window.__gaps; return { frames: g.length, over50: g.filter((x) => x > 50), longest: [...g].sort((a, b) => b - a).slice(0, 8) }')));
      if (process.env.FACES === '1') console.log((await app.asyncScript(EACH_FACE)).join('\n'));
      if (process.env.FIRST_USE === '1') console.log((await app.asyncScript(FIRST_USE)).join('\n'));
      if (process.env.PRELOAD === '1') {
        console.log('every face loaded at once in', await app.asyncScript(ALL_FACES), 'ms');
        await sleep(1000);
      }
      for (const n of [...LINES, ...(process.env.AGAIN === '1' ? LINES : [])]) {
        const r = await app.asyncScript(JUMP, n);
        await sleep(1500);
        console.log(`line ${n}: gaps ${r.gaps.join(' ')}, ${r.formulas} formulas; faces first loaded: ${(await app.script(NEWLY_LOADED)) || '–'}`);
      }
    },
    { settle: 8000, beforeOpen: RECORD_GAPS },
  );
}

runBench(main);
