// What the live preview draws, worked out from an editor state and its syntax
// tree without a view: the touch rule, what the scans share and the walk that
// turns the visible part of the tree into plain decoration items. The view
// side (preview_core.js) turns the items into CodeMirror decorations.
//
// Items, in the order they are found:
//   { from, to, mark }          a mark of class `mark`
//   { from, line }              the line starting at `from` gets class `line`
//   { from, to, hide: true }    the text is hidden (it stays in the document)
//   { from, to, widget }        the text is replaced by `widget`, a plain
//                               description: { type: 'bullet' | 'rule' |
//                               'task' | 'codeHeader' | 'callout' | 'image' |
//                               'embed', … }
// A replaced or hidden range never crosses a line break: a view plugin may
// not draw one.
//
// The walk looks each node up by its name in a table of handlers; each
// construct's handlers sit in the file of its feature and draw through the
// context of the walk (see walkContext).
import { BLOCK_MARK_HANDLERS } from './block_marks_model.js';
import { changedWithin } from '../editor/block_set_model.js';
import { topBlockScan } from '../editor/top_blocks_model.js';
import { CALLOUT_HANDLERS } from './callout_model.js';
import { CODE_BLOCK_HANDLERS } from './code_block_model.js';
import { IMAGE_HANDLERS } from './image_model.js';
import { INLINE_MARK_HANDLERS } from './inline_marks_model.js';
import { LINK_HANDLERS } from './links_model.js';
import { MATH_HANDLERS } from './math_model.js';

/**
 * The touch rule: a range from `from` to `to` is touched when some range of
 * the selection (a cursor included) starts at or before `to` and ends at or
 * after `from`.
 */
export function touches(selection, from, to) {
  for (const r of selection.ranges) if (r.from <= to && r.to >= from) return true;
  return false;
}

// The ranges of `set` that `selection` touches, as [from, to, from, to, …] in order.
function touchedIn(set, selection) {
  const found = [];
  for (const r of selection.ranges) set.between(r.from, r.to, (from, to) => void found.push(from, to));
  if (selection.ranges.length < 2) return found;
  const pairs = [];
  for (let i = 0; i < found.length; i += 2) pairs.push([found[i], found[i + 1]]);
  pairs.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  return pairs.filter((p, i) => i === 0 || p[0] !== pairs[i - 1][0] || p[1] !== pairs[i - 1][1]).flat();
}

const sameNumbers = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * The ranges of `all` (a RangeSet of block widgets) that `selection` does
 * not touch, which show their source instead. Given `shown`, the answer for
 * the selection `previous`, a move that touches the same ranges answers
 * `shown` itself, and otherwise only the ranges touched now are filtered out
 * of `all` (the rest of the set stays shared with `all`), and the answer is
 * noted as `shown` but for the ranges touched before or now (see
 * editor/block_set_model.js).
 */
export function untouchedRanges(all, selection, shown = null, previous = null) {
  const now = touchedIn(all, selection);
  const before = shown && previous ? touchedIn(all, previous) : null;
  if (before && sameNumbers(now, before)) return shown;
  const answer = now.length ? all.update({ filter: (from, to) => !touches(selection, from, to), filterFrom: now[0], filterTo: spanEnd(now) }) : all;
  // (Both lists are in order of their starts.)
  if (before) changedWithin(answer, shown, Math.min(now[0] ?? Infinity, before[0] ?? Infinity), Math.max(spanEnd(now), spanEnd(before)));
  return answer;
}

// The greatest end of a list of touched ranges (from, to, from, to, ...).
function spanEnd(found) {
  let end = 0;
  for (let i = 1; i < found.length; i += 2) end = Math.max(end, found[i]);
  return end;
}

// The top-level blocks the scans look at: a "[toc]" or embedding line is a
// paragraph or indented code, a diagram is fenced code.
const SCANNED_BLOCKS = new Set(['Paragraph', 'CodeBlock', 'FencedCode']);

/**
 * A scan of the paragraphs, indented and fenced code blocks among the
 * direct children of a tree's document node, `(doc, tree) => items`:
 * `itemOf(doc, block)` answers the item of a block ({ name, from, to, node })
 * or null. What it finds depends on the text and its tree only, while the
 * selection decides which finds are drawn: kept per tree, so that a moved
 * cursor does not walk the document again, and carried to a tree that only
 * grew (see editor/top_blocks_model.js).
 */
export function scanPerTree(itemOf) {
  return topBlockScan((doc, cursor) => (SCANNED_BLOCKS.has(cursor.name) ? itemOf(doc, cursor) : null));
}

// Syntax node name -> handler(cx, ref) of the walk: `ref` the node met,
// `cx` the walk's context; a handler returns false to skip the node's
// children. Names no feature takes are walked through.
const HANDLERS = new Map();
for (const table of [
  IMAGE_HANDLERS,
  BLOCK_MARK_HANDLERS,
  CALLOUT_HANDLERS,
  CODE_BLOCK_HANDLERS,
  LINK_HANDLERS,
  MATH_HANDLERS,
  INLINE_MARK_HANDLERS,
]) {
  for (const [name, handler] of Object.entries(table)) {
    if (HANDLERS.has(name)) throw new Error(`two preview handlers for ${name}`);
    HANDLERS.set(name, handler);
  }
}

/**
 * The context one walk shares with its handlers: the state's `doc`,
 * `selection`, `tree` and `definitionLines`, the range being walked
 * (`range`), the questions the handlers ask and the four ways they draw
 * (mark, line, hide, widget), each item given once. A feature may keep what
 * it learns during the walk under a property of its own (links_model.js
 * keeps `links`).
 */
function walkContext(state, tree, definitionLines) {
  const { doc, selection } = state;
  const items = [];
  const seen = new Set();
  const push = (key, item) => {
    if (seen.has(key)) return;
    seen.add(key);
    items.push(item);
  };
  // Syntax inside a range already replaced by a widget (a callout title
  // that also parses as a link) is not hidden again.
  let covered = { from: -1, to: -1 };
  const inCovered = (from, to) => from >= covered.from && to <= covered.to;
  const text = (from, to) => state.sliceDoc(from, to);
  const cx = {
    doc,
    selection,
    tree,
    definitionLines,
    items,
    range: null,
    text,
    /** Whether the selection touches from..to (see `touches`). */
    touches: (from, to) => touches(selection, from, to),
    /** Whether the selection touches the line holding `pos`. */
    lineTouched(pos) {
      const l = doc.lineAt(pos);
      return touches(selection, l.from, l.to);
    },
    nodeTouched: (node) => touches(selection, node.from, node.to),
    /** Whether the line holding `pos` defines a footnote ("[^id]:"), whose brackets the parser takes for a link. */
    onFootnoteLine(pos) {
      const l = doc.lineAt(pos);
      return FOOTNOTE_LINE.test(text(l.from, Math.min(l.to, l.from + 200)));
    },
    /** Whether from..to meets the range being walked. */
    inRange: (from, to) => from <= cx.range.to && to >= cx.range.from,
    mark: (from, to, cls) => push(`m${from}:${to}:${cls}`, { from, to, mark: cls }),
    line: (from, cls) => push(`l${from}:${cls}`, { from, line: cls }),
    /**
     * Gives `cls` to every line of from..to that lies inside the range being
     * walked, and `textCls`, when given, to the text of each (a mark).
     */
    linesInRange(from, to, cls, textCls = null) {
      const start = Math.max(from, cx.range.from);
      const end = Math.min(to, cx.range.to);
      if (start > end) return;
      for (let l = doc.lineAt(start); ; l = doc.line(l.number + 1)) {
        cx.line(l.from, cls);
        if (textCls && l.to > l.from) cx.mark(l.from, l.to, textCls);
        if (l.to >= end || l.number >= doc.lines) break;
      }
    },
    hide(from, to) {
      if (to > from && !inCovered(from, to)) push(`h${from}:${to}`, { from, to, hide: true });
    },
    widget(from, to, w) {
      if (inCovered(from, to)) return;
      covered = { from, to };
      push(`w${from}:${to}`, { from, to, widget: w });
    },
  };
  return cx;
}

const FOOTNOTE_LINE = /^\[\^[^\]\s]+\]:/;

/**
 * The decoration items of the preview for the given ranges (the visible
 * ones) of `state`, walking `tree` (the state's syntax tree as far as it is
 * parsed). Line classes of long blocks are given to the lines inside the
 * ranges only. `definitionLines` are the starts of the lines that may define
 * a link label (see link_refs_model.js), kept up to date by the caller; when
 * absent they are looked for in the whole text, should a label be asked.
 */
export function buildPreviewItems(state, tree, ranges, definitionLines = null) {
  const cx = walkContext(state, tree, definitionLines);
  const enter = (ref) => HANDLERS.get(ref.name)?.(cx, ref);
  for (const range of ranges) {
    cx.range = range;
    tree.iterate({ from: range.from, to: range.to, enter });
  }
  return cx.items;
}
