// Where formulas are in a text: inline ones between single dollar signs on
// one line, display ones between two "$$", paired top to bottom outside
// code as the reading view pairs them. An escaped dollar "\$" neither opens
// nor closes a formula.
import { codeSpanEnd } from '../editor/editor_model.js';
import { findLines, updateLines } from './line_scan.js';

const isSpace = (c) => c === ' ' || c === '\t' || c === '\r' || c === '\f' || c === '\v' || c === '\u00a0';

const isDigit = (c) => c >= 48 && c <= 57;

/**
 * Every inline formula of `text` in order, without overlaps: a "$", a run of
 * one or more characters holding no unescaped "$" and no line break that
 * begins and ends with a non-space character, and a "$" not followed by a
 * digit (so "$5 to $10" is two prices). A "$$" opens no inline formula (it
 * is a display formula's). Returns [{ from, to, tex }] with offsets into
 * `text` (from at the opening "$", to after the closing one).
 */
export function findInlineMath(text) {
  const found = [];
  const n = text.length;
  let i = 0;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (c === 92 /* \ */) {
      i += 2;
      continue;
    }
    if (c !== 36 /* $ */) {
      i++;
      continue;
    }
    if (text.charCodeAt(i + 1) === 36) {
      i += 2;
      continue;
    }
    // The run up to the next unescaped "$" on this line.
    let j = i + 1;
    let close = -1;
    while (j < n) {
      const d = text.charCodeAt(j);
      if (d === 10 /* \n */) break;
      if (d === 92 && j + 1 < n && text.charCodeAt(j + 1) !== 10) {
        j += 2;
        continue;
      }
      if (d === 36) {
        close = j;
        break;
      }
      j++;
    }
    if (close > i + 1 && !isSpace(text[i + 1]) && !isSpace(text[close - 1]) && !isDigit(text.charCodeAt(close + 1))) {
      found.push({ from: i, to: close + 1, tex: text.slice(i + 1, close) });
      i = close + 1;
    } else {
      // This "$" opens nothing; the next one may.
      i = close > 0 ? close : j;
    }
  }
  return found;
}

// A line that opens or closes fenced code: three or more backticks or tildes.
const CODE_FENCE = /^[ \t]*(`{3,}|~{3,})/;
const isFenceLine = (text) => text.includes('$$') || CODE_FENCE.test(text);

/**
 * Starts of the lines of `doc` (a CodeMirror Text) between the lines holding
 * `from` and `to` that hold a "$$" or open or close fenced code, in order:
 * the lines the display formulas are paired from.
 */
export function findFenceLines(doc, from = 0, to = doc.length) {
  return findLines(doc, isFenceLine, from, to);
}

/**
 * The fence lines after a change (`changes`, a ChangeSet from `oldDoc` to
 * `newDoc`), worked out from those before at the cost of the changed lines
 * only. Equal to `findFenceLines(newDoc)`.
 */
export function updateFenceLines(fences, changes, oldDoc, newDoc) {
  return updateLines(fences, changes, oldDoc, newDoc, isFenceLine);
}

/** Offsets of the "$$" of a line that no backslash escapes and no code span holds. */
export function displayDelimiters(text) {
  const found = [];
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 92 /* \ */) {
      i++;
    } else if (c === 96 /* ` */) {
      const end = codeSpanEnd(text, i);
      if (end >= 0) i = end - 1;
      else while (text.charCodeAt(i + 1) === 96) i++;
    } else if (c === 36 && text.charCodeAt(i + 1) === 36) {
      found.push(i);
      i++;
    }
  }
  return found;
}

// What the formula between the "$$" at `open` (on line `first`) and the one
// at `close` (on line `last`) is drawn as, or null when it stays text: one
// on a single line is drawn in its line (`inline`); one over several lines
// is a block of whole lines, from its opening line, or from the next line
// when text comes before the "$$" (which then ends that line). Text after
// the closing "$$", or before and after the opening one, keeps it text, as
// does an opening "$$" inside a quote after text. A block from the next line
// carries where its "$$" is (`opener`).
function drawnFormula(doc, open, first, close, last) {
  const tex = doc.sliceString(open + 2, close).trim();
  if (!tex) return null;
  if (first.number === last.number) return { from: open, to: close + 2, tex, inline: true };
  if (doc.sliceString(close + 2, last.to).trim()) return null;
  const before = doc.sliceString(first.from, open);
  if (!before.trim()) return { from: first.from, to: last.to, tex, inline: false };
  if (doc.sliceString(open + 2, first.to).trim() || /^[ \t]*>/.test(before)) return null;
  return { from: first.to + 1, to: last.to, tex, inline: false, opener: open };
}

/**
 * The display formulas from the fence lines of `doc`: every "$$" outside
 * fenced code paired with the next one, top to bottom, as the reading view
 * pairs them (a "$$" left over stays open). Returns those drawn (see
 * drawnFormula) as [{ from, to, tex, inline, opener? }]: tex the text
 * between the two, trimmed.
 */
export function pairMathBlocks(doc, fences) {
  const blocks = [];
  let open = null;
  let code = null; // the opening fence of the code the lines are in
  for (const start of fences) {
    const line = doc.lineAt(start);
    const fence = CODE_FENCE.exec(line.text);
    if (code) {
      if (fence && fence[1][0] === code[0] && fence[1].length >= code.length && !line.text.slice(fence[0].length).trim()) code = null;
      continue;
    }
    if (fence) {
      code = fence[1];
      continue;
    }
    for (const at of displayDelimiters(line.text)) {
      if (!open) {
        open = { at: line.from + at, line };
        continue;
      }
      const block = drawnFormula(doc, open.at, open.line, line.from + at, line);
      if (block) blocks.push(block);
      open = null;
    }
  }
  return blocks;
}

/** The display formulas of a whole document (see pairMathBlocks). */
export function findMathBlocks(doc) {
  return pairMathBlocks(doc, findFenceLines(doc));
}

/**
 * True when the innermost syntax node at `pos` of `tree` (one that starts
 * there counts), or any node around it, is code: its name holds "Code".
 */
export function isInsideCode(tree, pos) {
  for (let node = tree.resolveInner(pos, 1); node; node = node.parent) {
    if (node.name.includes('Code')) return true;
  }
  return false;
}

// "\$" in the live preview (a handler of its walk, see preview_model.js):
// shown as the dollar it stands for, as in the reading view, but inside a
// formula's source, which shows as written.
function inInlineMath(cx, pos) {
  const l = cx.doc.lineAt(pos);
  return findInlineMath(l.text).some((m) => pos > l.from + m.from && pos < l.from + m.to);
}

function escape(cx, ref) {
  if (ref.to - ref.from === 2 && cx.text(ref.from, ref.to) === '\\$' && !cx.nodeTouched(ref) && !inInlineMath(cx, ref.from)) {
    cx.hide(ref.from, ref.from + 1);
  }
  return undefined;
}

export const MATH_HANDLERS = Object.freeze({ Escape: escape });
