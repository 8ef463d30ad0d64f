// Tables edited as tables, the format toolbar and the context menu, in the
// real window. One program serves every test of this file; each test opens
// its own document and checks what Ctrl+S writes to disk.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, stopApp, failing, ROOT, sleep, readFileSync, join } from './harness.mjs';
import { VIEW, openFiles } from './page_helpers.mjs';
import * as fmt from '../../web/src/editor/formatting_model.js';
import { formatTable } from '../../web/src/tables/table_model.js';

// The page's own editor package, for the expected texts of the toolbar test.
const { EditorSelection, EditorState } = await import(join(ROOT, 'web', 'node_modules', '@codemirror', 'state', 'dist', 'index.js'));

let desktop;
let app;

before(async () => ({ desktop, app } = await startApp()));
after(() => stopApp(app, desktop));

// Opens `text` as a new document and waits until it is shown.
async function openDoc(name, text) {
  desktop.write({ [name]: text });
  const path = desktop.path(name);
  await openFiles(app, [path], { freshStatus: true });
  await app.waitFor(async () => /^读盘/.test(await app.text('#perf')), { what: `${name} opened` });
  await app.waitFor(async () => (await app.text('#filepath')) === path, { what: `${name} active` });
  return path;
}

// Ctrl+S, then the file's text.
async function saved(path) {
  await app.script('document.getElementById("perf").textContent = ""');
  app.key('ctrl+s');
  await app.waitFor(async () => (await app.text('#perf')) === '已保存 ✓', { what: 'saved' });
  return readFileSync(path, 'utf8');
}

async function pointer(css, button, { x = 0, y = 0 } = {}) {
  const origin = css === 'viewport' ? 'viewport' : await app.origin(css);
  await app.pointer([
    { type: 'pointerMove', origin, x, y },
    { type: 'pointerDown', button },
    { type: 'pointerUp', button },
  ]);
}

const rightClick = (css, offset) => pointer(css, 2, offset);

// The labels of the open context menu; "-" for a separator, "(off)" after a disabled item.
const menuLabels = () =>
  app.script(`const m = document.getElementById('ctx-menu');
    if (m.classList.contains('hidden')) return null;
    return [...m.children].map((e) => e.classList.contains('ctx-sep') ? '-' : e.textContent + (e.classList.contains('disabled') ? ' (off)' : ''))`);

async function chooseMenuItem(label) {
  await app.script(
    `const item = [...document.querySelectorAll('#ctx-menu .ctx-item')].find((e) => e.textContent === arguments[0]);
     item.id = 'ctx-choice';`,
    label,
  );
  await app.click('#ctx-choice');
}

const inputIn = (r, c) =>
  app.script(
    `const input = document.activeElement;
     return !!input && input.classList.contains('cm-tbl-cell-input') && input.closest('[data-r]')?.dataset.r === arguments[0] && input.closest('[data-c]')?.dataset.c === arguments[1] ? input.value : null`,
    String(r),
    String(c),
  );

// Marks the element that `find` (a function body over `arguments`) answers with an id; returns its selector.
let marks = 0;
async function mark(find, ...args) {
  const id = `e2e-target-${++marks}`;
  const ok = await app.script(`const el = (() => { ${find} })(); if (el) el.id = ${JSON.stringify(id)}; return !!el;`, ...args);
  assert.ok(ok, `no element for ${find}`);
  return `#${id}`;
}

// Cell (r, c) of the table-th drawn table, counted from 1.
const cell = (table, r, c) =>
  mark(
    `const t = document.querySelectorAll('#editor .cm-md-table')[arguments[0] - 1];
     return t?.querySelector('[data-r="' + arguments[1] + '"][data-c="' + arguments[2] + '"]');`,
    table,
    r,
    c,
  );

// Opens cell (r, c) of the first table, which holds `was`, and types `text` into it.
async function typeInCell(r, c, was, text) {
  await app.click(await cell(1, r, c));
  await app.waitFor(async () => (await inputIn(r, c)) === was, { what: `cell ${r},${c} editing` });
  app.type(text);
  await app.waitFor(async () => (await inputIn(r, c)) === text, { what: `typed into ${r},${c}` });
}

// The editor line whose text is `text`.
const lineWithText = (text) =>
  mark(`return [...document.querySelectorAll('#editor .cm-line')].find((l) => l.textContent === arguments[0]);`, text);

// A click on that line. The editor may draw the line anew between the
// marking and the click (a table beside it being measured): then the new
// line is marked and clicked.
async function clickLine(text) {
  for (let tries = 1; ; tries++) {
    try {
      return await app.click(await lineWithText(text));
    } catch (e) {
      if (tries === 3 || !/no such element|stale element/.test(e.message)) throw e;
      await sleep(100);
    }
  }
}


const TABLE_MENU = [
  '上方插入行',
  '下方插入行',
  '上移此行',
  '下移此行',
  '删除此行',
  '-',
  '左侧插入列',
  '右侧插入列',
  '左移此列',
  '右移此列',
  '删除此列',
  '-',
  '列左对齐',
  '列居中',
  '列右对齐',
];
const EDITOR_MENU = [
  '剪切',
  '复制',
  '粘贴',
  '全选',
  '-',
  '加粗',
  '斜体',
  '行内代码',
  '链接',
  '-',
  '一级标题',
  '二级标题',
  '无序列表',
  '引用',
  '代码块',
  '插入表格',
  '-',
  '查找…',
];

test('a cell: click, type, Tab past the end adds a row in the canonical layout; one undo reverts', () =>
  failing(desktop, 'tables-cell', async () => {
    const original = '# T\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n';
    const path = await openDoc('cell.md', original);
    await app.waitFor(() => app.script('return !!document.querySelector("#editor .cm-md-table td")'), { what: 'table drawn' });
    assert.equal(await app.text(await cell(1, 0, 0)), 'a▾');
    await app.click(await cell(1, 1, 1));
    await app.waitFor(async () => (await inputIn(1, 1)) === '2', { what: 'cell 1,1 editing' });
    app.type('x|y');
    app.key('Tab');
    // past the last cell: a new row, its first cell open
    await app.waitFor(async () => (await inputIn(2, 0)) === '', { what: 'new row editing' });
    app.key('Escape');
    await app.waitFor(async () => (await inputIn(2, 0)) === null, { what: 'cell left' });
    assert.equal(
      await saved(path),
      '# T\n\n| a   | b    |\n| --- | ---- |\n| 1   | x\\|y |\n|     |      |\n\nafter\n',
    );
    await clickLine('after');
    app.key('ctrl+z');
    assert.equal(await saved(path), original);
  }));

test('cells left without a change write nothing; a table whose rows cannot be written back stays text', () =>
  failing(desktop, 'tables-unchanged', async () => {
    const lossy = '| 符号 | 含义 |\n|---|---|\n| `|` | 逐位或 |\n| `a|b` | x |';
    const original = `| a | b |\n|---|---|\n| 1 | 2 |\n\n${lossy}\n\nafter\n`;
    const path = await openDoc('unchanged.md', original);
    await app.waitFor(() => app.script('return !!document.querySelector("#editor .cm-md-table td")'), { what: 'table drawn' });
    // a click into a cell, a click into another, Escape: nothing typed
    await app.click(await cell(1, 1, 0));
    await app.waitFor(async () => (await inputIn(1, 0)) === '1', { what: 'cell 1,0 editing' });
    await app.click(await cell(1, 1, 1));
    await app.waitFor(async () => (await inputIn(1, 1)) === '2', { what: 'cell 1,1 editing' });
    app.key('Tab');
    await app.waitFor(async () => (await inputIn(0, 0)) === null && (await inputIn(2, 0)) === '', { what: 'Tab past the end' });
    app.key('Escape');
    await app.waitFor(async () => (await inputIn(2, 0)) === null, { what: 'cell left' });
    // only Tab past the last cell wrote: the row it added
    const grown = '| a   | b   |\n| --- | --- |\n| 1   | 2   |\n|     |     |';
    assert.equal(await saved(path), `${grown}\n\n${lossy}\n\nafter\n`);
    await app.click(await cell(1, 1, 1));
    await app.waitFor(async () => (await inputIn(1, 1)) === '2', { what: 'cell 1,1 editing again' });
    app.key('Escape');
    await app.waitFor(async () => (await inputIn(1, 1)) === null, { what: 'Escape leaves' });
    assert.equal(await saved(path), `${grown}\n\n${lossy}\n\nafter\n`);
    // the table with a pipe inside code shows its text, every cell of it
    assert.equal(await app.script('return document.querySelectorAll("#editor .cm-md-table").length'), 1);
    assert.ok((await app.editorText()).includes('| `|` | 逐位或 |'));
    // and its menu offers no table item that would rewrite it
    await rightClick(await lineWithText('| `|` | 逐位或 |'));
    await app.waitFor(() => menuLabels(), { what: 'menu shown' });
    assert.deepEqual(await menuLabels(), EDITOR_MENU);
    app.key('Escape');
    await app.waitFor(async () => (await menuLabels()) === null, { what: 'Escape closes' });
  }));

test('keys typed right after a Tab land in the cell it opens', () =>
  failing(desktop, 'tables-fast-tab', async () => {
    const path = await openDoc('fast-tab.md', '| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n');
    await app.click(await cell(1, 1, 0));
    await app.waitFor(async () => (await inputIn(1, 0)) === '1', { what: 'cell 1,0 editing' });
    // one xdotool run, as a quick typist's keys come: no wait between a Tab
    // and the next letter
    app.type('x\ty\tz\tw');
    await app.waitFor(async () => (await inputIn(2, 0)) === 'w', { what: 'the last key in the new row', timeout: 30000 });
    app.key('Return');
    assert.equal(
      await saved(path),
      '| a   | b   | c   |\n| --- | --- | --- |\n| x   | y   | z   |\n| w   |     |     |\n',
    );
  }));

test('Ctrl+S while a cell is open saves what was typed in it', () =>
  failing(desktop, 'tables-save-in-cell', async () => {
    const path = await openDoc('save-cell.md', '| a | b |\n| --- | --- |\n| 1 | 2 |\n');
    await typeInCell(1, 1, '2', 'QQ');
    assert.equal(await saved(path), '| a   | b   |\n| --- | --- |\n| 1   | QQ  |\n');
  }));

test('Ctrl+Z and Ctrl+Y in a cell act on its text; with nothing left there the document stays', () =>
  failing(desktop, 'tables-cell-undo', async () => {
    const path = await openDoc('undo-cell.md', '| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter\n');
    await clickLine('after');
    app.key('End');
    app.type(' typed');
    await app.waitFor(async () => (await lineWithText('after typed').catch(() => null)) !== null, { what: 'typed into the text' });
    await typeInCell(1, 1, '2', 'QQ');
    app.key('ctrl+z');
    await app.waitFor(async () => (await inputIn(1, 1)) === '2', { what: 'the typing in the cell undone' });
    app.key('ctrl+y');
    await app.waitFor(async () => (await inputIn(1, 1)) === 'QQ', { what: 'and redone' });
    app.key('ctrl+z', 'ctrl+z', 'ctrl+z');
    await sleep(300);
    assert.equal(await inputIn(1, 1), '2');
    app.key('Escape');
    assert.equal(await saved(path), '| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter typed\n');
  }));

test('Shift+Tab and the arrows move between cells; Enter and Escape leave', () =>
  failing(desktop, 'tables-keys', async () => {
    const path = await openDoc('keys.md', '| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n');
    await app.click(await cell(1, 2, 0));
    await app.waitFor(async () => (await inputIn(2, 0)) === '3', { what: 'cell 2,0' });
    app.key('shift+Tab');
    await app.waitFor(async () => (await inputIn(1, 1)) === '2', { what: 'back to 1,1' });
    app.key('Up');
    await app.waitFor(async () => (await inputIn(0, 1)) === 'b', { what: 'up to the header' });
    app.key('Up');
    await sleep(200);
    assert.equal(await inputIn(0, 1), 'b', 'the header row is the top');
    app.key('Down', 'Down', 'Down');
    await app.waitFor(async () => (await inputIn(2, 1)) === '4', { what: 'down to the last row' });
    app.key('Down');
    await sleep(200);
    assert.equal(await inputIn(2, 1), '4', 'the last row is the bottom');
    app.type('zz');
    app.key('Escape');
    await app.waitFor(async () => (await inputIn(2, 1)) === null, { what: 'Escape leaves' });
    assert.equal(await app.text(await cell(1, 2, 1)), '4');
    // Shift+Tab in the first header cell only leaves it, writing its text
    await app.click(await cell(1, 0, 0));
    app.type('H');
    app.key('shift+Tab');
    await app.waitFor(async () => (await app.text(await cell(1, 0, 0))) === 'H▾', { what: 'Shift+Tab commits' });
    assert.equal(await inputIn(0, 0), null);
    await app.click(await cell(1, 1, 0));
    app.type('9');
    app.key('Return');
    await app.waitFor(async () => (await app.text(await cell(1, 1, 0))) === '9⋮', { what: 'Enter commits' });
    // a press on another cell while one is changed writes it and opens the other
    await app.click(await cell(1, 2, 0));
    app.type('7');
    // keys and presses come by different roads: the press only once the key is in
    await app.waitFor(async () => (await inputIn(2, 0)) === '7', { what: 'typed into 2,0' });
    await app.click(await cell(1, 1, 1));
    await app.waitFor(async () => (await inputIn(1, 1)) === '2', { what: 'the pressed cell open' });
    assert.equal(await app.text(await cell(1, 2, 0)), '7⋮');
    app.key('Return');
    assert.equal(await saved(path), '| H   | b   |\n| --- | --- |\n| 9   | 2   |\n| 7   | 4   |\n');
  }));

test('a right click on a header cell offers the table items; 删除此列 changes only that table', () =>
  failing(desktop, 'tables-menu', async () => {
    const original = '| a | b |\n|---|---|\n| 1 | 2 |\n\ntext\n\n| c | d |\n|---|---|\n| 3 | 4 |\n';
    const path = await openDoc('menu.md', original);
    await rightClick(await cell(1, 0, 1));
    await app.waitFor(() => menuLabels(), { what: 'menu shown' });
    assert.deepEqual(
      await menuLabels(),
      TABLE_MENU.map((l) => (['上方插入行', '上移此行', '下移此行', '删除此行'].includes(l) ? `${l} (off)` : l)),
    );
    await chooseMenuItem('删除此列');
    assert.equal(await menuLabels(), null);
    assert.equal(await saved(path), '| a   |\n| --- |\n| 1   |\n\ntext\n\n| c | d |\n|---|---|\n| 3 | 4 |\n');
    // rows of the second table: one added below the header, then the old body row removed
    await rightClick(await cell(2, 0, 0));
    await app.waitFor(() => menuLabels(), { what: 'menu shown' });
    await chooseMenuItem('下方插入行');
    await app.waitFor(async () => (await app.text(await cell(2, 2, 1))) === '4', { what: 'a row inserted' });
    await rightClick(await cell(2, 2, 1));
    await app.waitFor(() => menuLabels(), { what: 'menu shown' });
    await chooseMenuItem('删除此行');
    await app.waitFor(async () => (await app.script('return document.querySelectorAll("#editor .cm-md-table")[1].querySelectorAll("tbody tr").length')) === 1, {
      what: 'a row removed',
    });
    assert.equal(await app.text(await cell(2, 1, 1)), '');
    assert.equal(
      await saved(path),
      '| a   |\n| --- |\n| 1   |\n\ntext\n\n| c   | d   |\n| --- | --- |\n|     |     |\n',
    );
  }));

test('the editor menu: formatting everywhere, table items before it inside a table drawn as text', () =>
  failing(desktop, 'tables-editor-menu', async () => {
    await openDoc('quote.md', 'plain line\n\n> | q | r |\n> |---|---|\n> | 7 | 8 |\n\n| a |\n|---|\n| 1 |\n');
    await rightClick(await lineWithText('plain line'));
    await app.waitFor(() => menuLabels(), { what: 'menu shown' });
    assert.deepEqual(await menuLabels(), EDITOR_MENU);
    // 20 px from the window's right edge the menu opens to the left, 8 px inside the window
    const { x, y } = await app.script(`const r = document.getElementById('editor').getBoundingClientRect();
      return { x: Math.round(window.innerWidth - 20), y: Math.round(r.top + 40) }`);
    await rightClick('viewport', { x, y });
    assert.equal(
      await app.script(`const r = document.getElementById('ctx-menu').getBoundingClientRect(); return Math.round(window.innerWidth - r.right)`),
      8,
    );
    app.key('Escape');
    await app.waitFor(async () => (await menuLabels()) === null, { what: 'Escape closes' });
    // a table inside a block quote stays text and has no table items
    await rightClick(await mark(`return [...document.querySelectorAll('#editor .cm-line')].find((l) => l.textContent.includes('| q | r |'));`));
    await app.waitFor(() => menuLabels(), { what: 'menu shown' });
    assert.deepEqual(await menuLabels(), EDITOR_MENU);
    // a body cell of a one-column table: the table items alone, 删除此列 off
    await rightClick(await cell(1, 1, 0));
    await app.waitFor(async () => (await menuLabels())?.length === TABLE_MENU.length, { what: 'table menu' });
    assert.deepEqual(await menuLabels(), TABLE_MENU.map((l) => (l === '删除此列' ? `${l} (off)` : l)));
    await app.click('#filepath');
    await app.waitFor(async () => (await menuLabels()) === null, { what: 'a press outside closes' });
  }));

const tableDrawn = () => app.script('return !!document.querySelector("#editor .cm-md-table td")');

test('a table typed by hand goes in as typed and is drawn once the cursor leaves it', () =>
  failing(desktop, 'tables-typed', async () => {
    const path = await openDoc('typed.md', '');
    await app.click('#editor .cm-content');
    app.type('Intro');
    app.key('Return', 'Return');
    app.type('| a | b |');
    app.key('Return');
    app.type('|---|---|');
    app.key('Return');
    app.type('| 1 | 2 |');
    const typed = 'Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |';
    assert.equal(await saved(path), typed);
    assert.equal(await tableDrawn(), false, 'still being typed');
    app.key('ctrl+Home');
    await app.waitFor(tableDrawn, { what: 'drawn once left' });
    assert.equal(await app.text(await cell(1, 1, 1)), '2');
  }));

test('a key typed after a click right of a drawn table goes in where the cursor is', () =>
  failing(desktop, 'tables-click-right', async () => {
    const original = 'before\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n';
    const path = await openDoc('click-right.md', original);
    await app.waitFor(tableDrawn, { what: 'table drawn' });
    const { x, y } = await app.script(`const r = document.querySelector('#editor .cm-md-table table').getBoundingClientRect();
      return { x: Math.round(r.right + 60), y: Math.round(r.bottom - 8) }`);
    await pointer('viewport', 0, { x, y });
    await sleep(300);
    const head = await app.script(`${VIEW} return view.state.selection.main.head`);
    app.type('x');
    const want = original.slice(0, head) + 'x' + original.slice(head);
    await app.waitFor(async () => (await app.script(`${VIEW} return view.state.doc.toString()`)) === want, {
      what: `x typed at ${head}`,
    });
    assert.equal(await app.script(`${VIEW} return view.state.selection.main.head`), head + 1);
    // and it shows there: the line with the cursor is drawn as text
    const cursorLine = await app.script(`${VIEW} return view.state.doc.lineAt(view.state.selection.main.head).text`);
    assert.ok(
      await app.script(`return [...document.querySelectorAll('#editor .cm-line')].some((l) => l.textContent === arguments[0])`, cursorLine),
      `"${cursorLine}" shown`,
    );
    assert.equal(await saved(path), want);
  }));

test('a search match inside a drawn table shows the table as text with the match marked', () =>
  failing(desktop, 'tables-search', async () => {
    await openDoc('search.md', 'before\n\n| a | b |\n|---|---|\n| 1 | needle |\n\nafter\n');
    await app.waitFor(tableDrawn, { what: 'table drawn' });
    await clickLine('after');
    app.key('ctrl+f');
    await app.waitFor(() => app.script('return document.activeElement?.matches(".cm-search input[name=search]")'), { what: 'the find field' });
    app.type('needle');
    app.key('Return');
    await app.waitFor(
      () => app.script(`return [...document.querySelectorAll('#editor .cm-line .cm-searchMatch-selected')].some((m) => m.textContent === 'needle')`),
      { what: 'the match marked in the text' },
    );
    assert.equal(await tableDrawn(), false);
    // once the selection is elsewhere the table is drawn again
    app.key('Escape');
    await clickLine('before');
    await app.waitFor(tableDrawn, { what: 'drawn again' });
  }));

test('Backspace right after a table removes it whole; one undo brings it back', () =>
  failing(desktop, 'tables-backspace', async () => {
    const original = 'before\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n';
    const path = await openDoc('backspace.md', original);
    // the empty line under the table, then Left: the cursor is right after the table
    await app.click(await mark(`return document.querySelector('#editor .cm-md-table').nextElementSibling;`));
    app.key('Left', 'BackSpace');
    await app.waitFor(() => app.script('return !document.querySelector("#editor .cm-md-table")'), { what: 'table gone' });
    assert.equal(await saved(path), 'before\n\n\n\nafter\n');
    app.key('ctrl+z');
    await app.waitFor(() => app.script('return !!document.querySelector("#editor .cm-md-table")'), { what: 'table back' });
    assert.equal(await saved(path), original);
  }));

// Every toolbar button once, each on the selected word of its own line; the
// expected text comes from the same commands applied to an editor state.
test('every format toolbar button acts once on a selection', () =>
  failing(desktop, 'tables-toolbar', async () => {
    const buttons = Object.keys(fmt.FORMAT_BUTTONS);
    const original = `${buttons.map((b) => `w${b}`).join('\n')}\n`;
    let state = EditorState.create({ doc: original });
    for (const b of buttons) {
      const line = state.doc.toString().split('\n').indexOf(`w${b}`) + 1;
      const { from, to } = state.doc.line(line);
      state = state.update({ selection: EditorSelection.range(from, to) }).state;
      const [command, ...args] = fmt.FORMAT_BUTTONS[b];
      state = state.update(fmt[command](state, ...args)).state;
    }
    const path = await openDoc('toolbar.md', original);
    for (const b of buttons) {
      // The word is selected as a drag over it would: the page's selection
      // over the line's text, which the editor takes over.
      await app.script(
        `document.querySelector('#editor .cm-content').focus();
         const line = [...document.querySelectorAll('#editor .cm-line')].find((l) => l.textContent === arguments[0]);
         const range = document.createRange();
         range.selectNodeContents(line);
         const sel = window.getSelection();
         sel.removeAllRanges();
         sel.addRange(range);`,
        `w${b}`,
      );
      await sleep(150);
      await app.click(`.editor-toolbar [data-fmt="${b}"]`);
      await sleep(50);
    }
    assert.equal(await saved(path), state.doc.toString());
  }));

test('a table far down a long document is drawn once the parser reaches it', () =>
  failing(desktop, 'tables-long', async () => {
    const filler = Array.from({ length: 12000 }, (_, i) => `Paragraph ${i} with some words to make the document long enough.`).join('\n\n');
    await openDoc('long.md', `${filler}\n\n| far | away |\n|---|---|\n| 1 | 2 |\n`);
    await app.click('#editor .cm-content');
    app.key('ctrl+End');
    await app.waitFor(async () => (await app.text('#editor .cm-md-table th')) === 'far▾', { what: 'the far table drawn', timeout: 20000 });
  }));

// A table of 3,000 rows, in the canonical layout, and the text with some of its cells changed.
const BIG_ROWS = 3000;
const bigTable = (changes = {}, extraRow = false) => {
  const rows = Array.from({ length: BIG_ROWS }, (_, i) => [String(i + 1), `项目 ${i + 1}`, i % 5 ? 'note' : '**bold** note']);
  for (const [at, value] of Object.entries(changes)) {
    const [r, c] = at.split(',').map(Number);
    rows[r - 1][c] = value;
  }
  if (extraRow) rows.push(['', '', '']);
  return `before\n\n${formatTable({ headers: ['n', 'name', 'note'], aligns: ['', '', ''], rows })}\n\nafter\n`;
};

const drawnCells = () => app.script('return document.querySelectorAll("#editor .cm-md-table td[data-r]").length');
const headerWidths = () => app.script(`return [...document.querySelectorAll('#editor .cm-md-table th')].map((th) => Math.round(th.getBoundingClientRect().width))`);
// Whether cell (r, c) is drawn and wholly inside the editor's view.
const cellInView = (r, c) =>
  app.script(
    `${VIEW} const td = document.querySelector('#editor .cm-md-table [data-r="' + arguments[0] + '"][data-c="' + arguments[1] + '"]');
     if (!td) return false;
     const box = view.scrollDOM.getBoundingClientRect(), rect = td.getBoundingClientRect();
     return rect.top >= box.top && rect.bottom <= box.bottom;`,
    r,
    c,
  );

// Scrolls down in steps, as a drag of the scroll bar would, until body row `r` is drawn; then to it.
async function scrollToRow(r) {
  await app.waitFor(
    () => app.script(`${VIEW} if (document.querySelector('#editor .cm-md-table td[data-r="${r}"]')) return true; view.scrollDOM.scrollTop += 3000; return false;`),
    { what: `row ${r} drawn`, timeout: 30000 },
  );
  await app.script(`document.querySelector('#editor .cm-md-table td[data-r="${r}"]').scrollIntoView({ block: 'center' })`);
  await app.waitFor(() => cellInView(r, 1), { what: `row ${r} in view` });
}

test('a table of 3,000 rows draws the rows in view; cells far down edited with real keys are written to the file', () =>
  failing(desktop, 'tables-big', async () => {
    const path = await openDoc('big-table.md', bigTable());
    await app.waitFor(tableDrawn, { what: 'table drawn' });
    assert.ok((await drawnCells()) < 600, `${await drawnCells()} cells drawn at the top`);
    const widths = await headerWidths();
    await scrollToRow(2500);
    assert.ok((await drawnCells()) < 600, `${await drawnCells()} cells drawn at row 2500`);
    // the columns keep their widths whichever rows are drawn (within the
    // pixel or two by which digits differ)
    const now = await headerWidths();
    assert.ok(now.every((w, c) => Math.abs(w - widths[c]) <= 2), `widths ${widths} then ${now}`);
    await app.click(await cell(1, 2500, 1));
    await app.waitFor(async () => (await inputIn(2500, 1)) === '项目 2500', { what: 'cell 2500,1 editing' });
    // the letter after the Tab comes while the table is being rewritten
    app.type('edited\tx');
    await app.waitFor(async () => (await inputIn(2500, 2)) === 'x', { what: 'Tab to 2500,2 and x typed there', timeout: 30000 });
    app.key('Return');
    await app.waitFor(async () => (await app.text(await cell(1, 2500, 2))) === 'x', { what: 'the cell drawn with its text', timeout: 30000 });
    assert.equal(await app.text(await cell(1, 2500, 1)), 'edited');
    assert.ok(await cellInView(2500, 1), 'the edited row stays in view');
    assert.equal(await saved(path), bigTable({ '2500,1': 'edited', '2500,2': 'x' }));
    // Tab past the last cell adds a row there
    await scrollToRow(BIG_ROWS);
    await app.click(await cell(1, BIG_ROWS, 2));
    await app.waitFor(async () => (await inputIn(BIG_ROWS, 2)) === 'note', { what: 'the last cell editing' });
    app.key('Tab');
    await app.waitFor(async () => (await inputIn(BIG_ROWS + 1, 0)) === '', { what: 'a new row editing', timeout: 30000 });
    app.key('Escape');
    assert.equal(await saved(path), bigTable({ '2500,1': 'edited', '2500,2': 'x' }, true));
  }));
