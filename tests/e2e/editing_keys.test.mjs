// Writing with real keys and the mouse in the real window: Tab and Enter in
// lists, End on a line that ends in an embed, a drag over drawn bold text,
// and how frontmatter and headings look. One program serves every test of
// this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, stopApp, sleep } from './harness.mjs';
import { VIEW, docText, openWritten } from './page_helpers.mjs';

let desktop;
let app;

before(async () => ({ desktop, app } = await startApp({ files: { '别的笔记.md': '别的笔记的内容' } })));
after(() => stopApp(app, desktop));

const open = (name, text, opts) => openWritten(app, desktop, name, text, opts);

const waitDoc = (want) =>
  app.waitFor(async () => (await docText(app)) === want, { what: `the text ${JSON.stringify(want)}` }).catch(async (e) => {
    e.message += ` (text: ${JSON.stringify(await docText(app))})`;
    throw e;
  });

const editorHasFocus = () =>
  app.script(`${VIEW} return view.hasFocus && document.activeElement === view.contentDOM`);

test('Tab nests a list item and Shift+Tab takes it out; elsewhere Tab indents; the focus stays in the editor', async () => {
  await open('tab.md', '');
  app.key('minus', 'space');
  app.type('a');
  app.key('Return', 'Tab');
  app.type('b');
  app.key('Return');
  await waitDoc('- a\n  - b\n  - ');
  assert.ok(await editorHasFocus(), 'the focus in the editor after Tab');
  app.key('shift+Tab');
  app.type('c');
  await waitDoc('- a\n  - b\n- c');
  assert.ok(await editorHasFocus(), 'the focus in the editor after Shift+Tab');

  await open('tab2.md', '正文');
  app.key('Home', 'Tab');
  await waitDoc('\t正文');
  assert.ok(await editorHasFocus(), 'the focus in the editor after Tab in text');
  assert.ok(await app.isShown('#sidebar'), 'the sidebar still shown');
});

test('Enter on a tab-indented list item continues with a tab', async () => {
  await open('tabs.md', '- 步骤\n\t- 初始化数组');
  app.key('Return');
  app.type('x');
  await waitDoc('- 步骤\n\t- 初始化数组\n\t- x');
});

test('End and a click past the end of a line ending in an embed put the cursor at the end of the line', async () => {
  const text = '见 ![[别的笔记]]';
  await open('embed.md', `${text}\n\n尾`);
  const drawn = () => app.waitFor(async () => (await app.text('#editor .cm-line')) === '见 别的笔记', { what: 'the embed drawn' });
  await drawn();
  app.key('ctrl+Home', 'End');
  app.type('xyz');
  await waitDoc(`${text}xyz\n\n尾`);

  // The same line in another document, drawn, and a click to the right of its end.
  await open('embed2.md', `${text}\n\n尾`);
  await drawn();
  await app.pointer([
    { type: 'pointerMove', origin: await app.origin('#editor .cm-line'), x: 300, y: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ]);
  app.type('xyz');
  await waitDoc(`${text}xyz\n\n尾`);
});

test('a drag over drawn bold text selects what it went over', async () => {
  const bold = '粗体三个字';
  await open('bold.md', `前面的字**${bold}**后面的字\n\n尾`);
  await app.waitFor(async () => (await app.text('#editor .cm-line')) === `前面的字${bold}后面的字`, { what: 'the bold drawn' });
  // Where the bold text's first and last characters show, before the press.
  const { x0, x1, y } = await app.script(
    `${VIEW} const from = view.state.doc.toString().indexOf(arguments[0]);
    const a = view.coordsAtPos(from, 1);
    const b = view.coordsAtPos(from + arguments[0].length, -1);
    return { x0: Math.round(a.left + 2), x1: Math.round(b.right - 2), y: Math.round((a.top + a.bottom) / 2) };`,
    bold,
  );
  await app.pointer([
    { type: 'pointerMove', origin: 'viewport', x: x0, y },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', origin: 'viewport', x: Math.round((x0 + x1) / 2), y, duration: 100 },
    { type: 'pointerMove', origin: 'viewport', x: x1, y, duration: 100 },
    { type: 'pointerUp', button: 0 },
  ]);
  await sleep(200);
  const selected = await app.script(`${VIEW} const r = view.state.selection.main; return view.state.sliceDoc(r.from, r.to)`);
  assert.equal(selected, bold);
  // The selection then shows the marks.
  await app.waitFor(async () => (await app.text('#editor .cm-line')) === `前面的字**${bold}**后面的字`, { what: 'the marks shown' });
});

// Per line of the editor from `first` to `last` (1-based): whether any of its
// text is drawn bold, underlined or bigger than the document's plain text.
const lineLooks = (first, last) =>
  app.script(
    `const lines = [...document.querySelectorAll('#editor .cm-line')].slice(arguments[0] - 1, arguments[1]);
    const plain = parseFloat(getComputedStyle(document.querySelector('#editor .cm-content')).fontSize);
    return lines.map((line) => {
      const look = { text: line.textContent, bold: false, underlined: false, big: false };
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim()) continue;
        const style = getComputedStyle(node.parentElement);
        if (Number(style.fontWeight) >= 600) look.bold = true;
        if (parseFloat(style.fontSize) > plain + 0.5) look.big = true;
        for (let el = node.parentElement; el && el !== line.parentElement; el = el.parentElement)
          if (getComputedStyle(el).textDecorationLine.includes('underline')) look.underlined = true;
      }
      return look;
    });`,
    first,
    last,
  );

test('a document opened with its frontmatter shown draws it as plain source', async () => {
  await open('fm.md', '---\ntitle: 笔记\ntags: 算法\n---\n\n正文', { atStart: true });
  await app.waitFor(async () => (await app.text('#editor .cm-line')) === '---', { what: 'the frontmatter shown as source' });
  assert.deepEqual(await lineLooks(1, 4), [
    { text: '---', bold: false, underlined: false, big: false },
    { text: 'title: 笔记', bold: false, underlined: false, big: false },
    { text: 'tags: 算法', bold: false, underlined: false, big: false },
    { text: '---', bold: false, underlined: false, big: false },
  ]);
});

test('headings are not underlined in the light theme', async () => {
  await open('headings.md', '# 一级标题\n\n## 二级标题\n\n正文');
  assert.equal(await app.script(`return document.documentElement.dataset.theme ?? 'light'`), 'light');
  await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-md-h2')`), { what: 'the headings drawn' });
  const looks = await lineLooks(1, 3);
  assert.deepEqual(
    looks.map(({ text, bold, underlined, big }) => ({ text, bold, underlined, big })),
    [
      { text: '一级标题', bold: true, underlined: false, big: true },
      { text: '', bold: false, underlined: false, big: false },
      { text: '二级标题', bold: true, underlined: false, big: true },
    ],
  );
});

test('the focused cursor blinks at the editor rate by hiding its mark, shows again after a move, and stops when the editor loses the focus', async () => {
  await open('blink.md', 'one line\nanother line\n');
  await app.click('#editor .cm-content');
  const MARK = `document.querySelector('#editor .cm-cursorLayer .cm-cursor')`;
  const markVisibility = () => app.script(`return getComputedStyle(${MARK}).visibility`);
  // The visibility of the cursor's mark every 100 ms for 2.4 s: 600 ms shown, 600 ms hidden.
  const sample = () =>
    app.asyncScript(`const done = arguments[0]; const out = [];
      const t = setInterval(() => {
        const mark = ${MARK};
        out.push(mark ? getComputedStyle(mark).visibility[0] : '-');
        if (out.length === 24) { clearInterval(t); done(out.join('')); }
      }, 100);`);
  const runs = (await sample()).match(/v+|h+/g);
  assert.ok(runs.length >= 4, `shown and hidden in turn: ${runs.join(' ')}`);
  for (const run of runs.slice(1, -1)) assert.ok(run.length >= 5 && run.length <= 7, `600 ms a phase: ${runs.join(' ')}`);
  // The layer spanning the note is not itself animated.
  const layer = await app.script(`return getComputedStyle(document.querySelector('#editor .cm-cursorLayer')).animationName`);
  assert.equal(layer, 'none');
  // Each move shows the mark at once and restarts its blink.
  const head = () => app.script(`${VIEW} return view.state.selection.main.head`);
  for (let i = 0; i < 2; i++) {
    const from = await head();
    await app.waitFor(async () => (await markVisibility()) === 'hidden', { what: 'the mark hidden' });
    app.key(from === 0 ? 'Right' : 'Left');
    await app.waitFor(async () => (await head()) !== from, { what: 'moved' });
    assert.equal(await markVisibility(), 'visible', `shown after move ${i + 1}`);
  }
  await app.script(`document.activeElement.blur()`);
  await app.waitFor(() => app.script(`return !document.querySelector('#editor .cm-focused')`), { what: 'blurred' });
  assert.equal(await app.script(`const m = ${MARK}; return !m || getComputedStyle(m).display === 'none'`), true, 'no mark without the focus');
});
