// The table model: parsing, the canonical layout, the operations with their
// refusals, the lookup of the table at a position and the table menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { parsedWhole } from './parsed_state.js';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import {
  TABLE_MENU,
  cellWidth,
  columnAlign,
  deleteColumn,
  deleteRow,
  editTable,
  formatTable,
  insertColumnLeft,
  insertColumnRight,
  insertRowAbove,
  insertRowBelow,
  locateTable,
  moveColumnLeft,
  moveColumnRight,
  moveRowDown,
  moveRowUp,
  parseTable,
  renderCellMarkdown,
  rowWindow,
  rowsHeight,
  setColumnAlign,
  setTableCell,
  splitTableRow,
  tableAtCursor,
  tableItemsAt,
  tableMenuItems,
  tableWritesBack,
  topLevelTables,
  widestCells,
} from '../src/tables/table_model.js';
import { tableField } from '../src/tables/table_editor.js';

const lines = (...l) => l.join('\n');

test('splitTableRow: outer pipes, escaped pipes, trimming', () => {
  const cases = [
    ['| a | b |', ['a', 'b']],
    ['a | b', ['a', 'b']],
    ['|a|b', ['a', 'b']],
    ['| x \\| y | z |', ['x | y', 'z']],
    ['| a |  |', ['a', '']],
    ['|', ['']],
    ['| ends in a pipe \\|', ['ends in a pipe |']],
    ['  | 名称 | qty |  ', ['名称', 'qty']],
  ];
  for (const [line, cells] of cases) assert.deepEqual(splitTableRow(line), cells, line);
});

test('columnAlign of delimiter cells', () => {
  const cases = [
    ['---', ''],
    [':--', 'left'],
    ['--:', 'right'],
    [':-:', 'center'],
    [':', 'center'],
    ['  :---:  ', 'center'],
    ['', ''],
  ];
  for (const [cell, align] of cases) assert.equal(columnAlign(cell), align, cell);
});

test('parseTable pads and cuts to the header count and skips blank lines', () => {
  assert.deepEqual(parseTable(lines('| a | b |', '|---|', '', '| 1 |', '| 1 | 2 | 3 |')), {
    headers: ['a', 'b'],
    aligns: ['', ''],
    rows: [
      ['1', ''],
      ['1', '2'],
    ],
  });
  assert.deepEqual(parseTable(''), { headers: [''], aligns: [''], rows: [] });
  assert.deepEqual(parseTable('| a | b |'), { headers: ['a', 'b'], aligns: ['', ''], rows: [] });
});

test('cellWidth counts code points, CJK and emoji as two columns', () => {
  const cases = [
    ['abc', 3],
    ['名称', 4],
    ['ｑ', 2], // full-width form
    ['😀', 2], // one code point outside the BMP, two UTF-16 units
    ['a😀b', 4],
    ['👍🏽', 2], // with a skin tone
    ['👨‍👩‍👧', 2], // joined family
    ['🇨🇳', 2], // flag: two regional indicators
    ['🇨🇳🇯🇵', 4],
    ['❤️', 2], // presentation selector on a wide symbol
    ['1️⃣', 2], // keycap
    ['é', 1], // e + combining acute accent
    ['', 0],
  ];
  for (const [text, width] of cases) assert.equal(cellWidth(text), width, text);
});

test('formatTable writes the canonical layout', () => {
  const cases = [
    [
      lines('|a|b|', '|-|:-:|', '|1|2|'),
      lines('| a   |  b  |', '| --- | :-: |', '| 1   |  2  |'),
    ],
    [
      lines('| 名称 | qty |', '| - | -: |', '| 苹果 | 3 |'),
      lines('| 名称 | qty |', '| ---- | --: |', '| 苹果 |   3 |'),
    ],
    [
      lines('| l | c | r | n |', '|:--|:-:|--:|---|', '| left | mid | right | none |'),
      lines('| l    |  c  |     r | n    |', '| :--- | :-: | ----: | ---- |', '| left | mid | right | none |'),
    ],
    // an escaped pipe counts as written, so the columns stay aligned
    [lines('| x \\| y | z |', '|---|---|'), lines('| x \\| y | z   |', '| ------ | --- |')],
    // emoji take two columns
    [lines('| 😀 | a |', '|---|---|', '| abcd | b |'), lines('| 😀   | a   |', '| ---- | --- |', '| abcd | b   |')],
  ];
  for (const [source, formatted] of cases) assert.equal(formatTable(parseTable(source)), formatted, source);
});

const SAMPLE = lines('| h1 | h2 | h3 |', '| :- | :-: | -: |', '| a | b | c |', '| d | e | f |');
const model = (text) => parseTable(text);

test('row operations and their refusals', () => {
  const body = (text) => model(text).rows;
  const E = ['', '', ''];
  const cases = [
    [insertRowAbove, 1, [E, ['a', 'b', 'c'], ['d', 'e', 'f']]],
    [insertRowAbove, 2, [['a', 'b', 'c'], E, ['d', 'e', 'f']]],
    [insertRowAbove, 0, [['a', 'b', 'c'], ['d', 'e', 'f']]],
    [insertRowBelow, 0, [E, ['a', 'b', 'c'], ['d', 'e', 'f']]],
    [insertRowBelow, 2, [['a', 'b', 'c'], ['d', 'e', 'f'], E]],
    [insertRowBelow, 9, [['a', 'b', 'c'], ['d', 'e', 'f']]],
    [deleteRow, 1, [['d', 'e', 'f']]],
    [deleteRow, 0, [['a', 'b', 'c'], ['d', 'e', 'f']]],
    [deleteRow, 3, [['a', 'b', 'c'], ['d', 'e', 'f']]],
    [moveRowUp, 2, [['d', 'e', 'f'], ['a', 'b', 'c']]],
    [moveRowUp, 1, [['a', 'b', 'c'], ['d', 'e', 'f']]],
    [moveRowDown, 1, [['d', 'e', 'f'], ['a', 'b', 'c']]],
    [moveRowDown, 2, [['a', 'b', 'c'], ['d', 'e', 'f']]],
    [moveRowDown, 0, [['a', 'b', 'c'], ['d', 'e', 'f']]],
  ];
  for (const [op, idx, rows] of cases) {
    const result = op(SAMPLE, idx);
    assert.deepEqual(body(result), rows, `${op.name} ${idx}`);
    assert.equal(result, formatTable(parseTable(result)), `${op.name} ${idx} is canonical`);
  }
});

test('column operations and their refusals', () => {
  const cases = [
    [insertColumnLeft, 0, ['', 'h1', 'h2', 'h3'], ['', 'left', 'center', 'right'], ['', 'a', 'b', 'c']],
    [insertColumnRight, 2, ['h1', 'h2', 'h3', ''], ['left', 'center', 'right', ''], ['a', 'b', 'c', '']],
    [insertColumnLeft, -5, ['', 'h1', 'h2', 'h3'], ['', 'left', 'center', 'right'], ['', 'a', 'b', 'c']],
    [deleteColumn, 1, ['h1', 'h3'], ['left', 'right'], ['a', 'c']],
    [deleteColumn, 3, ['h1', 'h2', 'h3'], ['left', 'center', 'right'], ['a', 'b', 'c']],
    [moveColumnLeft, 1, ['h2', 'h1', 'h3'], ['center', 'left', 'right'], ['b', 'a', 'c']],
    [moveColumnLeft, 0, ['h1', 'h2', 'h3'], ['left', 'center', 'right'], ['a', 'b', 'c']],
    [moveColumnRight, 1, ['h1', 'h3', 'h2'], ['left', 'right', 'center'], ['a', 'c', 'b']],
    [moveColumnRight, 2, ['h1', 'h2', 'h3'], ['left', 'center', 'right'], ['a', 'b', 'c']],
  ];
  for (const [op, idx, headers, aligns, firstRow] of cases) {
    const m = model(op(SAMPLE, idx));
    assert.deepEqual([m.headers, m.aligns, m.rows[0]], [headers, aligns, firstRow], `${op.name} ${idx}`);
    assert.equal(m.rows[1].length, headers.length);
  }
  assert.equal(deleteColumn('| only |\n|---|\n| x |', 0), '| only |\n| ---- |\n| x    |');
});

test('setColumnAlign sets one column and ignores columns out of range', () => {
  assert.deepEqual(model(setColumnAlign(SAMPLE, 0, 'center')).aligns, ['center', 'center', 'right']);
  assert.deepEqual(model(setColumnAlign(SAMPLE, 3, 'left')).aligns, ['left', 'center', 'right']);
  assert.deepEqual(model(setColumnAlign(SAMPLE, -1, 'left')).aligns, ['left', 'center', 'right']);
});

test('a refused operation still writes the canonical layout', () => {
  const messy = lines('|a|b|', '|-|-|', '|1|2|', '|3|4|');
  const canonical = formatTable(parseTable(messy));
  assert.equal(moveRowUp(messy, 1), canonical);
  assert.equal(moveColumnLeft(messy, 0), canonical);
});

test('an escaped pipe stays one cell through every operation', () => {
  const source = lines('| a | b |', '|---|---|', '| x \\| y | 2 |');
  for (const op of ['insertRowBelow', 'moveRowDown', 'insertColumnRight', 'moveColumnRight', 'deleteColumn']) {
    const m = model(editTable(source, op, 1));
    assert.ok(m.rows.some((row) => row.includes('x | y')), op);
  }
});

test('setTableCell sets a header or body cell, stores "|" escaped, and can add a row', () => {
  const source = lines('| a | b |', '|---|---|', '| 1 | 2 |');
  assert.deepEqual(model(setTableCell(source, 0, 1, '  B  ').text).headers, ['a', 'B']);
  const piped = setTableCell(source, 1, 0, 'x|y');
  assert.match(piped.text, /\| x\\\|y \|/);
  assert.deepEqual(model(piped.text).rows, [['x|y', '2']]);
  const added = setTableCell(source, 1, 1, '3', true);
  assert.deepEqual(model(added.text).rows, [['1', '3'], ['', '']]);
  assert.equal(added.rowCount, 2);
  assert.equal(setTableCell(source, 5, 0, 'z').text, formatTable(model(source)));
});

// A small generator: deterministic, so a failure can be replayed.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const ALPHABET = ['a', 'Z', '0', ' ', '|', '\\', ':', '-', '*', '`', '名', '称', '😀', '👍🏽', 'é', '　', '\t'];

test('parseTable(formatTable(m)) gives m back for trimmed one-line cells', () => {
  const rnd = random(12345);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const cell = () => {
    let text = '';
    const n = Math.floor(rnd() * 7);
    for (let i = 0; i < n; i++) text += pick(ALPHABET);
    return text.trim();
  };
  for (let round = 0; round < 500; round++) {
    const ncol = 1 + Math.floor(rnd() * 4);
    const m = {
      headers: Array.from({ length: ncol }, cell),
      aligns: Array.from({ length: ncol }, () => pick(['', 'left', 'center', 'right'])),
      rows: Array.from({ length: Math.floor(rnd() * 4) }, () => Array.from({ length: ncol }, cell)),
    };
    const text = formatTable(m);
    assert.deepEqual(parseTable(text), m, JSON.stringify(m));
    assert.equal(formatTable(parseTable(text)), text);
  }
});

// ---- in a document ---------------------------------------------------------------


function stateOf(doc) {
  return parsedWhole(EditorState.create({ doc, extensions: markdown({ base: markdownLanguage }) }));
}

const DOC = lines(
  'intro',
  '',
  '| a | b \\| c | d |',
  '|---|---|---|',
  '| 1 | 2 | 3 |',
  '| 4 | 5 | 6 |',
  '',
  '> | q | r |',
  '> |---|---|',
  '> | 7 | 8 |',
  '',
  '- item',
  '',
  '  | s | t |',
  '  |---|---|',
  '',
  'a | b',
  '--|--',
  '1 | 2',
);
const TABLE_FROM = DOC.indexOf('| a |');
const TABLE_SOURCE = lines('| a | b \\| c | d |', '|---|---|---|', '| 1 | 2 | 3 |', '| 4 | 5 | 6 |');

test('tableAtCursor finds top-level tables only, with row and column', () => {
  const state = stateOf(DOC);
  const at = (needle, offset = 0) => DOC.indexOf(needle) + offset;
  const pick = (ctx) => ctx && [ctx.rowIdx, ctx.colIdx];
  const cases = [
    ['header first cell', at('| a |', 2), [0, 0]],
    ['at the table start', TABLE_FROM, [0, 0]],
    ['escaped pipe keeps the column', at('\\| c', 3), [0, 1]],
    ['header last cell', at('| d |', 2), [0, 2]],
    ['after the last pipe clamps', at('| d |', 5), [0, 2]],
    ['delimiter line counts as header', at('|---|---|---|', 5), [0, 1]],
    ['first body row', at('| 2 |', 2), [1, 1]],
    ['second body row, end of table', TABLE_FROM + TABLE_SOURCE.length, [2, 2]],
    ['table without outer pipes', at('1 | 2', 4), [1, 1]],
    ['paragraph', at('intro'), null],
    ['blank line before the table', TABLE_FROM - 1, null],
    ['table in a block quote', at('| q |', 2), null],
    ['table in a list item', at('| s |', 2), null],
  ];
  for (const [name, pos, want] of cases) assert.deepEqual(pick(tableAtCursor(state, pos)), want, name);
  const ctx = tableAtCursor(state, at('| 5 |', 2));
  assert.deepEqual(ctx, { from: TABLE_FROM, to: TABLE_FROM + TABLE_SOURCE.length, source: TABLE_SOURCE, rowIdx: 2, colIdx: 1, ncol: 3 });
  assert.deepEqual(
    topLevelTables(state).map((t) => state.sliceDoc(t.from, t.to).split('\n')[0]),
    ['| a | b \\| c | d |', 'a | b'],
  );
});

// A stand-in for the editor view: what the menu's actions use of it.
function fakeView(state) {
  return {
    state,
    focused: 0,
    dispatch(spec) {
      this.state = parsedWhole(this.state.update(spec).state);
    },
    focus() {
      this.focused++;
    },
  };
}

test('tableMenuItems: labels, disabled items and one rewrite of only that table', () => {
  const state = stateOf(DOC);
  const header = tableAtCursor(state, TABLE_FROM + 2);
  const items = tableMenuItems(fakeView(state), header);
  const shown = items.map((i) => (i === 'sep' ? 'sep' : `${i.label}${i.disabled ? ' (off)' : ''}`));
  assert.deepEqual(shown, [
    '上方插入行 (off)',
    '下方插入行',
    '上移此行 (off)',
    '下移此行 (off)',
    '删除此行 (off)',
    'sep',
    '左侧插入列',
    '右侧插入列',
    '左移此列',
    '右移此列',
    '删除此列',
    'sep',
    '列左对齐',
    '列居中',
    '列右对齐',
  ]);
  assert.equal(TABLE_MENU.filter((i) => i !== 'sep').length, 13);

  const one = stateOf('| x |\n|---|\n| 1 |\n');
  const single = tableMenuItems(fakeView(one), tableAtCursor(one, 2));
  assert.equal(single.find((i) => i.label === '删除此列').disabled, true);

  const body = tableAtCursor(state, DOC.indexOf('| 5 |') + 2);
  const view = fakeView(state);
  tableMenuItems(view, body)
    .find((i) => i.label === '删除此列')
    .run();
  const after = view.state.doc.toString();
  assert.equal(after, DOC.replace(TABLE_SOURCE, deleteColumn(TABLE_SOURCE, 1)));
  assert.equal(view.focused, 1);
});

test('a menu action follows its table when text moved it and does nothing when it is gone', () => {
  const state = stateOf(DOC);
  const ctx = tableAtCursor(state, TABLE_FROM + 2);
  const run = (view) => tableMenuItems(view, ctx).find((i) => i.label === '下方插入行').run();

  const moved = fakeView(state);
  moved.dispatch({ changes: { from: 0, insert: 'more text\n' } });
  run(moved);
  assert.equal(moved.state.doc.toString(), `more text\n${DOC.replace(TABLE_SOURCE, insertRowBelow(TABLE_SOURCE, 0))}`);

  const edited = fakeView(state);
  edited.dispatch({ changes: { from: TABLE_FROM + 2, insert: 'Z' } });
  const before = edited.state.doc.toString();
  run(edited);
  assert.equal(edited.state.doc.toString(), before);

  // another document in the view: a table at the same place with other text is left alone
  const other = fakeView(stateOf(DOC.replace('| 4 | 5 | 6 |', '| 9 | 9 | 9 |')));
  const otherText = other.state.doc.toString();
  run(other);
  assert.equal(other.state.doc.toString(), otherText);
  assert.equal(locateTable(other.state, ctx.from, ctx.source), null);
});

test('renderCellMarkdown: escaped text, inline marks, links only to outside addresses', () => {
  const cases = [
    ['  plain  ', 'plain'],
    ['<b>&"x"</b>', '&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;'],
    ['`a*b*` and **bold**', '<code>a*b*</code> and <strong>bold</strong>'],
    ['*em* ~~gone~~', '<em>em</em> <del>gone</del>'],
    ['[site](https://example.com/a?b=1&c=2 "title")', '<a href="https://example.com/a?b=1&amp;c=2">site</a>'],
    ['[mail](mailto:a@b.c)', '<a href="mailto:a@b.c">mail</a>'],
    ['[x](javascript:alert(1))', 'x)'],
    ['[x](JavaScript:void 0)', 'x'],
    ['[rel](other.md)', 'rel'],
    ['[rel](#top)', 'rel'],
    ['[q](https://a"onmouseover="x)', '<a href="https://a&quot;onmouseover=&quot;x">q</a>'],
    ['', ''],
  ];
  for (const [text, html] of cases) assert.equal(renderCellMarkdown(text), html, text);
});

test('a table being typed, or holding a selection, shows its text; the others are drawn', () => {
  let state = parsedWhole(
    EditorState.create({ doc: 'Intro\n\n', extensions: [markdown({ base: markdownLanguage }), tableField] }),
  );
  const drawn = () => {
    const out = [];
    state.field(tableField).deco.between(0, state.doc.length, (from, to) => {
      out.push(state.sliceDoc(from, to));
    });
    return out;
  };
  const type = (text) => {
    for (const ch of text) {
      const head = state.selection.main.head;
      state = parsedWhole(state.update({ changes: { from: head, insert: ch }, selection: { anchor: head + 1 }, userEvent: 'input.type' }).state);
    }
  };
  const moveTo = (pos) => (state = parsedWhole(state.update({ selection: { anchor: pos } }).state));
  const table = '| a | b |\n|---|---|\n| 1 | 2 |';
  state = parsedWhole(state.update({ selection: { anchor: state.doc.length } }).state);
  for (const step of ['| a | b |', '\n', '|---|-', '--|', '\n', '|', ' 1 | 2 |']) {
    type(step);
    assert.deepEqual(drawn(), [], `typing ${JSON.stringify(step)}`);
  }
  assert.equal(state.doc.toString(), `Intro\n\n${table}`);
  // inside it and right after it it stays text; elsewhere it is drawn
  moveTo(state.doc.length - 3);
  assert.deepEqual(drawn(), []);
  moveTo(0);
  assert.deepEqual(drawn(), [table]);
  // the cursor put at its end does not turn it into text, a key typed there does
  moveTo(state.doc.length);
  assert.deepEqual(drawn(), [table]);
  type('\n');
  assert.deepEqual(drawn(), [], 'Enter at its end: the next row is typed on the next line');
  type('\n');
  assert.deepEqual(drawn(), [table], 'a blank line after it: done');
  // a selection that begins or ends inside it (a search match) shows it as text
  const select = (anchor, head) => (state = parsedWhole(state.update({ selection: { anchor, head } }).state));
  const two = state.doc.toString().indexOf('2 |');
  const cases = [
    ['a match in a cell', two, two + 1, []],
    ['from before it into it', 0, two, []],
    ['the whole text', 0, state.doc.length, [table]],
    ['the cursor on the first line', 0, 0, [table]],
  ];
  for (const [name, anchor, head, want] of cases) assert.deepEqual((select(anchor, head), drawn()), want, name);
  // a change that is not typed (a cell written, an undo) leaves the table drawn
  const at = state.doc.toString().indexOf('| 1');
  state = parsedWhole(state.update({ changes: { from: at + 2, to: at + 3, insert: '9' }, selection: { anchor: at + 2 } }).state);
  assert.deepEqual(drawn(), [table.replace('1', '9')]);
});

test('a table typed where the parse has not reached stays text when the parse catches up', () => {
  // A state parses only its first few thousand characters at once; the rest
  // comes with a later transaction that changes nothing but the tree, as the
  // editor's background parse does after a key in a long note.
  const intro = 'Some running text before the table.\n\n'.repeat(200);
  let state = EditorState.create({ doc: intro, selection: { anchor: intro.length }, extensions: [markdown({ base: markdownLanguage }), tableField] });
  const drawn = () => {
    const out = [];
    state.field(tableField).deco.between(0, state.doc.length, (from, to) => {
      out.push(state.sliceDoc(from, to));
    });
    return out;
  };
  const table = '| a | b |\n|---|---|\n| 1 | 2 |';
  for (const ch of table) {
    const head = state.selection.main.head;
    state = state.update({ changes: { from: head, insert: ch }, selection: { anchor: head + 1 }, userEvent: 'input.type' }).state;
  }
  assert.equal(syntaxTree(state).length < state.doc.length, true, 'the parse is behind the cursor');
  state = parsedWhole(state);
  assert.deepEqual(drawn(), [], 'the parse caught up under the cursor');
  state = parsedWhole(state.update({ selection: { anchor: 0 } }).state);
  assert.deepEqual(drawn(), [table], 'the cursor left it');
  // a change that is not typed (a paste) is drawn once the parse reaches it
  const head = state.doc.length;
  state = state.update({ changes: { from: head, insert: '\n\n' + intro + table }, selection: { anchor: head + 2 + intro.length + table.length } }).state;
  state = parsedWhole(state);
  assert.deepEqual(drawn(), [table, table], 'a change that is not typed draws it');
});

test('tableWritesBack: a table whose cells a rewrite would drop or change is told apart', () => {
  const cases = [
    ['plain cells', '| a | b |\n|---|---|\n| 1 | 2 |', true],
    ['a row with fewer cells', '| a | b |\n|---|---|\n| 1 |', true],
    ['an escaped pipe, also in code', '| a | b |\n|---|---|\n| `x\\|y` | a\\|b |', true],
    ['code without a pipe and a lone backtick', '| a | b |\n|---|---|\n| `x` | 1` |', true],
    ['a row with more cells than the header', '| 符号 | 含义 |\n|---|---|\n| `|` | 逐位或 |', false],
    ['a pipe inside code in a row as wide as the header', '| a | b |\n|---|---|\n| `x|y` |', false],
    ['a pipe inside double-backtick code', '| a | b | c |\n|---|---|---|\n| ``x|y`` | z |', false],
    ['a pipe inside code in the header', '| `a|b` | c |\n|---|---|---|', false],
    ['a pipe between two code spans', '| a | b |\n|---|---|\n| `x` | `y` |', true],
  ];
  for (const [name, text, want] of cases) assert.equal(tableWritesBack(text), want, name);
});

test('a table whose rows cannot be written back stays text', () => {
  const lossy = '| 符号 | 含义 |\n|---|---|\n| `|` | 逐位或 |';
  const fine = '| a | b |\n|---|---|\n| 1 | 2 |';
  const state = parsedWhole(
    EditorState.create({ doc: `${lossy}\n\n${fine}\n\nend`, extensions: [markdown({ base: markdownLanguage }), tableField] }),
  );
  const drawn = [];
  state.field(tableField).deco.between(0, state.doc.length, (from, to) => void drawn.push(state.sliceDoc(from, to)));
  assert.deepEqual(drawn, [fine]);
  // nor does the table menu offer to rewrite it
  assert.deepEqual(tableItemsAt(fakeView(state), 3), []);
  assert.equal(tableItemsAt(fakeView(state), state.doc.toString().indexOf('| a') + 3).length, TABLE_MENU.length);
});

test('rowWindow: the rows in view and a margin around it, measured heights before the estimate', () => {
  const heights = new Float64Array(100); // 100 rows, none measured, 10 px each
  const cases = [
    // top, bottom, margin -> start, end
    [0, 50, 0, 0, 5],
    [0, 50, 20, 0, 7],
    [105, 150, 0, 10, 15],
    [105, 150, 30, 7, 18],
    [5000, 6000, 0, 99, 100], // past the end: the last row
    [-100, -50, 0, 0, 1], // above the table: the first row
  ];
  for (const [top, bottom, margin, start, end] of cases) {
    assert.deepEqual(rowWindow(heights, 10, top, bottom, margin), { start, end }, `${top}..${bottom} ±${margin}`);
  }
  heights[0] = 100; // a tall first row, measured
  assert.deepEqual(rowWindow(heights, 10, 105, 150, 0), { start: 1, end: 6 });
  assert.equal(rowsHeight(heights, 10, 0, 3), 120);
  assert.deepEqual(rowWindow(new Float64Array(0), 10, 0, 100, 0), { start: 0, end: 0 });
});

test('widestCells: the widest text of each column by display width, the header included', () => {
  const model = parseTable(lines('| name | n |', '|---|---|', '| ab | 1 |', '| 中文 | 22 |', '| abcd | 3 |'));
  assert.deepEqual(widestCells(model), ['name', '22']); // on a tie the first stays
  const wide = parseTable(lines('| a | b |', '|---|---|', '| 中文字 | 1 |', '| abcde | 333 |'));
  assert.deepEqual(widestCells(wide), ['中文字', '333']);
});
