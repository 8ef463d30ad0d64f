// The formatting commands as changes of an editor state: each takes the
// state and answers the transaction spec that inserts or toggles the
// Markdown syntax at the main selection. No view, no DOM: the editor's
// formatting module dispatches these and gives the editor the focus.

/** Replaces the main selection by before + text + after and keeps the text selected inside the marks. */
export function wrapSelection(state, before, after) {
  const { from, to } = state.selection.main;
  const text = state.sliceDoc(from, to);
  const start = from + before.length;
  return {
    changes: { from, to, insert: before + text + after },
    selection: { anchor: start, head: start + text.length },
  };
}

/** Removes `prefix` from the start of the main head's line, or puts it there. */
export function toggleLinePrefix(state, prefix) {
  const line = state.doc.lineAt(state.selection.main.head);
  if (line.text.startsWith(prefix)) {
    return { changes: { from: line.from, to: line.from + prefix.length } };
  }
  return { changes: { from: line.from, insert: prefix } };
}

// An ATX heading mark: one to six "#" and then white space or the line's end.
const HEADING_MARK = /^(#{1,6})(?:[ \t]+|$)/;

/**
 * Makes the main head's line a heading of `level`; the same level again, or
 * level 0, leaves the plain text (the line without its "#" run and the
 * white space after it). A "#" run that is not a heading mark
 * ("#tag") is part of the text and stays.
 */
export function setHeadingLevel(state, level) {
  const line = state.doc.lineAt(state.selection.main.head);
  const mark = HEADING_MARK.exec(line.text);
  const current = mark ? mark[1].length : 0;
  const insert = level === 0 || level === current ? '' : `${'#'.repeat(level)} `;
  // Only the mark changes, so the cursor keeps its place in the text.
  return { changes: { from: line.from, to: line.from + (mark ? mark[0].length : 0), insert } };
}

const PLACEHOLDER_URL = 'https://';

function insertLinkLike(state, open, fallback) {
  const { from, to } = state.selection.main;
  const text = from === to ? fallback : state.sliceDoc(from, to);
  const anchor = from + open.length + text.length + 2;
  return {
    changes: { from, to, insert: `${open}${text}](${PLACEHOLDER_URL})` },
    selection: { anchor, head: anchor + PLACEHOLDER_URL.length },
  };
}

/** "[text](https://)" in place of the selection, with "https://" selected. */
export const insertLink = (state) => insertLinkLike(state, '[', '链接文字');

/** "![text](https://)" in place of the selection, with "https://" selected. */
export const insertImage = (state) => insertLinkLike(state, '![', '描述');

/**
 * Inserts the lines of a block at the end of the main head's line: after one
 * empty line when that line has text, on the line itself when it is empty.
 * `cursor` is the cursor's offset into the block, or null to leave the
 * selection to the editor's mapping.
 */
function insertBlock(state, lines, cursor) {
  const line = state.doc.lineAt(state.selection.main.head);
  let sep = line.length > 0 ? '\n\n' : '';
  // A rule directly under a paragraph line would turn that line into a heading.
  if (!sep && lines[0] === '---' && line.number > 1 && state.doc.line(line.number - 1).text.trim() !== '') {
    sep = '\n';
  }
  const spec = { changes: { from: line.to, insert: sep + lines.map((l) => `${l}\n`).join('') } };
  if (cursor !== null) spec.selection = { anchor: line.to + sep.length + cursor };
  return spec;
}

export const TABLE_TEMPLATE = Object.freeze(['| 列 1 | 列 2 | 列 3 |', '| --- | --- | --- |', '|  |  |  |']);

/** A three-column table with an empty body row; the cursor goes before "列 1". */
export const insertTable = (state) => insertBlock(state, TABLE_TEMPLATE, 2);

/** An empty fenced code block; the cursor goes onto its empty line. */
export const insertCodeBlock = (state) => insertBlock(state, ['```', '', '```'], 4);

/** An empty math block; the cursor goes onto its empty line. */
export const insertMathBlock = (state) => insertBlock(state, ['$$', '', '$$'], 3);

/** A horizontal rule; the cursor stays where it was. */
export const insertHr = (state) => insertBlock(state, ['---'], null);

/** Selects the whole document. */
export const selectAll = (state) => ({ selection: { anchor: 0, head: state.doc.length } });

/**
 * The actions of the format toolbar's sixteen buttons by each button's
 * `data-fmt`: the formatting command and its arguments after the state. The
 * native menu's formatting items (bold, link, ul, ...) run the same actions.
 */
export const FORMAT_BUTTONS = Object.freeze({
  h: ['toggleLinePrefix', '## '],
  bold: ['wrapSelection', '**', '**'],
  italic: ['wrapSelection', '*', '*'],
  strike: ['wrapSelection', '~~', '~~'],
  code: ['wrapSelection', '`', '`'],
  mark: ['wrapSelection', '==', '=='],
  link: ['insertLink'],
  image: ['insertImage'],
  table: ['insertTable'],
  codeblock: ['insertCodeBlock'],
  math: ['insertMathBlock'],
  list: ['toggleLinePrefix', '- '],
  ol: ['toggleLinePrefix', '1. '],
  task: ['toggleLinePrefix', '- [ ] '],
  quote: ['toggleLinePrefix', '> '],
  hr: ['insertHr'],
});
