// The document's headings as the outline, the table of contents and heading
// folding see them: the cleaned text of a heading, the list of top-level
// ATX headings of the syntax tree, and the section a heading line folds.
// No DOM, no view: editor states and syntax trees only.
import { foldedRanges, syntaxTree } from '@codemirror/language';
import { firstAtOrAfter } from '../core/sorted_model.js';
import { topBlockScan } from './top_blocks_model.js';

// Inline Markdown that `headingText` strips, in this order.
const INLINE_STRIPS = [
  [/`([^`]+)`/g, '$1'],
  [/\*\*([^*]+)\*\*/g, '$1'],
  [/\*([^*]+)\*/g, '$1'],
  [/~~([^~]+)~~/g, '$1'],
  [/~([^~\s]+)~/g, '$1'],
  [/\^([^^\s]+)\^/g, '$1'],
  [/==([^=]+)==/g, '$1'],
  [/\[\^[^\]\s]+\]/g, ''],
  [/!?\[([^\]]*)\]\([^)]*\)/g, '$1'],
];

/** A heading's text with inline code, emphasis, marks, footnote references and links stripped, trimmed. */
export function headingText(text) {
  let out = text;
  for (const [pattern, replacement] of INLINE_STRIPS) out = out.replace(pattern, replacement);
  return out.trim();
}

const OPENING = /^#{1,6}\s+/;
const CLOSING = /\s+#+\s*$/;

/** The text an ATX heading line lists under: its "#" runs and white space removed, then cleaned. */
export function headingLineText(lineText) {
  return headingText(lineText.replace(OPENING, '').replace(CLOSING, ''));
}

const ATX = /^ATXHeading([1-6])$/;

// One list per syntax tree: the outline and every table of contents of a
// state share it, and a change of the selection alone builds nothing.
const listsByTree = new WeakMap();

// Cleaned texts by raw line text, so that a list built again after a
// keystroke cleans only the headings that changed.
let cleaned = new Map();
const CLEANED_MAX = 50_000;

function cleanedText(lineText) {
  let text = cleaned.get(lineText);
  if (text === undefined) {
    if (cleaned.size >= CLEANED_MAX) cleaned = new Map();
    text = headingLineText(lineText);
    cleaned.set(lineText, text);
  }
  return text;
}

// The entries of a tree with the start of each heading's line.
function headingRecord(state, tree) {
  const known = listsByTree.get(tree);
  if (known && known.doc === state.doc) return known;
  const found = headingsOf(state.doc, tree);
  const record = { doc: state.doc, list: found.map((h) => h[0]), froms: found.map((h) => h[1]) };
  listsByTree.set(tree, record);
  return record;
}

// The top-level ATX headings of a tree as [entry, the start of its line],
// carried to a tree that grew (see top_blocks_model.js).
const headingsOf = topBlockScan((doc, cursor) => {
  const m = ATX.exec(cursor.name);
  if (!m) return null;
  const line = doc.lineAt(cursor.from);
  const text = cleanedText(line.text);
  return text ? [{ level: Number(m[1]), text, line: line.number }, line.from] : null;
});

/**
 * A heading list ({ doc, list, froms }, as `trackHeadings` gives it) carried
 * to `doc` through `changes`, which change the text of the line starting at
 * `lineFrom` only, after its first letter: that line's entry, if it has one,
 * takes the line's text again. Null when that text comes out empty (the
 * list is then built again).
 */
export function headingsAfterLineEdit(headings, doc, changes, lineFrom) {
  const froms = headings.froms.map((from) => changes.mapPos(from, 1));
  const i = froms.indexOf(lineFrom);
  const text = i < 0 ? null : cleanedText(doc.lineAt(lineFrom).text);
  if (i >= 0 && !text) return null;
  if (i < 0 || text === headings.list[i].text) return { doc, list: headings.list, froms };
  const list = [...headings.list];
  list[i] = { ...list[i], text };
  return { doc, list, froms };
}

/**
 * The `HeadingEntry` list ({ level, text, line }) of a state: the top-level
 * ATX headings of its syntax tree as far as it is parsed, in document order,
 * headings whose cleaned text is empty left out. Setext headings and
 * headings inside other blocks are not listed; a state without a Markdown
 * tree has none.
 */
export function listHeadings(state, tree = syntaxTree(state)) {
  return headingRecord(state, tree).list;
}

/**
 * The heading list of `state` as `listHeadings` gives it, continued past the
 * end of the parsed part. With an earlier list `previous` (what this
 * function answered for an earlier state of the same document) its entries
 * there are carried through `changes`, the changes from that state's
 * document to this one: after an edit the editor parses only so far at once
 * and the rest of the tree comes back in steps, and the list does not lose
 * its tail meanwhile. An entry is carried only while its line is still a
 * heading line of its level; over the same text (the parser went on) every
 * entry past the tree is carried as it is. Without `previous` (a document just opened or
 * shown again) the tail is read from the text (`scanHeadingLines`): the
 * parser stops a little past the view, and the list must not wait for it.
 * Answers { doc, list, froms } (froms: the lines' starts).
 */
export function trackHeadings(state, tree, previous, changes) {
  const record = headingRecord(state, tree);
  const { doc } = state;
  if (tree.length >= doc.length) return record;
  let after = Math.max(tree.length, record.froms.length ? record.froms[record.froms.length - 1] + 1 : 0);
  if (!previous) {
    // The last block of the tree may be cut short (a code block the parser is inside of).
    const last = tree.topNode.lastChild;
    const tail = scanHeadingLines(doc, last ? Math.min(last.from, after) : 0);
    const start = tail.froms.findIndex((from) => from >= after);
    if (start < 0) return record;
    return {
      doc,
      list: record.list.concat(tail.list.slice(start)),
      froms: record.froms.concat(tail.froms.slice(start)),
    };
  }
  if (!previous.list.length) return record;
  if (previous.doc === doc) {
    // The same text (the parser went on): the entries past the tree were read from it already.
    const k = firstAtOrAfter(previous.froms, after);
    return { doc, list: record.list.concat(previous.list.slice(k)), froms: record.froms.concat(previous.froms.slice(k)) };
  }
  const list = [...record.list];
  const froms = [...record.froms];
  for (let i = 0; i < previous.froms.length; i++) {
    const pos = changes ? changes.mapPos(previous.froms[i], 1) : previous.froms[i];
    if (pos < after || pos > doc.length) continue;
    const line = doc.lineAt(pos);
    const entry = previous.list[i];
    if (line.from !== pos || headingLineLevel(line.text) !== entry.level) continue;
    const text = cleanedText(line.text);
    if (!text) continue;
    list.push({ level: entry.level, text, line: line.number });
    froms.push(pos);
    after = pos + 1;
  }
  return { doc, list, froms };
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/**
 * Whether a line is in fenced code, carried over a line `text`: `fence` is
 * the opening fence's run before it (null outside fenced code), the answer
 * the run after it.
 */
export function fenceAfter(fence, text) {
  const m = FENCE.exec(text);
  if (!m) return fence;
  if (!fence) return m[1];
  return m[1][0] === fence[0] && m[1].length >= fence.length && !text.slice(m[0].length).trim() ? null : fence;
}

/**
 * The heading lines of `doc` from the line holding `from` on, read from the
 * text alone, as { list, froms } like `trackHeadings`: lines starting with
 * one to six "#" and a space, outside fenced code, whose cleaned text is not
 * empty. `from` must not lie inside a fenced code block. Headings inside
 * quotes and lists are not found (they do not start the line), and neither
 * are headings indented by a few spaces: what the parser's tree lists,
 * short of those.
 */
export function scanHeadingLines(doc, from = 0) {
  const list = [];
  const froms = [];
  const first = doc.lineAt(from);
  let pos = first.from;
  let n = first.number;
  let fence = null; // the opening fence's run while inside a fenced block
  for (const iter = doc.iterLines(first.number); !iter.next().done; pos += iter.value.length + 1, n++) {
    const text = iter.value;
    const c = text.charCodeAt(0);
    if (c === 35 /* # */ && !fence) {
      const level = headingLineLevel(text);
      const clean = level ? cleanedText(text) : '';
      if (clean) {
        list.push({ level, text: clean, line: n });
        froms.push(pos);
      }
      continue;
    }
    if (c !== 32 && c !== 96 && c !== 126) continue; // space, ` and ~
    fence = fenceAfter(fence, text);
  }
  return { list, froms };
}

/** Two heading lists hold the same entries (level, text and line). */
export function sameHeadings(a, b) {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a[i].level !== b[i].level || a[i].text !== b[i].text || a[i].line !== b[i].line) return false;
  }
  return true;
}

// ---- folding -------------------------------------------------------------------

const HEADING_LINE = /^(#{1,6})\s/;

/** The number of "#" of a heading line (its raw text, whatever the tree says), or 0. */
export function headingLineLevel(lineText) {
  if (lineText.charCodeAt(0) !== 35 /* # */) return 0;
  const m = HEADING_LINE.exec(lineText);
  return m ? m[1].length : 0;
}

/**
 * True when the heading line `line` (a line of `doc`) has a section to fold:
 * a next line that is not a heading of its level or a higher one. Looks at
 * two lines only; the same answer as `headingFoldRange(…) !== null`.
 */
export function canFoldHeading(doc, line) {
  const level = headingLineLevel(line.text);
  if (!level || line.number >= doc.lines) return false;
  const next = headingLineLevel(doc.line(line.number + 1).text);
  return !next || next > level;
}

/**
 * The fold range { from, to } of the heading line holding `pos`: from the end
 * of the heading line to the end of the line before the next heading line of
 * its level or a higher one (or of the document's last line); null when the
 * line is no heading line or the section is empty. Lines inside code blocks
 * count like any other.
 */
export function headingFoldRange(state, pos) {
  const { doc } = state;
  const head = doc.lineAt(pos);
  const level = headingLineLevel(head.text);
  if (!level) return null;
  let last = head;
  for (let n = head.number + 1; n <= doc.lines; n++) {
    const line = doc.line(n);
    const l = headingLineLevel(line.text);
    if (l && l <= level) break;
    last = line;
  }
  return last.to > head.to ? { from: head.to, to: last.to } : null;
}

/** The fold of the editor's fold state that starts exactly at `pos`, or null. */
export function foldStartingAt(state, pos) {
  let found = null;
  foldedRanges(state).between(pos, pos, (from, to) => {
    if (from === pos && !found) found = { from, to };
  });
  return found;
}

/** True when a range of the editor's fold state starts exactly at `pos`. */
export function isHeadingFolded(state, pos) {
  return foldStartingAt(state, pos) !== null;
}
