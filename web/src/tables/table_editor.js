// Tables drawn as tables in the live preview: the state field that places a
// block widget over every top-level table, the widget with its cells, grips
// and add buttons, and cell editing. Every change goes through the table
// model and is written back as one transaction over the table's whole text.
import { StateField } from '@codemirror/state';
import { Decoration, EditorView, runScopeHandlers, WidgetType } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { showContextMenu } from '../editor/context_menu.js';
import { isInLineEdit } from '../editor/editor_model.js';
import {
  insertColumnRight,
  insertRowBelow,
  parseTable,
  renderCellMarkdown,
  revealedTable,
  setTableCell,
  tableMenuItems,
  tableWrite,
  topLevelTables,
} from './table_model.js';

// Ctrl+<key> chords that leave a cell for the editor's own binding (save, save as, open).
const FILE_CHORD_KEYS = new Set(['s', 'o']);

/** The cell whose editor opens when the table with that source is drawn next: {source, row, col} or null. */
let pendingCellFocus = null;

/** The drawing behind each table element the editor shows. */
const tableViews = new WeakMap();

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

function commitCell(view, wrap, source, row, col, value) {
  const range = widgetRange(view, wrap, source);
  if (!range) return 'gone';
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

/**
 * Draws one table; `source` is the table's text. The presses and context
 * menus of all cells, grips and add buttons are handled by two listeners on
 * the table's element.
 */
class TableView {
  constructor(view, source) {
    this.view = view;
    this.source = source;
    this.model = parseTable(source);
    this.ncol = this.model.headers.length;
    this.wrap = document.createElement('div');
    this.wrap.className = 'cm-md-table';
    this.draw();
    this.wrap.addEventListener('mousedown', (e) => this.onMouseDown(e));
    this.wrap.addEventListener('contextmenu', (e) => this.onContextMenu(e));
    tableViews.set(this.wrap, this);
    this.openPendingCell();
  }

  openPendingCell() {
    const pending = pendingCellFocus;
    if (pending && pending.source === this.source) {
      pendingCellFocus = null;
      requestAnimationFrame(() => {
        const el = this.cellAt(pending.row, pending.col);
        if (el) this.edit(el, pending.row, pending.col);
      });
    }
  }

  /**
   * Shows the table's new text in the elements drawn for the old one: only
   * the cells whose text changed are drawn again, and rows are added or
   * removed at the end. A change of the columns or their alignment answers
   * false (the table is then drawn anew). An edit still open is dropped, as
   * it would be with a new drawing.
   */
  update(source) {
    const model = parseTable(source);
    const old = this.model;
    if (model.headers.length !== this.ncol || model.aligns.some((a, c) => a !== old.aligns[c])) return false;
    if (this.active) {
      this.active.drop();
      this.active = null;
    }
    const redraw = (el, text, wasText) => {
      const input = el.querySelector('.cm-tbl-cell-input');
      if (!input && text === wasText) return;
      (input ?? el.querySelector('.cm-tbl-cell-text')).replaceWith(cellSpan(text));
    };
    const head = this.wrap.querySelector('thead tr');
    model.headers.forEach((text, c) => redraw(head.children[c], text, old.headers[c]));
    const tbody = this.wrap.querySelector('tbody');
    const rows = tbody.children;
    const kept = Math.min(model.rows.length, old.rows.length);
    for (let r = 0; r < kept; r++) model.rows[r].forEach((text, c) => redraw(rows[r].children[c], text, old.rows[r][c]));
    while (rows.length > model.rows.length) rows[rows.length - 1].remove();
    for (let r = kept; r < model.rows.length; r++) tbody.append(this.row(model.rows[r], r + 1));
    this.source = source;
    this.model = model;
    this.openPendingCell();
    return true;
  }

  row(cells, row) {
    const tr = document.createElement('tr');
    cells.forEach((text, c) => tr.append(this.cell('td', text, row, c)));
    return tr;
  }

  cellText(row, col) {
    return (row === 0 ? this.model.headers : this.model.rows[row - 1])[col] ?? '';
  }

  cellAt(row, col) {
    return this.wrap.querySelector(`[data-r="${row}"][data-c="${col}"]`);
  }

  draw() {
    const { model, wrap } = this;
    const table = document.createElement('table');
    const headRow = document.createElement('tr');
    model.headers.forEach((text, c) => headRow.append(this.cell('th', text, 0, c)));
    const thead = document.createElement('thead');
    thead.append(headRow);
    const tbody = document.createElement('tbody');
    model.rows.forEach((cells, i) => tbody.append(this.row(cells, i + 1)));
    table.append(thead, tbody);
    const scroll = document.createElement('div');
    scroll.className = 'cm-md-table-scroll';
    scroll.append(table);
    wrap.append(
      scroll,
      button('div', 'cm-tbl-add cm-tbl-add-row', '＋', '在末尾添加一行'),
      button('div', 'cm-tbl-add cm-tbl-add-col', '＋', '在末尾添加一列'),
    );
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
    let written = false; // a commit-and-move wrote the table: the coming blur does nothing

    for (const type of ['mousedown', 'input', 'beforeinput', 'compositionstart', 'compositionupdate', 'compositionend']) {
      input.addEventListener(type, (e) => e.stopPropagation());
    }

    const move = (targetRow, targetCol, addRow = false) => {
      const { text, rowCount, ncol } = setTableCell(this.source, row, col, input.value, addRow);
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
      const target = this.cellAt(r, c);
      if (!target || target === el) return;
      this.active = null;
      this.edit(target, r, c);
    };
    this.active = {
      el,
      move,
      drop: () => {
        written = true;
      },
    };

    // Leaving gives the keyboard back to the editor (its selection stays where
    // it was); the blur this causes writes the cell.
    const leave = () => {
      this.view.focus();
      if (document.activeElement === input) input.blur();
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
  constructor(source) {
    super();
    this.source = source;
    this.lines = source.split('\n').length;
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

  get estimatedHeight() {
    return 13 + 34 * Math.max(1, this.lines - 1);
  }

  ignoreEvent() {
    return true;
  }
}

// ---- placing the widgets -------------------------------------------------------------------

const tableRange = (state, { from, to }) => Decoration.replace({ widget: new TableWidget(state.doc.sliceString(from, to)), block: true }).range(from, to);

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

// Typing, Enter, deleting and pasting: the user's own edits at the cursor.
const userEdit = (tr) => tr.docChanged && (tr.isUserEvent('input') || tr.isUserEvent('delete'));

/**
 * One block widget per top-level table, but the one that shows its text (see
 * revealedTable): a table being typed stays text, so that every key lands
 * where the user types, and is drawn once the cursor leaves it; a selection
 * inside a table (a search match) shows there. Rebuilt when the document
 * changes and when the background parse has grown the syntax tree (tables
 * further down appear as the parser reaches them); otherwise, and for a
 * letter typed in running text (no table row), only mapped.
 */
export const tableField = StateField.define({
  create(state) {
    return { deco: tableDecorations(state, topLevelTables(state), null), revealed: null };
  },
  update(value, tr) {
    if (isInLineEdit(tr, value.deco)) {
      const { revealed } = value;
      const moved = revealed && { from: tr.changes.mapPos(revealed.from), to: tr.changes.mapPos(revealed.to, 1) };
      return { deco: value.deco.map(tr.changes), revealed: moved };
    }
    const selection = tr.state.selection.main;
    if (tr.docChanged || syntaxTree(tr.state) !== syntaxTree(tr.startState)) {
      const tables = topLevelTables(tr.state);
      const previous = value.revealed && tr.changes.mapPos(value.revealed.from);
      const revealed = revealedTable(tables, selection, previous, userEdit(tr));
      return { deco: tableDecorations(tr.state, tables, revealed), revealed };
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
    if (!value.revealed && !candidates.length) return value;
    if (value.revealed) candidates.push(value.revealed);
    candidates.sort((a, b) => a.from - b.from);
    const revealed = revealedTable(candidates, selection, value.revealed?.from ?? null, false);
    if (revealed?.from === value.revealed?.from) return value;
    let deco = value.deco;
    if (value.revealed) deco = deco.update({ add: [tableRange(tr.state, value.revealed)] });
    if (revealed) deco = deco.update({ filter: (from) => from !== revealed.from, filterFrom: revealed.from, filterTo: revealed.to });
    return { deco, revealed };
  },
  provide: (field) => [EditorView.decorations.from(field, (value) => value.deco), drawnTableEdgeInput],
});

/** The cursor moves over a drawn table as over one unit; a deletion reaching into it takes the whole table. */
export const tableAtomicRanges = EditorView.atomicRanges.of((view) => view.state.field(tableField, false)?.deco ?? Decoration.none);
