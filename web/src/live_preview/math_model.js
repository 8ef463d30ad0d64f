// Where formulas are in a text: inline ones between single dollar signs on
// one line, display ones between two lines that hold only "$$". An escaped
// dollar "\$" neither opens nor closes a formula.
import { findLines, updateLines } from './line_scan.js';

const isSpace = (c) => c === ' ' || c === '\t' || c === '\r' || c === '\f' || c === '\v' || c === '\u00a0';

/**
 * Every inline formula of `text` in order, without overlaps: a "$", a run of
 * one or more characters holding no unescaped "$" and no line break that
 * begins and ends with a non-space character, and a "$". Returns
 * [{ from, to, tex }] with offsets into `text` (from at the opening "$", to
 * after the closing one).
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
    if (close > i + 1 && !isSpace(text[i + 1]) && !isSpace(text[close - 1])) {
      found.push({ from: i, to: close + 1, tex: text.slice(i + 1, close) });
      i = close + 1;
    } else {
      // This "$" opens nothing; the next one may.
      i = close > 0 ? close : j;
    }
  }
  return found;
}

const isFenceLine = (text) => text.includes('$$') && text.trim() === '$$';

/**
 * Starts of the lines of `doc` (a CodeMirror Text) between the lines holding
 * `from` and `to` whose trimmed text is exactly "$$", in order.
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

/**
 * The display formulas from the fence lines of `doc`: paired strictly top to
 * bottom, with at least one line between the two. Returns [{ from, to, tex }]:
 * from the start of the opening line to the end of the closing one; tex the
 * lines in between.
 */
export function pairMathBlocks(doc, fences) {
  const blocks = [];
  for (let i = 0; i + 1 < fences.length; i += 2) {
    const open = doc.lineAt(fences[i]);
    const close = doc.lineAt(fences[i + 1]);
    if (close.number > open.number + 1) {
      blocks.push({ from: open.from, to: close.to, tex: doc.sliceString(open.to + 1, close.from - 1) });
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
