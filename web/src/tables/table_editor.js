// Tables drawn as tables in the live preview: the state field that places a
// block widget over every top-level table, the widget with its cells, grips
// and add buttons, and cell editing. Every change goes through the table
// model and is written back as one transaction over the table's whole text.
import { StateField } from '@codemirror/state';
import { Decoration, EditorView, runScopeHandlers, WidgetType } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { changedWithin, movedSet } from '../editor/block_set_model.js';
import { showContextMenu } from '../editor/context_menu.js';
import { isInLineEdit } from '../editor/editor_model.js';
import { grownLineFrom } from '../editor/top_blocks_model.js';
import {
  insertColumnRight,
  insertRowBelow,
  parseTable,
  renderCellMarkdown,
  revealedTable,
  setTableCell,
  tableMenuItems,
  rowsHeight,
  rowWindow,
  tableWrite,
  tableWritesBack,
  topLevelTables,
  widestCells,
} from './table_model.js';

// Ctrl+<key> chords that leave a cell for the editor's own binding (save, save as, open).
const FILE_CHORD_KEYS = new Set(['s', 'o']);

/** The cell whose editor opens when the table with that source is drawn next: {source, row, col} or null. */
let pendingCellFocus = null;

/** The drawing behind each table element the editor shows. */
const tableViews = new WeakMap();

/** The drawn tables that draw only some of their rows. */
const windowedViews = new Set();

// ---- where a drawn table is -----------------------------------------------------------

/**
 * The document range of the widget element `wrap` drawn for `source`, found
 * when it is needed; null when the element has left the editor or the text
 * there is no longer that table's (the document changed or another tab's
 * document is shown).
 */
function widgetRange(view, wrap, source) {
  if (!wrap.isConnected || !view.contentDOM.contains(wrap)) return null;
  let from;
  try {
    from = view.posAtDOM(wrap);
  } catch {
    return null;
  }
  const to = from + source.length;
  if (to > view.state.doc.length || view.state.sliceDoc(from, to) !== source) return null;
  return { from, to };
}

function writeTable(view, range, text) {
  view.dispatch(tableWrite(range.from, range.to, text));
}

/**
 * Writes `value` into cell (row, col) of the table drawn in `wrap` and the
 * table in its canonical layout; returns whether anything was written.
 */
export function commitCellEdit(view, wrap, source, row, col, value) {
  return commitCell(view, wrap, source, row, col, value) === 'wrote';
}

const cellTextOf = (model, row, col) => (row === 0 ? model.headers : model.rows[row - 1])?.[col] ?? '';

// A cell left as it was writes nothing: the table keeps its layout.
const unchanged = (source, row, col, value) => String(value).trim() === cellTextOf(parseTable(source), row, col);

function commitCell(view, wrap, source, row, col, value) {
  const range = widgetRange(view, wrap, source);
  if (!range) return 'gone';
  if (unchanged(source, row, col, value)) return 'same';
  const { text } = setTableCell(source, row, col, value);
  if (text === source) return 'same';
  writeTable(view, range, text);
  return 'wrote';
}

// ---- the widget -------------------------------------------------------------------------

// Text without any of the characters the cell markup looks for goes in as text.
const PLAIN = /^[^`*~[&<>"]*$/;

function cellSpan(text) {
  const span = document.createElement('span');
  span.className = 'cm-tbl-cell-text';
  const trimmed = text.trim();
  if (!trimmed) return span;
  // Markup made from escaped text; only code, emphasis and outside links are added.
  if (PLAIN.test(trimmed)) span.textContent = trimmed;
  else span.innerHTML = renderCellMarkdown(trimmed);
  return span;
}

function button(tag, className, text, title) {
  const el = document.createElement(tag);
  el.className = className;
  el.textContent = text;
  el.title = title;
  return el;
}

const clamp = (n, lo, hi) => Math.min(Math.max(n, lo), hi);

// A table of more body rows than this draws only the rows in and near the
// view, with a spacer of their height for the others, and draws rows as
// they are scrolled to; a smaller one is drawn whole.
const ALL_ROWS = 150;
// How far past the view rows are drawn.
const MARGIN_PX = 1200;
// A row's height in a table none of whose rows was measured yet: the mean
// of the table measured last, so that a table drawn anew (its text
// rewritten and parsed again) puts the same rows where the view is.
let lastRowHeight = 34;

function spacerRow(ncol) {
  const tr = document.createElement('tr');
  tr.className = 'cm-tbl-spacer';
  tr.setAttribute('aria-hidden', 'true');
  for (let c = 0; c < ncol; c++) tr.append(document.createElement('td'));
  return tr;
}

/**
 * Draws one table; `source` is the table's text. The presses and context
 * menus of all cells, grips and add buttons are handled by two listeners on
 * the table's element. Body rows start..end-1 (counted from 0) are drawn;
 * in a windowed table the spacers above and below them stand for the rest,
 * and the widest text of each column, drawn invisibly in the top spacer,
 * keeps the columns as wide as all rows would make them.
 */
class TableView {
  constructor(view, source) {
    this.view = view;
    this.source = source;
    this.model = parseTable(source);
    this.ncol = this.model.headers.length;
    this.windowed = this.model.rows.length > ALL_ROWS;
    this.heights = new Float64Array(this.model.rows.length);
    this.start = 0;
    this.end = this.windowed ? Math.min(this.model.rows.length, Math.ceil((2 * MARGIN_PX) / lastRowHeight)) : this.model.rows.length;
    this.wrap = document.createElement('div');
    this.wrap.className = 'cm-md-table';
    this.draw();
    this.wrap.addEventListener('mousedown', (e) => this.onMouseDown(e));
    this.wrap.addEventListener('contextmenu', (e) => this.onContextMenu(e));
    tableViews.set(this.wrap, this);
    if (this.windowed) {
      this.measureRequest = { key: this, read: () => this.readPlace(), write: (place) => place && this.place(place) };
      this.onScroll = () => this.view.requestMeasure(this.measureRequest);
      view.scrollDOM.addEventListener('scroll', this.onScroll, { passive: true });
      windowedViews.add(this);
      view.requestMeasure(this.measureRequest);
    }
    this.openPendingCell();
  }

  destroy() {
    if (this.onScroll) this.view.scrollDOM.removeEventListener('scroll', this.onScroll);
    windowedViews.delete(this);
  }

  /**
   * Opens the cell a Tab or an arrow moved to once this drawing of the
   * table is in the editor. That is right after the update that wrote the
   * table, before the page takes its next event: a key typed while the
   * table was being rewritten lands in the new cell, not on the page.
   */
  openPendingCell() {
    const pending = pendingCellFocus;
    if (!pending || pending.source !== this.source) return;
    pendingCellFocus = null;
    const open = (late) => {
      if (!this.wrap.isConnected) {
        if (!late) requestAnimationFrame(() => open(true));
        return;
      }
      const el = this.shownCell(pending.row, pending.col);
      if (el) this.edit(el, pending.row, pending.col);
    };
    queueMicrotask(() => open(false));
  }

  /**
   * Shows the table's new text in the elements drawn for the old one: the
   * header cells whose text changed and the drawn rows are drawn again. A
   * change of the columns, their alignment or whether only some rows are
   * drawn answers false (the table is then drawn anew). An edit still open
   * is dropped, as it would be with a new drawing.
   */
  update(source) {
    const model = parseTable(source);
    const old = this.model;
    if (model.headers.length !== this.ncol || model.aligns.some((a, c) => a !== old.aligns[c])) return false;
    if ((model.rows.length > ALL_ROWS) !== this.windowed) return false;
    if (this.active) {
      this.active.drop();
      this.active = null;
    }
    const head = this.wrap.querySelector('thead tr');
    model.headers.forEach((text, c) => {
      const el = head.children[c];
      const input = el.querySelector('.cm-tbl-cell-input');
      if (input || text !== old.headers[c]) (input ?? el.querySelector('.cm-tbl-cell-text')).replaceWith(cellSpan(text));
    });
    this.source = source;
    this.model = model;
    if (this.heights.length !== model.rows.length) {
      const heights = new Float64Array(model.rows.length);
      heights.set(this.heights.subarray(0, Math.min(heights.length, this.heights.length)));
      this.heights = heights;
    }
    const n = model.rows.length;
    const end = this.windowed ? Math.min(Math.max(this.end, Math.min(n, this.start + 1)), n) : n;
    this.setRows(Math.min(this.start, Math.max(0, end - 1)), end, true);
    if (this.windowed) this.view.requestMeasure(this.measureRequest);
    this.openPendingCell();
    return true;
  }

  row(cells, row) {
    const tr = document.createElement('tr');
    if (row % 2 === 0) tr.className = 'cm-tbl-even';
    cells.forEach((text, c) => tr.append(this.cell('td', text, row, c)));
    return tr;
  }

  cellText(row, col) {
    return cellTextOf(this.model, row, col);
  }

  cellAt(row, col) {
    return this.wrap.querySelector(`[data-r="${row}"][data-c="${col}"]`);
  }

  /** The element of cell (row, col), its row drawn first when it is not. */
  shownCell(row, col) {
    if (row > 0 && (row - 1 < this.start || row - 1 >= this.end)) {
      const around = Math.ceil(MARGIN_PX / this.estimate());
      this.setRows(Math.max(0, row - 1 - around), Math.min(this.model.rows.length, row + around));
    }
    return this.cellAt(row, col);
  }

  draw() {
    const { model, wrap } = this;
    const table = document.createElement('table');
    const headRow = document.createElement('tr');
    model.headers.forEach((text, c) => headRow.append(this.cell('th', text, 0, c)));
    const thead = document.createElement('thead');
    thead.append(headRow);
    this.tbody = document.createElement('tbody');
    if (this.windowed) {
      this.above = spacerRow(this.ncol);
      widestCells(model).forEach((text, c) => {
        const sizer = cellSpan(text);
        sizer.className = 'cm-tbl-sizer';
        this.above.children[c].append(sizer);
      });
      this.below = spacerRow(this.ncol);
      this.tbody.append(this.above, this.below);
    }
    const { start, end } = this;
    this.start = this.end = 0;
    this.setRows(start, end);
    table.append(thead, this.tbody);
    const scroll = document.createElement('div');
    scroll.className = 'cm-md-table-scroll';
    scroll.append(table);
    wrap.append(
      scroll,
      button('div', 'cm-tbl-add cm-tbl-add-row', '＋', '在末尾添加一行'),
      button('div', 'cm-tbl-add cm-tbl-add-col', '＋', '在末尾添加一列'),
    );
  }

  /** The mean height of the rows measured so far, or of the table measured last. */
  estimate() {
    return this.measured ? this.measuredSum / this.measured : lastRowHeight;
  }

  /**
   * Draws body rows start..end-1 in place of those drawn: rows drawn in both
   * stay as they are (all are drawn anew with `fresh`), and the spacers take
   * the height of the rows left out.
   */
  setRows(start, end, fresh = false) {
    const { tbody, model } = this;
    const before = this.below ?? null;
    const drawn = [...tbody.children].filter((tr) => tr !== this.above && tr !== this.below);
    const keepFrom = fresh ? end : Math.max(start, this.start);
    const keepTo = fresh ? end : Math.min(end, this.end);
    drawn.forEach((tr, i) => {
      const r = this.start + i;
      if (r < keepFrom || r >= keepTo) tr.remove();
    });
    const make = (from, to) => {
      const part = document.createDocumentFragment();
      for (let r = from; r < to; r++) part.append(this.row(model.rows[r], r + 1));
      return part;
    };
    if (keepFrom >= keepTo) {
      tbody.insertBefore(make(start, end), before);
    } else {
      tbody.insertBefore(make(start, keepFrom), tbody.children[this.above ? 1 : 0] ?? before);
      tbody.insertBefore(make(keepTo, end), before);
    }
    this.start = start;
    this.end = end;
    if (this.windowed) {
      const estimate = this.estimate();
      this.above.style.height = `${rowsHeight(this.heights, estimate, 0, start)}px`;
      this.below.style.height = `${rowsHeight(this.heights, estimate, end, model.rows.length)}px`;
    }
  }

  /**
   * Read when the editor measures: the part of the body in view and the
   * first drawn row there (to keep it in place), and the height of every
   * drawn row. Null when the table is out of view.
   */
  readPlace() {
    if (!this.wrap.isConnected) return null;
    const box = this.view.scrollDOM.getBoundingClientRect();
    const body = this.tbody.getBoundingClientRect();
    if (body.bottom < box.top || body.top > box.bottom) return null;
    const drawn = [...this.tbody.children].filter((tr) => tr !== this.above && tr !== this.below);
    let anchor = null;
    drawn.forEach((tr, i) => {
      const rect = tr.getBoundingClientRect();
      const r = this.start + i;
      if (rect.height > 0) {
        if (!this.heights[r]) {
          this.measured = (this.measured ?? 0) + 1;
          this.measuredSum = (this.measuredSum ?? 0) + rect.height;
        } else this.measuredSum += rect.height - this.heights[r];
        this.heights[r] = rect.height;
      }
      if (!anchor && rect.bottom > box.top) anchor = { row: r, top: rect.top };
    });
    if (this.measured) lastRowHeight = this.estimate();
    return { top: box.top - body.top, bottom: box.bottom - body.top, anchor };
  }

  /**
   * Draws the rows in and near the view when those drawn no longer cover
   * it, keeping the first row in view where it was on the screen. The row
   * holding an open cell is never dropped: its cell is written first, as
   * when it is left.
   */
  place({ top, bottom, anchor }) {
    const estimate = this.estimate();
    const seen = rowWindow(this.heights, estimate, top, bottom, 0);
    if (seen.start >= this.start && seen.end <= this.end) return;
    const { start, end } = rowWindow(this.heights, estimate, top, bottom, MARGIN_PX);
    const open = this.active ? Number(this.active.el.dataset.r) - 1 : -1;
    if (open >= 0 && (open < start || open >= end)) {
      setTimeout(() => {
        this.active?.leave();
        this.view.requestMeasure(this.measureRequest);
      });
      return;
    }
    this.setRows(start, end);
    if (anchor && anchor.row >= start && anchor.row < end) {
      const moved = this.tbody.children[1 + anchor.row - start].getBoundingClientRect().top - anchor.top;
      if (Math.abs(moved) >= 1) this.view.scrollDOM.scrollTop += moved;
    }
  }

  /** Scrolls the editor the least way that shows `el` whole. */
  reveal(el) {
    const box = this.view.scrollDOM.getBoundingClientRect();
    const rect = el.getBoundingClientRect();
    if (rect.top < box.top) this.view.scrollDOM.scrollTop -= box.top - rect.top;
    else if (rect.bottom > box.bottom) this.view.scrollDOM.scrollTop += rect.bottom - box.bottom;
  }

  cell(tag, text, row, col) {
    const el = document.createElement(tag);
    el.dataset.r = String(row);
    el.dataset.c = String(col);
    const align = this.model.aligns[col];
    if (align) el.style.textAlign = align;
    el.append(cellSpan(text));
    if (row === 0 || col === 0) {
      const grip =
        row === 0
          ? button('button', 'cm-tbl-grip cm-tbl-colgrip', '▾', '列操作')
          : button('button', 'cm-tbl-grip cm-tbl-rowgrip', '⋮', '行操作');
      grip.tabIndex = -1;
      el.append(grip);
    }
    return el;
  }

  /** The cell element around an event's target, with its row and column. */
  cellOf(target) {
    const el = target instanceof Element ? target.closest('[data-r]') : null;
    return el && this.wrap.contains(el) ? { el, row: Number(el.dataset.r), col: Number(el.dataset.c) } : null;
  }

  onMouseDown(e) {
    const target = e.target instanceof Element ? e.target : null;
    const at = this.cellOf(target);
    if (target?.closest('.cm-tbl-grip') && at) {
      this.showMenu(e, at.row, at.col);
      return;
    }
    if (e.button !== 0) return;
    // A press that nothing inside handles leaves the editor's selection alone.
    e.preventDefault();
    const add = target?.closest('.cm-tbl-add');
    if (add) {
      e.stopPropagation();
      const text = add.classList.contains('cm-tbl-add-row')
        ? insertRowBelow(this.source, this.model.rows.length)
        : insertColumnRight(this.source, this.ncol - 1);
      const range = widgetRange(this.view, this.wrap, this.source);
      if (range) writeTable(this.view, range, text);
      this.view.focus();
    } else if (at) {
      e.stopPropagation();
      this.edit(at.el, at.row, at.col);
    }
  }

  onContextMenu(e) {
    const at = this.cellOf(e.target);
    if (at) this.showMenu(e, at.row, at.col);
  }

  context(row, col) {
    const from = this.view.posAtDOM(this.wrap);
    return { from, to: from + this.source.length, source: this.source, rowIdx: row, colIdx: col, ncol: this.ncol };
  }

  /** The table menu for a cell at the pointer, in place of any menu shown before. */
  showMenu(e, row, col) {
    e.preventDefault();
    e.stopPropagation();
    if (!widgetRange(this.view, this.wrap, this.source)) return;
    showContextMenu(e.clientX, e.clientY, tableMenuItems(this.view, this.context(row, col)));
  }

  lastRow() {
    return this.model.rows.length;
  }

  /**
   * Turns the cell into a text field; leaving it writes the text back. A
   * press on another cell while one is being edited moves there as Tab
   * does, so the target opens in the table as it is redrawn.
   */
  edit(el, row, col) {
    if (this.active && this.active.el !== el && this.active.el.isConnected) {
      this.active.move(row, col);
      return;
    }
    if (el.querySelector('.cm-tbl-cell-input')) return;
    const span = el.querySelector('.cm-tbl-cell-text');
    if (!span || !el.isConnected) return;
    const original = this.cellText(row, col);
    const input = document.createElement('input');
    input.className = 'cm-tbl-cell-input';
    input.size = 1;
    input.value = original;
    span.replaceWith(input);
    input.focus({ preventScroll: true });
    input.select();
    if (this.windowed) this.reveal(el);
    let written = false; // a commit-and-move wrote the table: the coming blur does nothing

    for (const type of ['mousedown', 'input', 'beforeinput', 'compositionstart', 'compositionupdate', 'compositionend']) {
      input.addEventListener(type, (e) => e.stopPropagation());
    }

    const move = (targetRow, targetCol, addRow = false) => {
      const same = !addRow && unchanged(this.source, row, col, input.value);
      const { text, rowCount, ncol } = same
        ? { text: this.source, rowCount: this.model.rows.length, ncol: this.ncol }
        : setTableCell(this.source, row, col, input.value, addRow);
      const r = clamp(targetRow, 0, rowCount);
      const c = clamp(targetCol, 0, ncol - 1);
      if (text !== this.source) {
        const range = widgetRange(this.view, this.wrap, this.source);
        if (!range) {
          leave();
          return;
        }
        written = true;
        pendingCellFocus = { source: text, row: r, col: c };
        writeTable(this.view, range, text);
        return;
      }
      // Nothing to write: the target cell opens at once, which ends this edit.
      const target = this.shownCell(r, c);
      if (!target || target === el) return;
      this.active = null;
      this.edit(target, r, c);
    };
    // Leaving gives the keyboard back to the editor (its selection stays where
    // it was); the blur this causes writes the cell.
    const leave = () => {
      this.view.focus();
      if (document.activeElement === input) input.blur();
    };
    this.active = {
      el,
      move,
      leave,
      drop: () => {
        written = true;
      },
    };

    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      // The Enter that confirms an input method's candidate arrives after
      // the composition with keyCode 229; it belongs to the input method.
      if (e.isComposing || e.keyCode === 229) return;
      // Save, save as and open: the cell is written first, then the editor's
      // own key runs, so what is saved holds what was typed here.
      if (FILE_CHORD_KEYS.has(e.key.toLowerCase()) && (e.ctrlKey || e.metaKey) && !e.altKey) {
        e.preventDefault();
        leave();
        runScopeHandlers(this.view, e, 'editor');
        return;
      }
      const last = this.lastRow();
      // Shift+Tab comes as ISO_Left_Tab, which the web view names "Unidentified".
      const key = e.keyCode === 9 ? 'Tab' : e.key;
      switch (key) {
        case 'Enter':
          leave();
          break;
        case 'Escape':
          input.value = original;
          leave();
          break;
        case 'Tab':
          if (e.shiftKey) {
            if (row === 0 && col === 0) leave();
            else if (col > 0) move(row, col - 1);
            else move(row - 1, this.ncol - 1);
          } else if (col < this.ncol - 1) move(row, col + 1);
          else if (row < last) move(row + 1, 0);
          else move(last + 1, 0, true);
          break;
        case 'ArrowDown':
          move(Math.min(row + 1, last), col);
          break;
        case 'ArrowUp':
          move(Math.max(row - 1, 0), col);
          break;
        default:
          return;
      }
      e.preventDefault();
    });

    input.addEventListener('blur', () => {
      if (this.active?.el === el) this.active = null;
      if (written) return;
      const result = commitCell(this.view, this.wrap, this.source, row, col, input.value);
      if (result !== 'wrote' && input.isConnected) input.replaceWith(cellSpan(result === 'same' ? input.value : original));
    });
  }
}

export class TableWidget extends WidgetType {
  /** `lines`: how many lines the table's text has. */
  constructor(source, lines) {
    super();
    this.source = source;
    this.lines = lines;
  }

  eq(other) {
    return other.source === this.source;
  }

  toDOM(view) {
    return new TableView(view, this.source).wrap;
  }

  // A rewritten table keeps its elements where it can: a 500-row table is
  // not built again for the change of one cell.
  updateDOM(dom) {
    return tableViews.get(dom)?.update(this.source) ?? false;
  }

  destroy(dom) {
    tableViews.get(dom)?.destroy();
  }

  get estimatedHeight() {
    return 13 + 34 * Math.max(1, this.lines - 1);
  }

  ignoreEvent() {
    return true;
  }
}

// ---- placing the widgets -------------------------------------------------------------------

function tableRange(state, { from, to }) {
  const lines = state.doc.lineAt(to).number - state.doc.lineAt(from).number + 1;
  return Decoration.replace({ widget: new TableWidget(state.doc.sliceString(from, to), lines), block: true }).range(from, to);
}

// Whether a table's text can be written back as it is (see tableWritesBack),
// by text, as it is asked again on every change of the document; the texts
// kept are dropped all at once past a million characters.
const writesBack = new Map();
let writesBackChars = 0;
function drawable(state, { from, to }) {
  const source = state.doc.sliceString(from, to);
  let ok = writesBack.get(source);
  if (ok === undefined) {
    if (writesBackChars > 1e6) {
      writesBack.clear();
      writesBackChars = 0;
    }
    ok = tableWritesBack(source);
    writesBack.set(source, ok);
    writesBackChars += source.length;
  }
  return ok;
}

/**
 * The top-level tables that are drawn: one whose rows cannot be written back
 * exactly (more cells than its header, a "|" inside code) stays text, so that
 * no edit of a cell drops or changes what the others hold.
 */
const drawnTables = (state) => topLevelTables(state).filter((t) => drawable(state, t));

function tableDecorations(state, tables, revealed) {
  const ranges = [];
  for (const table of tables) if (!revealed || table.from !== revealed.from) ranges.push(tableRange(state, table));
  return Decoration.set(ranges);
}

/**
 * A key typed with the cursor right before or after a drawn table: the web
 * view would put the text into the line beside the widget, so it goes in at
 * the cursor here (and the table, now being typed, shows its text).
 */
const drawnTableEdgeInput = EditorView.domEventHandlers({
  beforeinput(event, view) {
    if (event.inputType !== 'insertText' || !event.data || event.isComposing) return false;
    const { main } = view.state.selection;
    if (!main.empty) return false;
    let edge = false;
    view.state.field(tableField).deco.between(main.head, main.head, (from, to) => {
      if (from === main.head || to === main.head) edge = true;
    });
    if (!edge) return false;
    event.preventDefault();
    view.dispatch({ ...view.state.replaceSelection(event.data), userEvent: 'input.type', scrollIntoView: true });
    return true;
  },
});

// A table drawn in part draws the rows for the view again when the view's
// size or the heights above it changed (a resized window), not only on a scroll.
const windowedRowsFollow = EditorView.updateListener.of((update) => {
  if (!update.geometryChanged && !update.heightChanged) return;
  for (const table of windowedViews) if (table.view === update.view) update.view.requestMeasure(table.measureRequest);
});

// Typing, Enter, deleting and pasting: the user's own edits at the cursor.
const userEdit = (tr) => tr.docChanged && (tr.isUserEvent('input') || tr.isUserEvent('delete'));

/**
 * One block widget per top-level table, but the one that shows its text (see
 * revealedTable): a table being typed stays text, so that every key lands
 * where the user types, and is drawn once the cursor leaves it; a selection
 * inside a table (a search match) shows there. Rebuilt when the document
 * changes and when the background parse has grown the syntax tree (tables
 * further down appear as the parser reaches them); otherwise, and for a
 * letter typed in running text (no table row), only mapped. A parse that
 * catches up after the last key (a long note on a busy machine) decides as
 * that key would have: the table being typed stays text.
 */
export const tableField = StateField.define({
  create(state) {
    return { deco: tableDecorations(state, drawnTables(state), null), revealed: null, typed: false };
  },
  update(value, tr) {
    // The table being typed is in no drawn set: an edit of its text decides
    // again whether it can be drawn once the cursor leaves it.
    const inRevealed = value.revealed && tr.docChanged && tr.changes.touchesRange(value.revealed.from, value.revealed.to);
    if (!inRevealed && isInLineEdit(tr, value.deco)) {
      const { revealed } = value;
      const moved = revealed && { from: tr.changes.mapPos(revealed.from), to: tr.changes.mapPos(revealed.to, 1) };
      return { deco: movedSet(value.deco, tr.changes), revealed: moved, typed: userEdit(tr) };
    }
    const selection = tr.state.selection.main;
    const grown = grownTail(value, tr);
    if (grown) return grown;
    if (tr.docChanged || syntaxTree(tr.state) !== syntaxTree(tr.startState)) {
      const tables = drawnTables(tr.state);
      const previous = value.revealed && tr.changes.mapPos(value.revealed.from);
      const typed = tr.docChanged ? userEdit(tr) : value.typed && !tr.selection;
      const revealed = revealedTable(tables, selection, previous, typed);
      return { deco: tableDecorations(tr.state, tables, revealed), revealed, typed };
    }
    if (!tr.selection) return value;
    // A moved selection: only the table shown as text, or a drawn one the
    // selection reaches into, can change; the others keep their widgets.
    const candidates = [];
    if (!selection.empty) {
      value.deco.between(selection.from, selection.to, (from, to) => {
        if ((selection.from > from && selection.from < to) || (selection.to > from && selection.to < to)) candidates.push({ from, to });
      });
    }
    if (!value.revealed && !candidates.length) return value.typed ? { ...value, typed: false } : value;
    if (value.revealed) candidates.push(value.revealed);
    candidates.sort((a, b) => a.from - b.from);
    const revealed = revealedTable(candidates, selection, value.revealed?.from ?? null, false);
    if (revealed?.from === value.revealed?.from) return value.typed ? { ...value, typed: false } : value;
    let deco = value.deco;
    if (value.revealed) deco = deco.update({ add: [tableRange(tr.state, value.revealed)] });
    if (revealed) deco = deco.update({ filter: (from) => from !== revealed.from, filterFrom: revealed.from, filterTo: revealed.to });
    const changed = [value.revealed, revealed].filter(Boolean);
    changedWithin(deco, value.deco, Math.min(...changed.map((t) => t.from)), Math.max(...changed.map((t) => t.to)));
    return { deco, revealed, typed: false };
  },
  // The widgets go to the editor joined with the other block fields' (live_preview/block_widgets.js).
  provide: () => [drawnTableEdgeInput, windowedRowsFollow],
});

/**
 * The field's value after a transaction that only grew the syntax tree past
 * the last one (see grownLineFrom), as a build would give it: the tables above
 * the part that grew stand as they were, so their widgets stay, those below
 * are added, and the table shown as text is picked again from the tables
 * the selection reaches. Null when the tree did not only grow (the field is
 * built again).
 */
function grownTail(value, tr) {
  const start = grownLineFrom(tr);
  if (start === null) return null;
  const { state } = tr;
  const main = state.selection.main;
  const [lo, hi] = [Math.min(main.from, main.head), Math.max(main.to, main.head)];
  const tables = topLevelTables(state);
  const reached = tables.filter((t) => t.from <= hi && t.to + 1 >= lo && drawable(state, t));
  const revealed = revealedTable(reached, main, value.revealed?.from ?? null, value.typed);
  const shown = (t) => !revealed || t.from !== revealed.from;
  const add = tables.filter((t) => t.from >= start && shown(t) && drawable(state, t)).map((t) => tableRange(state, t));
  // The table shown as text before, above the part that grew, is drawn again when another one is now.
  const before = value.revealed;
  if (before && before.from < start && shown(before) && drawable(state, before)) add.push(tableRange(state, before));
  const changedFrom = Math.min(start, revealed?.from ?? start, before?.from ?? start);
  const deco = value.deco.update({ filter: (f) => f < start && (!revealed || f !== revealed.from), filterFrom: changedFrom, filterTo: state.doc.length, add, sort: true });
  changedWithin(deco, value.deco, changedFrom, state.doc.length);
  return { ...value, deco, revealed };
}

/** The cursor moves over a drawn table as over one unit; a deletion reaching into it takes the whole table. */
export const tableAtomicRanges = EditorView.atomicRanges.of((view) => view.state.field(tableField, false)?.deco ?? Decoration.none);
