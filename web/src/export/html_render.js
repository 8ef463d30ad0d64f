// The active document as one self-contained HTML fragment, for the reading
// view, the HTML export and the PDF export. Formulas come from the one math
// renderer (core/math_renderer.js), diagrams from the one diagram renderer
// (core/diagram_renderer.js);
// this module itself is loaded on first use too (core/lazy_modules.js).
import { readTextFile } from '../core/commands.js';
import { diagramTheme, drawDiagram, drawPageDiagram } from '../core/diagram_renderer.js';
import { afterNextFrame } from '../core/dom.js';
import { cleanFragment } from '../core/html_cleaner.js';
import { loadMathTypesetter, typesetToString } from '../core/math_renderer.js';
import { activeDocFolder, currentPath } from '../core/state.js';
import { editorView } from '../editor/view.js';
import {
  codeHtml,
  expandEmbeds,
  exportBaseName as baseNameOf,
  localImageSources,
  replaceImageSources,
  withoutFrontmatter,
} from './render_model.js';
import { breather, laterKey, renderPieces } from './render_pieces_model.js';
import { readLocalImage } from './export_files.js';
import { workerClient } from '../core/worker_calls.js';

/** The base name every export offers in its save dialog. */
export function exportBaseName() {
  return baseNameOf(currentPath());
}

// ---- the pipeline ------------------------------------------------------------

const readText = (path) => readTextFile({ path });

// The diagrams' theme on a white page.
const LIGHT_PAGE_THEME = 'default';

// Each image source is read once per rendering, all of a piece's at the
// same time; a source that reads in none of its spellings stays.
async function embedImages(html, dir, reads) {
  const sources = localImageSources(html);
  for (const src of sources) if (!reads.has(src)) reads.set(src, readLocalImage(src, dir));
  const read = await Promise.all(sources.map((src) => reads.get(src)));
  const urls = new Map();
  sources.forEach((src, i) => read[i] !== null && urls.set(src, read[i]));
  return replaceImageSources(html, urls);
}

// A rendering gives the page back after this much work at a stretch.
// The reading view's parse, off the page's thread (export/render_worker.js),
// started on the first reading view.
const callRenderWorker = workerClient('/assets/render_worker.js');

// Pieces parsed in the worker go into the page a few milliseconds' worth a
// frame: each frame then also lays out only what came in since the one
// before, on top of the walk over the whole view that any change costs.
const PAGE_SLICE_MS = 8;

/**
 * The active document rendered piece by piece (see `renderPieces`): each
 * `onPiece({ html, diagrams })` gets a run of whole blocks, and the page
 * gets to draw between pieces and wherever the work has held it for a
 * while. With `drawDiagrams` false a diagram is not drawn here:
 * `diagrams[k]` is then its source, {code}, for `drawDiagramSlot`.
 * `current()` false stops the rendering where it is. `forPage`: the pieces
 * go into the page through `appendCleaned`, their diagrams drawn as cleaned
 * fragments and their formulas in slots (each cleaned once). `mathLater`:
 * no formula is typeset here; `maths[k]` is formula k's TeX for
 * `typesetMathSlot`, which `appendCleaned` leaves to its `later`. `printed`:
 * for a file or paper, whose page is white whatever the window's theme, so
 * the diagrams are drawn for a light page. `offThread` (with `forPage` and
 * `mathLater`, no `drawDiagrams`: the reading view's rendering): the text is
 * parsed in a worker where one runs, the page only embeds the pieces' images,
 * and the footnotes come in parts (`listInParts` of `renderPieces`); a
 * promise `onPiece` returns holds the next piece until it settles. The
 * frontmatter is the document's data, shown in the editor: it is not rendered.
 */
export async function renderDocumentPieces(
  onPiece,
  {
    math = 'htmlAndMathml',
    drawDiagrams = true,
    current = () => true,
    forPage = false,
    mathLater = false,
    printed = false,
    offThread = false,
  } = {},
) {
  const breathe = breather();
  const dir = activeDocFolder();
  const theme = printed ? LIGHT_PAGE_THEME : diagramTheme();
  const text = await expandEmbeds(withoutFrontmatter(editorView.state.doc.toString()), { dir, readText });
  const hasMath = text.includes('$');
  if (hasMath) await loadMathTypesetter();
  const reads = new Map();
  const onPage = () => renderPieces(text, onPiece, {
    typeset: hasMath ? (mathLater ? laterKey : (tex, displayMode) => typesetToString(tex, displayMode, math)) : null,
    diagram: drawDiagrams ? (code) => (forPage ? drawPageDiagram : drawDiagram)(code, theme) : (code) => ({ code }),
    mathSlots: forPage || mathLater,
    images: (html) => embedImages(html, dir, reads),
    current,
    breathe,
    listInParts: offThread,
  });
  if (!offThread || !current()) return onPage();
  // The worker's pieces, taken in the order they come: each one's images
  // embedded, then handed on with the rendering's lists so far.
  const diagrams = [];
  const maths = [];
  const breatheByFrame = breather(PAGE_SLICE_MS, afterNextFrame);
  let taken = 0;
  let broken = false;
  const wanted = () => !broken && current();
  let handed = Promise.resolve();
  const take = (piece) => {
    if (!wanted()) return false;
    taken++;
    handed = handed.then(async () => {
      if (!wanted()) return;
      diagrams.push(...piece.diagrams);
      maths.push(...piece.maths);
      const html = await embedImages(piece.html, dir, reads);
      if (!wanted()) return;
      await onPiece({ ...piece, html, diagrams, maths });
      await breatheByFrame();
    });
    return true;
  };
  // A worker that cannot start leaves the rendering to the page; one that
  // stops after handing on pieces leaves the rendering unfinished.
  const fallback = () => {
    broken = taken > 0;
    if (broken) throw new Error('渲染中断');
    return onPage();
  };
  await callRenderWorker({ text }, { answer: take, fallback });
  await handed;
}

const DIAGRAM_SLOT = /<div class="mermaid-fig" data-diagram="(\d+)"><\/div>/g;

// A piece as one fragment: each diagram's SVG in its div.
const withDiagrams = ({ html, diagrams }) =>
  html.replace(DIAGRAM_SLOT, (m, k) => (diagrams[k] === undefined ? m : `<div class="mermaid-fig">${diagrams[k]}</div>`));

/**
 * The active document as one HTML fragment. `math` is KaTeX's output:
 * "htmlAndMathml" for the page, "mathml" for a file without KaTeX's style
 * sheet; `printed` as for `renderDocumentPieces`.
 */
export async function renderDocumentHtml({ math = 'htmlAndMathml', printed = false } = {}) {
  const htmls = [];
  await renderDocumentPieces((piece) => htmls.push(withDiagrams(piece)), { math, printed });
  return htmls.join('');
}

// Each diagram slot of `root` filled with its drawing, a cleaned fragment
// (`forPage`); a slot whose diagram is still a source ({code}) stays for
// `drawDiagramSlot`. Returns the slots that stay.
function fillSlots(root, diagrams) {
  const left = [];
  for (const slot of root.querySelectorAll('div.mermaid-fig[data-diagram]')) {
    const drawing = diagrams[Number(slot.dataset.diagram)];
    if (drawing !== null && typeof drawing === 'object' && !(drawing instanceof Node)) {
      left.push(slot);
      continue;
    }
    slot.removeAttribute('data-diagram');
    if (drawing) slot.replaceChildren(drawing);
  }
  return left;
}

// A rendering's formulas, each cleaned once: its `maths` list -> cleaned
// fragment by slot.
const cleanedMaths = new WeakMap();

// Each formula slot of `root` gets a copy of its formula, cleaned under `profile`.
function fillMath(root, maths, profile) {
  let cleaned = cleanedMaths.get(maths);
  if (!cleaned) cleanedMaths.set(maths, (cleaned = new Map()));
  for (const slot of root.querySelectorAll('span[data-nibrel-math]')) {
    const k = Number(slot.dataset.nibrelMath);
    if (!(k < maths.length)) continue;
    let fragment = cleaned.get(k);
    if (!fragment) cleaned.set(k, (fragment = cleanFragment(maths[k], profile)));
    slot.replaceWith(fragment.cloneNode(true));
  }
}

// Each formula slot of `root` shows its TeX until `later(slot)` has it typeset.
function holdMath(root, maths, later) {
  for (const slot of root.querySelectorAll('span[data-nibrel-math]')) {
    const key = maths[Number(slot.dataset.nibrelMath)];
    if (key === undefined) continue;
    slot.className = 'math-later';
    slot.textContent = key.slice(1);
    later(slot);
  }
}

/** Typesets a formula slot left by a rendering with `mathLater` in its place, cleaned under `profile`. */
export function typesetMathSlot(slot, maths, profile) {
  const key = maths[Number(slot.dataset.nibrelMath)];
  if (key === undefined || !slot.isConnected) return;
  slot.replaceWith(cleanFragment(typesetToString(key.slice(1), key[0] === 'D'), profile));
}

/**
 * Appends a rendered piece to `container`, cleaned under `profile`, with its
 * formulas and diagrams; returns the slots of diagrams not drawn yet. With
 * `later` (a rendering with `mathLater`), each formula slot goes to it.
 */
export function appendCleaned(container, { html, diagrams, maths, listItems = false }, profile, later = null) {
  const fragment = cleanFragment(html, profile);
  if (later) holdMath(fragment, maths, later);
  else fillMath(fragment, maths, profile);
  const left = fillSlots(fragment, diagrams);
  // A piece of list items (`listItems` of `renderPieces`) goes at the end of the list before it.
  const into = listItems ? container.lastElementChild?.querySelector(':scope > ol') : null;
  (into ?? container).append(fragment);
  return left;
}

/**
 * Draws the diagram of a slot left by a rendering without drawings, from
 * its source in `diagrams`; one that does not draw is shown as plain code,
 * cleaned under `profile`. `wanted` as for `drawDiagram`.
 */
export async function drawDiagramSlot(slot, diagrams, profile, wanted) {
  const source = diagrams[Number(slot.dataset.diagram)];
  slot.removeAttribute('data-diagram');
  if (!source) return;
  const drawing = await drawPageDiagram(source.code, diagramTheme(), wanted);
  if (drawing === undefined || !slot.isConnected) return;
  if (drawing === null) slot.replaceWith(cleanFragment(codeHtml({ type: 'code', lang: '', code: source.code }), profile));
  else slot.replaceChildren(drawing);
}
