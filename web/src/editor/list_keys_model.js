// Tab and Shift+Tab on list items, and the indentation of a list item
// continued by Enter, worked out from an editor state and its Markdown
// syntax tree (no view).
//
// Tab on the first line of a list item nests it under the item before it:
// every line of the item moves to that item's text column (a list indented
// with tabs moves by one tab). Shift+Tab moves the item back to the column
// of the item it is nested in. An item the keys cannot move (the first of
// its list, or one at the top already) stays as it is.
import { ChangeSet, EditorSelection } from '@codemirror/state';

const TAB_SIZE = 4;

// The quote marks a line starts with ("> > "), which stay where they are.
const QUOTE_PREFIX = /^(?:[ \t]*>[ ]?)*/;
const LEADING_SPACE = /^[ \t]*/;

/** The width in columns of `space` (blanks and tabs) starting at column `col`. */
function columns(space, col = 0) {
  let c = col;
  for (const ch of space) c = ch === '\t' ? c + TAB_SIZE - (c % TAB_SIZE) : c + 1;
  return c - col;
}

// The innermost list item whose first line is `line`, or null.
function itemStartingOn(tree, line) {
  const text = line.text;
  const at = line.from + QUOTE_PREFIX.exec(text)[0].length;
  const pos = at + LEADING_SPACE.exec(text.slice(at - line.from))[0].length;
  for (let node = tree.resolveInner(pos, 1); node; node = node.parent) {
    if (node.name === 'ListItem') return node.from >= line.from && node.from <= line.to ? node : null;
  }
  return null;
}

/** The list items the selection's lines start, outermost only, in document order. */
function selectedItems(state, tree) {
  const { doc } = state;
  const items = [];
  for (const r of state.selection.ranges) {
    for (let n = doc.lineAt(r.from).number; n <= doc.lineAt(r.to).number; n++) {
      const item = itemStartingOn(tree, doc.line(n));
      if (item) items.push(item);
    }
  }
  items.sort((a, b) => a.from - b.from);
  return items.filter((item, i) => !items.slice(0, i).some((o) => item.from >= o.from && item.to <= o.to));
}

// Where the indentation of `line` starts (after its quote marks) and what it is.
function indentOf(line) {
  const start = QUOTE_PREFIX.exec(line.text)[0].length;
  const space = LEADING_SPACE.exec(line.text.slice(start))[0];
  return { from: line.from + start, space, col: columns(line.text.slice(0, start)) };
}

// The lines of `node`, as line objects.
function linesOf(doc, node) {
  const lines = [];
  for (let n = doc.lineAt(node.from).number; n <= doc.lineAt(node.to).number; n++) lines.push(doc.line(n));
  return lines;
}

// Whether the list holding `item` (the whole list at the top) is indented with tabs anywhere.
function listUsesTabs(doc, item) {
  let list = item.parent;
  for (let up = list; up; up = up.parent) if (up.name === 'BulletList' || up.name === 'OrderedList') list = up;
  return linesOf(doc, list).some((line) => indentOf(line).space.includes('\t'));
}

// The column where the text of `item` starts (after its marker and the blanks after it).
function textColumn(doc, item) {
  const line = doc.lineAt(item.from);
  const mark = item.getChild('ListMark');
  const markEnd = (mark ? mark.to : item.from) - line.from;
  const after = LEADING_SPACE.exec(line.text.slice(markEnd))[0];
  return columns(line.text.slice(0, markEnd)) + Math.max(1, Math.min(after.length, 4));
}

const markerColumn = (doc, item) => {
  const line = doc.lineAt(item.from);
  return columns(line.text.slice(0, item.from - line.from));
};

// Changes that take `cols` columns of indentation off every line of `item`.
function outdentItem(doc, item, cols, changes) {
  for (const line of linesOf(doc, item)) {
    const { from, space, col } = indentOf(line);
    let cut = 0;
    while (cut < space.length && columns(space.slice(0, cut), col) < cols) cut++;
    if (cut > 0) changes.push({ from, to: from + cut });
  }
}

/**
 * The changes Tab (`dir` 1) or Shift+Tab (`dir` -1) makes to the list items
 * the selection's lines start, as an array of change specs (empty when no
 * such item can move), or null when no selected line starts a list item.
 */
export function listIndentChanges(state, tree, dir) {
  const { doc } = state;
  const items = selectedItems(state, tree);
  if (!items.length) return null;
  const changes = [];
  for (const item of items) {
    const col = markerColumn(doc, item);
    if (dir > 0) {
      // (in a quote the line's quote mark stands between the items)
      let before = item.prevSibling;
      while (before && before.name !== 'ListItem') before = before.prevSibling;
      if (!before) continue;
      const step = listUsesTabs(doc, item) ? '\t' : ' '.repeat(Math.max(1, textColumn(doc, before) - col));
      for (const line of linesOf(doc, item)) {
        if (line.number > doc.lineAt(item.from).number && !line.text.trim()) continue;
        changes.push({ from: indentOf(line).from, insert: step });
      }
    } else {
      let outer = item.parent?.parent;
      while (outer && outer.name !== 'ListItem' && outer.name !== 'Document') outer = outer.parent;
      const target = outer && outer.name === 'ListItem' ? markerColumn(doc, outer) : indentOf(doc.lineAt(item.from)).col;
      if (col > target) outdentItem(doc, item, col - target, changes);
    }
  }
  return changes;
}

// `space` (the indentation of a new line, `cols` columns wide) written with
// the characters of `model` (the indentation of the line it continues) as
// far as they reach.
function alike(model, cols) {
  let out = '';
  for (const ch of model) {
    if (columns(out + ch) > cols) break;
    out += ch;
  }
  return out + ' '.repeat(cols - columns(out));
}

/**
 * The changes `tr` (an Enter that continued list or quote markup, from
 * `startState`) makes, with each new line's indentation written in the
 * characters of the line it continues: a tab-indented item goes on with
 * tabs, not with as many blanks. Answers null when nothing needs changing,
 * otherwise { changes, selection } for a transaction of `startState`.
 */
export function keepIndentCharacters(startState, tr) {
  const specs = [];
  let changed = false;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    const text = inserted.toString();
    const model = LEADING_SPACE.exec(startState.doc.lineAt(fromA).text)[0];
    let insert = text;
    if (model.includes('\t') && text.includes('\n')) {
      insert = text.replace(/\n([ \t]*)/g, (_, space) => `\n${alike(model, columns(space))}`);
      changed ||= insert !== text;
    }
    specs.push({ from: fromA, to: toA, insert });
  });
  if (!changed) return null;
  const changes = ChangeSet.of(specs, startState.doc.length);
  const back = tr.changes.invert(startState.doc);
  const ranges = tr.selection.ranges.map((r) => {
    const pos = changes.mapPos(back.mapPos(r.head, 1), 1);
    return EditorSelection.cursor(pos);
  });
  return { changes, selection: EditorSelection.create(ranges, tr.selection.mainIndex) };
}
