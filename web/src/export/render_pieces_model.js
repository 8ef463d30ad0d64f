// A document rendered piece by piece, so that the top of a long one is drawn
// while the rest is still to come and no step holds the page for long: the
// text passes, marked and the putting back of code, math, diagrams and
// images run over one part of the text after another. The engines come in
// from outside (`renderPieces`' `engines`). Pure.
import { MarkdownPieces, lastDefinitionMark } from '../core/markdown.js';
import {
  applyImageSizes,
  codeHtml,
  escapeHtml,
  openElements,
  partEnd,
  partsAllowed,
  protectPart,
  restorePlaceholders,
} from './render_model.js';

// Parts grow from a first screenful to this.
export const FIRST_PART = 3000;
export const PART = 8000;

const PLACEHOLDER_NUMBER = /%%NIBRELTOK(\d+)%%/g;

// Whether `at` in `html` is inside a tag (an image's alt, a link's title).
const insideTag = (html, at) => html.lastIndexOf('<', at) > html.lastIndexOf('>', at);
const CARRIAGE_RETURN = /\r\n|\r/g;

/**
 * Renders `text` (embeds expanded) piece by piece, in document order: each
 * `onPiece({ html, diagrams, maths })` gets a run of whole blocks that
 * leaves no element open, with an empty div of class `mermaid-fig` and
 * `data-diagram="k"` where diagram k goes; `diagrams` is the rendering's one
 * list (`diagrams[k]` what `engines.diagram` gave). The pieces' HTML joined
 * is what the text gives rendered in one go. With `mathSlots`, each formula
 * is an empty span with `data-nibrel-math="k"` instead, and `maths[k]` (the
 * rendering's one list, each formula's markup once, empty without slots)
 * is its markup: a page that cleans what it shows cleans each formula once.
 * `engines`:
 *   typeset(tex, displayMode) -> markup (may throw), null when the text has no math;
 *   diagram(code) -> (a promise of) the drawing, null where it does not draw;
 *   images(html) -> (a promise of) the HTML with its local images embedded;
 *   breathe() -> a promise, awaited between steps (the page draws meanwhile);
 *   current() -> false once the result is no longer wanted: the rendering
 *     stops, and no piece is handed on after it.
 * With `listInParts`, a long list of footnotes comes in pieces too: the
 * first holds the list with its first items, and each one after it is
 * marked `listItems`: its HTML is the items that follow, to go at the end
 * of that list (the `<ol>` of the last element handed on).
 */
export async function renderPieces(
  text,
  onPiece,
  { typeset, diagram, images, breathe, current = () => true, mathSlots = false, listInParts = false },
) {
  const typesetOnce = new Map();
  const entries = [];
  const diagrams = [];
  const maths = [];
  const mathSlot = new Map(); // markup -> its slot
  const slotOf = (html) => {
    let slot = mathSlot.get(html);
    if (slot === undefined) mathSlot.set(html, (slot = `<span data-nibrel-math="${maths.push(html) - 1}"></span>`));
    return slot;
  };
  const pieces = new MarkdownPieces();
  const waiting = [];
  let open = [];
  let held = '';

  // One piece of marked's HTML with its code, math, diagrams and images. A
  // formula's slot is an element, which an attribute cannot hold: there the
  // formula is its TeX, as text.
  const finish = async (markdownHtml) => {
    if (mathSlots) {
      markdownHtml = markdownHtml.replace(PLACEHOLDER_NUMBER, (m, n, at) =>
        entries[n]?.type === 'math' && insideTag(markdownHtml, at) ? escapeHtml(entries[n].code) : m,
      );
    }
    const htmls = new Array(entries.length);
    for (const [, n] of markdownHtml.matchAll(PLACEHOLDER_NUMBER)) {
      const entry = entries[n];
      if (!entry || htmls[n] !== undefined) continue;
      if (entry.type === 'math') htmls[n] = mathSlots ? slotOf(entry.html) : entry.html;
      else if (entry.type !== 'mermaid') htmls[n] = codeHtml(entry);
      else {
        const drawing = await diagram(entry.code);
        if (drawing === null) htmls[n] = codeHtml({ ...entry, type: 'code', lang: '' });
        else htmls[n] = `<div class="mermaid-fig" data-diagram="${diagrams.push(drawing) - 1}"></div>`;
      }
    }
    return images(applyImageSizes(restorePlaceholders(markdownHtml, entries, htmls)));
  };

  const hand = (listItems = false) => {
    const html = held;
    held = '';
    onPiece(listItems ? { html, diagrams, maths, listItems } : { html, diagrams, maths });
  };

  // The pieces lexed so far, once every link definition is known; HTML that
  // leaves an element open waits for the pieces that close it.
  const drain = async (restMayDefine) => {
    if (!pieces.linksKnown(restMayDefine)) return;
    while (waiting.length && current()) {
      const html = await finish(pieces.html(waiting.shift()));
      if (!current()) return;
      open = openElements(html, open);
      held += html;
      if (open.length === 0) hand();
      await breathe();
    }
  };

  // The text passes over all the parts first (they are quick), so that
  // where the last link definition may be is known before the first piece
  // is lexed; a part that a fence or display formula may run out of takes
  // in as much again until it ends. Line ends as the lexer takes them.
  const parts = [];
  const whole = !partsAllowed(text);
  let at = 0;
  let size = whole ? text.length : FIRST_PART;
  for (;;) {
    if (!current()) return;
    let end = partEnd(text, at, size);
    let part;
    while ((part = protectPart(text.slice(at, end), entries, typeset, typesetOnce, end >= text.length)) === null) {
      end = partEnd(text, end, end - at);
    }
    parts.push(part.replace(CARRIAGE_RETURN, '\n'));
    at = end;
    size = PART;
    if (end >= text.length) break;
    await breathe();
  }
  const lastMark = lastDefinitionMark(parts.join(''));
  let lexed = 0;
  for (let i = 0; i < parts.length; i++) {
    if (!current()) return;
    const last = i === parts.length - 1;
    waiting.push(...pieces.push(parts[i], last));
    lexed += parts[i].length;
    await drain(lastMark >= lexed - pieces.pendingLength);
    if (!last) await breathe();
  }
  // The footnotes' list, once every reference has its number; in parts
  // only where nothing before it is left open.
  if (!current()) return;
  const notes = listInParts && !held ? pieces.footnotesHtmlItems() : null;
  if (notes) {
    let part = notes.head;
    let first = true;
    let left = [];
    const handPart = async (html) => {
      held = await finish(html);
      if (!current()) return;
      hand(!first);
      first = false;
      await breathe();
    };
    for (const item of notes.items) {
      part += item;
      left = openElements(item, left);
      if (part.length >= PART && left.length === 0 && current()) {
        await handPart(first ? part + notes.tail : part);
        part = '';
      }
    }
    if (current() && (part || first)) await handPart(first ? part + notes.tail : part);
    return;
  }
  const list = pieces.footnotesHtml();
  if (list) held += await finish(list);
  if (held && current()) hand();
}

const SLICE_MS = 30;
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * A `breathe` for `renderPieces`: it gives the thread back once `slice` ms
 * of work at a stretch are behind, until `wait()` resolves (by default the
 * next task, so that the page draws or a worker sees its messages).
 */
export function breather(slice = SLICE_MS, wait = nextTask) {
  let sliceStart = performance.now();
  return async () => {
    if (performance.now() - sliceStart < slice) return;
    await wait();
    sliceStart = performance.now();
  };
}

/** A formula typeset later (`mathLater`) is known by its TeX and whether it is displayed. */
export const laterKey = (tex, displayMode) => `${displayMode ? 'D' : 'I'}${tex}`;

/**
 * `renderPieces` as the reading view wants it, for a worker: no formula
 * typeset (`maths[k]` is `laterKey` of formula k), no diagram drawn
 * (`diagrams[k]` is its source, {code}), no image embedded, the footnotes in
 * parts. Each `onPiece({ html, diagrams, maths, listItems })` gets only the
 * diagrams and formulas that are new since the piece before: appended in
 * order, they make the rendering's lists.
 */
export async function renderPiecesToPost(text, onPiece, { breathe, current = () => true }) {
  let diagrams = 0;
  let maths = 0;
  await renderPieces(
    text,
    (piece) => {
      onPiece({ ...piece, diagrams: piece.diagrams.slice(diagrams), maths: piece.maths.slice(maths) });
      diagrams = piece.diagrams.length;
      maths = piece.maths.length;
    },
    {
      typeset: text.includes('$') ? laterKey : null,
      diagram: (code) => ({ code }),
      images: (html) => html,
      mathSlots: true,
      listInParts: true,
      breathe,
      current,
    },
  );
}
