// Pipe tables as data: the parser, the formatter that writes every table in
// one column-aligned layout, the row, column and alignment operations, the
// lookup of the table at a document position and the table menu. No DOM, no
// native channel: the menu's actions get the editor view handed in.
import { isolateHistory } from '@codemirror/commands';
import { syntaxTree } from '@codemirror/language';
import { codeSpanEnd } from '../editor/editor_model.js';
import { topBlockScan } from '../editor/top_blocks_model.js';

/**
 * @typedef {{ headers: string[], aligns: string[], rows: string[][] }} TableModel
 * @typedef {{ from: number, to: number, source: string, rowIdx: number, colIdx: number, ncol: number }} TableContext
 */

const PIPE = 124; // "|"
const BACKSLASH = 92; // "\"

/** Whether the character at `i` is a "|" that no backslash escapes. */
function isCellBorder(text, i) {
  return text.charCodeAt(i) === PIPE && (i === 0 || text.charCodeAt(i - 1) !== BACKSLASH);
}

/**
 * The cells of one table line: trimmed, without one outer "|" on each side,
 * split at every "|" that no backslash escapes, "\|" read as "|", each trimmed.
 */
export function splitTableRow(line) {
  let text = line.trim();
  if (text.startsWith('|')) text = text.slice(1);
  // An escaped pipe at the end belongs to the last cell.
  if (text.endsWith('|') && isCellBorder(text, text.length - 1)) text = text.slice(0, -1);
  // Without a backslash every "|" is a border.
  if (!text.includes('\\')) return text.split('|').map((cell) => cell.trim());
  const cells = [];
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    if (isCellBorder(text, i)) {
      cells.push(text.slice(start, i));
      start = i + 1;
    }
  }
  cells.push(text.slice(start));
  return cells.map((cell) => cell.replaceAll('\\|', '|').trim());
}

/**
 * Whether a "|" that no backslash escapes stands inside a code span of the
 * line: the table splits the cell there, so a rewrite (which pads cells)
 * would change what the code holds.
 */
function pipeInCode(line) {
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c === BACKSLASH) {
      i++;
      continue;
    }
    if (c !== 96 /* ` */) continue;
    const end = codeSpanEnd(line, i);
    let run = 1;
    while (line.charCodeAt(i + run) === 96) run++;
    if (end < 0) {
      i += run - 1;
      continue;
    }
    for (let j = i + run; j < end - run; j++) if (isCellBorder(line, j)) return true;
    i = end - 1;
  }
  return false;
}

/**
 * Whether a table's text can be written back from its model without losing
 * or changing any cell's text: no row has more cells than the header, and
 * no cell border stands inside a code span.
 */
export function tableWritesBack(text) {
  const lines = String(text)
    .split('\n')
    .filter((line) => line.trim() !== '');
  const n = splitTableRow(lines[0] ?? '').length;
  return lines.every((line, i) => (i === 1 || splitTableRow(line).length <= n) && !(line.includes('`') && pipeInCode(line)));
}

/** The alignment a delimiter cell gives its column: "left", "center", "right" or "". */
export function columnAlign(cell) {
  const text = cell.trim();
  const starts = text.startsWith(':');
  const ends = text.endsWith(':');
  if (starts && ends) return 'center';
  if (ends) return 'right';
  if (starts) return 'left';
  return '';
}

function fit(cells, n) {
  const out = cells.slice(0, n);
  while (out.length < n) out.push('');
  return out;
}

/** The model of a table's text; every row and the aligns have as many entries as the headers. */
export function parseTable(text) {
  const lines = String(text)
    .split('\n')
    .filter((line) => line.trim() !== '');
  const headers = splitTableRow(lines[0] ?? '');
  const n = Math.max(1, headers.length);
  const aligns = lines.length > 1 ? splitTableRow(lines[1]).map(columnAlign) : [];
  return {
    headers: fit(headers, n),
    aligns: fit(aligns, n),
    rows: lines.slice(2).map((line) => fit(splitTableRow(line), n)),
  };
}

// Characters that take no column of their own: combining marks, the zero
// width joiner and non-joiner, variation selectors, emoji skin tones and the
// tag characters of subdivision flags.
const JOINING = /[\p{M}\u200c\u200d\ufe00-\ufe0f\u{1f3fb}-\u{1f3ff}\u{e0020}-\u{e007f}]/u;
// Text in which every character takes one column.
const NARROW = /^[\x20-\x7e]*$/;
const isRegionalIndicator = (cp) => cp >= 0x1f1e6 && cp <= 0x1f1ff;

/**
 * How many columns a cell's text takes in the editor: 2 for a character from
 * U+1100 up (CJK, full-width forms, emoji), 1 for any other. Counted by code
 * point, and an emoji built of several code points (skin tone, joined
 * sequence, flag, presentation selector) is one wide character.
 */
export function cellWidth(text) {
  if (NARROW.test(text)) return text.length;
  let width = 0;
  let prev = 0; // width of the character before, 0 after a joiner
  let afterJoiner = false;
  let pendingFlag = false;
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    if (cp === 0xfe0f && prev === 1) {
      // an emoji presentation selector makes a narrow symbol wide
      width += 1;
      prev = 2;
      continue;
    }
    // No character below U+0300 or among the CJK ideographs joins another.
    if (cp >= 0x300 && !(cp >= 0x4e00 && cp <= 0x9fff) && JOINING.test(ch)) {
      afterJoiner = cp === 0x200d;
      continue;
    }
    if (afterJoiner) {
      afterJoiner = false;
      continue;
    }
    if (isRegionalIndicator(cp)) {
      if (pendingFlag) {
        pendingFlag = false;
        continue;
      }
      pendingFlag = true;
    } else {
      pendingFlag = false;
    }
    prev = cp >= 0x1100 ? 2 : 1;
    width += prev;
  }
  return width;
}

/**
 * The cell of each column with the widest text (header included): drawn in a
 * table of which only some rows are shown, it keeps the columns as wide as
 * they would be with all rows.
 */
export function widestCells(model) {
  return model.headers.map((header, c) => {
    let widest = header;
    let width = cellWidth(header);
    for (const row of model.rows) {
      const text = row[c];
      // A text is never wider than two columns a code unit.
      if (text.length * 2 <= width) continue;
      const w = cellWidth(text);
      if (w > width) [widest, width] = [text, w];
    }
    return widest;
  });
}

/**
 * Which body rows to draw when only `top`..`bottom` (pixels from the first
 * body row's top) is in view: {start, end}, rows start..end-1, reaching
 * `margin` pixels past the view on both sides. `heights` holds each row's
 * measured height, 0 for a row not measured yet, which counts `estimate`.
 */
export function rowWindow(heights, estimate, top, bottom, margin) {
  const n = heights.length;
  let y = 0;
  let start = 0;
  for (; start < n; start++) {
    const h = heights[start] || estimate;
    if (y + h > top - margin) break;
    y += h;
  }
  let end = start;
  for (; end < n && y < bottom + margin; end++) y += heights[end] || estimate;
  return { start: Math.min(start, Math.max(0, n - 1)), end: Math.max(end, Math.min(start + 1, n)) };
}

/** The height of rows from..to-1, as rowWindow counts it. */
export function rowsHeight(heights, estimate, from, to) {
  let y = 0;
  for (let r = from; r < to; r++) y += heights[r] || estimate;
  return y;
}

const escapeCell = (text) => text.replaceAll('|', '\\|');

function padCell(text, textWidth, width, align) {
  const room = Math.max(0, width - textWidth);
  if (align === 'right') return ' '.repeat(room) + text;
  if (align === 'center') {
    const before = Math.floor(room / 2);
    return ' '.repeat(before) + text + ' '.repeat(room - before);
  }
  return text + ' '.repeat(room);
}

function delimiterCell(width, align) {
  if (align === 'center') return `:${'-'.repeat(width - 2)}:`;
  if (align === 'left') return `:${'-'.repeat(width - 1)}`;
  if (align === 'right') return `${'-'.repeat(width - 1)}:`;
  return '-'.repeat(width);
}

const tableLine = (cells) => `| ${cells.join(' | ')} |`;

/** The table in its canonical layout: columns padded to one width, no line break at the end. */
export function formatTable(model) {
  const { aligns } = model;
  const header = model.headers.map(escapeCell);
  const body = model.rows.map((row) => row.map(escapeCell));
  const measure = (cells) => cells.map((cell) => cellWidth(cell));
  const headerWidths = measure(header);
  const bodyWidths = body.map(measure);
  const widths = headerWidths.map((w, c) => {
    let width = Math.max(3, w);
    for (const row of bodyWidths) width = Math.max(width, row[c] ?? 0);
    return width;
  });
  const line = (cells, cellWidths) => tableLine(widths.map((w, c) => padCell(cells[c] ?? '', cellWidths[c] ?? 0, w, aligns[c])));
  return [
    line(header, headerWidths),
    tableLine(widths.map((w, c) => delimiterCell(w, aligns[c]))),
    ...body.map((row, r) => line(row, bodyWidths[r])),
  ].join('\n');
}

// ---- operations ----------------------------------------------------------------

const emptyRow = (model) => model.headers.map(() => '');

function insertColumn(model, at) {
  const i = Math.min(Math.max(at, 0), model.headers.length);
  model.headers.splice(i, 0, '');
  model.aligns.splice(i, 0, '');
  for (const row of model.rows) row.splice(i, 0, '');
}

function swapColumns(model, a, b) {
  for (const list of [model.headers, model.aligns, ...model.rows]) [list[a], list[b]] = [list[b], list[a]];
}

/**
 * Each operation changes the model in place and leaves it as it is when its
 * condition does not hold. Rows are counted as in `TableContext`: 0 is the
 * header, 1... the body rows.
 */
const OPERATIONS = {
  insertRowAbove(model, rowIdx) {
    if (rowIdx >= 1 && rowIdx <= model.rows.length) model.rows.splice(rowIdx - 1, 0, emptyRow(model));
  },
  insertRowBelow(model, rowIdx) {
    if (rowIdx >= 0 && rowIdx <= model.rows.length) model.rows.splice(rowIdx, 0, emptyRow(model));
  },
  deleteRow(model, rowIdx) {
    if (rowIdx >= 1 && rowIdx <= model.rows.length) model.rows.splice(rowIdx - 1, 1);
  },
  moveRowUp(model, rowIdx) {
    if (rowIdx >= 2 && rowIdx <= model.rows.length) {
      const { rows } = model;
      [rows[rowIdx - 2], rows[rowIdx - 1]] = [rows[rowIdx - 1], rows[rowIdx - 2]];
    }
  },
  moveRowDown(model, rowIdx) {
    if (rowIdx >= 1 && rowIdx < model.rows.length) {
      const { rows } = model;
      [rows[rowIdx - 1], rows[rowIdx]] = [rows[rowIdx], rows[rowIdx - 1]];
    }
  },
  insertColumnLeft(model, colIdx) {
    insertColumn(model, colIdx);
  },
  insertColumnRight(model, colIdx) {
    insertColumn(model, colIdx + 1);
  },
  deleteColumn(model, colIdx) {
    if (model.headers.length < 2 || colIdx < 0 || colIdx >= model.headers.length) return;
    for (const list of [model.headers, model.aligns, ...model.rows]) list.splice(colIdx, 1);
  },
  moveColumnLeft(model, colIdx) {
    if (colIdx >= 1 && colIdx < model.headers.length) swapColumns(model, colIdx, colIdx - 1);
  },
  moveColumnRight(model, colIdx) {
    if (colIdx >= 0 && colIdx < model.headers.length - 1) swapColumns(model, colIdx, colIdx + 1);
  },
  setColumnAlign(model, colIdx, align) {
    if (colIdx >= 0 && colIdx < model.headers.length) model.aligns[colIdx] = align;
  },
};

/** Parses `source`, applies the named operation with `args`, and formats the result. */
export function editTable(source, operation, ...args) {
  const model = parseTable(source);
  OPERATIONS[operation](model, ...args);
  return formatTable(model);
}

export const insertRowAbove = (source, rowIdx) => editTable(source, 'insertRowAbove', rowIdx);
export const insertRowBelow = (source, rowIdx) => editTable(source, 'insertRowBelow', rowIdx);
export const deleteRow = (source, rowIdx) => editTable(source, 'deleteRow', rowIdx);
export const moveRowUp = (source, rowIdx) => editTable(source, 'moveRowUp', rowIdx);
export const moveRowDown = (source, rowIdx) => editTable(source, 'moveRowDown', rowIdx);
export const insertColumnLeft = (source, colIdx) => editTable(source, 'insertColumnLeft', colIdx);
export const insertColumnRight = (source, colIdx) => editTable(source, 'insertColumnRight', colIdx);
export const deleteColumn = (source, colIdx) => editTable(source, 'deleteColumn', colIdx);
export const moveColumnLeft = (source, colIdx) => editTable(source, 'moveColumnLeft', colIdx);
export const moveColumnRight = (source, colIdx) => editTable(source, 'moveColumnRight', colIdx);
export const setColumnAlign = (source, colIdx, align) => editTable(source, 'setColumnAlign', colIdx, align);

/** Sets one cell (row 0 is the header) to `value` trimmed and formats the table. */
export function setTableCell(source, row, col, value, addRow = false) {
  const model = parseTable(source);
  const cells = row === 0 ? model.headers : model.rows[row - 1];
  if (cells && col >= 0 && col < cells.length) cells[col] = String(value).trim();
  if (addRow) model.rows.push(emptyRow(model));
  return { text: formatTable(model), rowCount: model.rows.length, ncol: model.headers.length };
}

// ---- tables in the document ------------------------------------------------------

/**
 * The top-level tables the syntax tree knows so far: {from, to} from first
 * line start to last line end. Kept per tree, and carried to a tree that
 * only grew past the last one asked (see top_blocks_model.js). Not to be
 * changed.
 */
export function topLevelTables(state, tree = syntaxTree(state)) {
  return tablesOf(state.doc, tree);
}

const tablesOf = topBlockScan((doc, cursor) => (cursor.name === 'Table' ? { from: doc.lineAt(cursor.from).from, to: doc.lineAt(cursor.to).to } : null));

/**
 * The table of `tables` that shows its text instead of being drawn, or null:
 * 1. one that a non-empty `selection` ({from, to, head}) begins or ends
 *    inside (a search match in a cell is shown and marked);
 * 2. after an edit of the user's own, the one being typed: whose lines hold
 *    the cursor `head`, or with the cursor at the start of the line right
 *    after it (where Enter at its end puts the next row);
 * 3. otherwise the one that started at `previousFrom`, while the cursor is
 *    still there, so that a table stays text until the cursor leaves it.
 */
export function revealedTable(tables, selection, previousFrom, edited) {
  const { from, to, head } = selection;
  const inside = (t, pos) => pos > t.from && pos < t.to;
  if (from < to) {
    const selected = tables.find((t) => inside(t, from) || inside(t, to));
    if (selected) return selected;
  }
  const near = (t) => head >= t.from && head <= t.to + 1;
  if (edited) return tables.find(near) ?? null;
  return tables.find((t) => t.from === previousFrom && near(t)) ?? null;
}

function enclosingTable(tree, pos, side) {
  for (let node = tree.resolveInner(pos, side); node; node = node.parent) {
    if (node.name === 'Table') return node;
  }
  return null;
}

/** The table context at `position`, or null outside every top-level table. */
export function tableAtCursor(state, position) {
  const tree = syntaxTree(state);
  const table = enclosingTable(tree, position, -1) ?? enclosingTable(tree, position, 1);
  if (!table || table.parent?.type.isTop !== true) return null;
  const { doc } = state;
  const first = doc.lineAt(table.from);
  const from = first.from;
  const to = doc.lineAt(table.to).to;
  const source = doc.sliceString(from, to);
  const pos = Math.min(Math.max(position, from), to);
  const line = doc.lineAt(pos);
  const index = line.number - first.number;
  const ncol = parseTable(source).headers.length;
  let pipes = 0;
  for (let i = 0; i < pos - line.from; i++) if (isCellBorder(line.text, i)) pipes++;
  if (line.text.trim().startsWith('|')) pipes--;
  return {
    from,
    to,
    source,
    rowIdx: index < 2 ? 0 : index - 1,
    colIdx: Math.min(Math.max(pipes, 0), ncol - 1),
    ncol,
  };
}

/**
 * Where a table last seen at `from` with the text `source` is now: there
 * when the text is still there, else the one top-level table with that very
 * text, else null (it was edited, removed or belongs to another document).
 */
export function locateTable(state, from, source) {
  const to = from + source.length;
  if (to <= state.doc.length && state.doc.sliceString(from, to) === source) return { from, to };
  const same = topLevelTables(state).filter((t) => t.to - t.from === source.length && state.doc.sliceString(t.from, t.to) === source);
  return same.length === 1 ? same[0] : null;
}

/**
 * The transaction spec that writes a table's new text over from..to: an undo
 * step of its own, never joined with the edit before or after it.
 */
export function tableWrite(from, to, text) {
  return { changes: { from, to, insert: text }, annotations: isolateHistory.of('full') };
}

/**
 * Replaces the table that `context` names by `text` as one transaction, when
 * the table can still be found; returns whether it wrote.
 */
export function replaceTable(view, context, text) {
  const place = locateTable(view.state, context.from, context.source);
  if (!place) return false;
  view.dispatch(tableWrite(place.from, place.to, text));
  return true;
}

/** The table menu: label, operation, whether it takes the row (else the column), extra argument, disabled test. */
export const TABLE_MENU = Object.freeze([
  { label: '上方插入行', op: 'insertRowAbove', row: true, off: (c) => c.rowIdx === 0 },
  { label: '下方插入行', op: 'insertRowBelow', row: true },
  { label: '上移此行', op: 'moveRowUp', row: true, off: (c) => c.rowIdx === 0 },
  { label: '下移此行', op: 'moveRowDown', row: true, off: (c) => c.rowIdx === 0 },
  { label: '删除此行', op: 'deleteRow', row: true, off: (c) => c.rowIdx === 0 },
  'sep',
  { label: '左侧插入列', op: 'insertColumnLeft' },
  { label: '右侧插入列', op: 'insertColumnRight' },
  { label: '左移此列', op: 'moveColumnLeft' },
  { label: '右移此列', op: 'moveColumnRight' },
  { label: '删除此列', op: 'deleteColumn', off: (c) => c.ncol <= 1 },
  'sep',
  { label: '列左对齐', op: 'setColumnAlign', arg: 'left' },
  { label: '列居中', op: 'setColumnAlign', arg: 'center' },
  { label: '列右对齐', op: 'setColumnAlign', arg: 'right' },
]);

/**
 * The table menu for `context` as context-menu items. Each item rewrites the
 * whole table, also when the operation is refused, so the table ends up in
 * its canonical layout; a table that is no longer there is left alone.
 */
export function tableMenuItems(view, context) {
  return TABLE_MENU.map((entry) => {
    if (entry === 'sep') return 'sep';
    const index = entry.row ? context.rowIdx : context.colIdx;
    const args = entry.arg === undefined ? [index] : [index, entry.arg];
    return {
      label: entry.label,
      disabled: entry.off ? entry.off(context) : false,
      run: () => {
        replaceTable(view, context, editTable(context.source, entry.op, ...args));
        view.focus();
      },
    };
  });
}

/**
 * The table menu's items for a position of the editor, or none outside a
 * top-level table and in one that a rewrite would lose text of (see
 * tableWritesBack).
 */
export function tableItemsAt(view, position) {
  const context = tableAtCursor(view.state, position);
  return context && tableWritesBack(context.source) ? tableMenuItems(view, context) : [];
}

// ---- a cell's text as markup --------------------------------------------------------

const escapeHtml = (text) =>
  text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll('"', '&quot;');

// Only these addresses become links; anything else (a script address, a
// relative path that would navigate the page away) stays text.
const LINK_SCHEME = /^(?:https?:|mailto:)/i;

/**
 * The markup shown for a cell's text: escaped, with code, strong, emphasis,
 * strike-through and links drawn. Code spans are taken out first, so that
 * what they hold stays as written.
 */
export function renderCellMarkdown(text) {
  const codes = [];
  let html = escapeHtml(String(text).trim()).replace(/`([^`]+)`/g, (_, code) => {
    codes.push(code);
    return `\u0000${codes.length - 1}\u0000`;
  });
  html = html
    .replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
    .replace(/\*([^*]+)\*/g, '<em>$1</em>')
    .replace(/~~([^~]+)~~/g, '<del>$1</del>')
    .replace(/\[([^\]]*)\]\(([^\s)]*)[^)]*\)/g, (_, label, url) =>
      LINK_SCHEME.test(url) ? `<a href="${url}">${label}</a>` : label,
    );
  return html.replace(/\u0000(\d+)\u0000/g, (_, i) => `<code>${codes[Number(i)]}</code>`);
}
