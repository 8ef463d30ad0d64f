// The ZNX panel and the frontmatter dialog in the real window: missing
// targets listed and jumped to, a slow answer that must not bring back a row,
// the dialog writing the block as one undo step, and a tab switch while the
// dialog is open. One program serves every test of this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, stopApp, sleep, readFileSync } from './harness.mjs';
import { VIEW, docText, openInTab, patchChannel, waitText } from './page_helpers.mjs';

let desktop;
let app;

const FILES = {
  'links.md': [
    '---',
    'type: note',
    '---',
    '# Links',
    '',
    '![pic](missing.png)',
    '[link](gone.md#part)',
    '![[absent]]',
    '[ok](present.md) ![[<img src=x onerror="document.title=1">]]',
    '`[code](code.md)`',
    '',
  ].join('\n'),
  'present.md': 'here',
  'messy.md': [
    '---',
    'title: "Old"',
    'tags:',
    '  - a',
    '  - b',
    '# comment',
    "type: 'note'",
    'custom: "kept"',
    '---',
    'Body',
  ].join('\n'),
  'a.md': '---\ntype: a\ntitle: A\n---\nA text\n',
  'b.md': 'B text\n',
};

before(async () => {
  ({ desktop, app } = await startApp({ files: FILES }));
  await waitText(app, '#perf', /^读盘|^$/);
});

after(() => stopApp(app, desktop));

// ---- helpers -------------------------------------------------------------------

// The text of the line that holds the cursor.
const activeLine = () => app.script(`${VIEW} return view.state.doc.lineAt(view.state.selection.main.head).text`);

const rows = () =>
  app.script(`return [...document.querySelectorAll('#znx-issues .znx-issue')].map((r) => ({
    cls: r.className,
    msg: r.querySelector('.znx-msg').textContent,
    line: r.querySelector('.znx-ln').textContent,
    title: r.title,
  }))`);

const overlayShown = () => app.script(`return !document.getElementById('fm-overlay').hidden`);
const value = (css) => app.script(`return document.querySelector(arguments[0]).value`, css);

async function openFile(name) {
  const path = desktop.path(name);
  await openInTab(app, path);
  await sleep(200);
  return path;
}

async function showZnxPanel() {
  await app.click('#tab-znx');
  await app.waitFor(() => app.script(`return !document.getElementById('panel-znx').hidden`), { what: 'the ZNX panel' });
}

// From now on each `paths_exist` call whose paths include `needle`, made
// while the editor's text includes `textMark`, answers `ms` later. A check
// runs on the text of the moment it starts, so only checks of an edited
// text are slowed and counted, not one of the text before that a busy
// machine starts late.
function slowCheckFor(needle, textMark, ms) {
  return patchChannel(
    app,
    `const [needle, textMark, ms] = arguments;
    ${VIEW}
    window.__slowChecks = 0;`,
    `const reply = post(msg);
    if (msg?.cmd !== 'paths_exist' || !msg.args.paths.some((p) => p.includes(needle))) return reply;
    if (!view.state.doc.toString().includes(textMark)) return reply;
    window.__slowChecks++;
    return reply.then((r) => new Promise((ok) => setTimeout(() => ok(r), ms)));`,
    needle,
    textMark,
    ms,
  );
}

// ---- the panel -------------------------------------------------------------------

test('the panel lists missing images, links and embeds as text, and a row jumps to its line', async () => {
  await openFile('links.md');
  await showZnxPanel();
  await waitText(app, '#znx-summary', '2 个错误 · 2 个提醒');
  assert.equal(await app.script(`return document.getElementById('znx-summary').className`), 'znx-summary has-err');
  const odd = '<img src=x onerror="document.title=1">';
  assert.deepEqual(await rows(), [
    { cls: 'znx-issue warn', msg: '图片目标不存在：missing.png', line: '6', title: '跳到第 6 行' },
    { cls: 'znx-issue warn', msg: '链接目标不存在：gone.md', line: '7', title: '跳到第 7 行' },
    { cls: 'znx-issue error', msg: '嵌入目标不存在：absent', line: '8', title: '跳到第 8 行' },
    { cls: 'znx-issue error', msg: `嵌入目标不存在：${odd}`, line: '9', title: '跳到第 9 行' },
  ]);
  assert.equal(await app.script(`return document.querySelectorAll('#znx-issues img').length`), 0);
  assert.equal(await app.script('return document.title'), 'Nibrel');

  await app.click('#znx-issues .znx-issue:nth-child(2)');
  await app.waitFor(async () => (await activeLine()) === '[link](gone.md#part)', { what: 'the cursor on line 7' });
  assert.equal(await app.script('return document.activeElement?.classList.contains("cm-content")'), true);
});

test('deleting a link removes its row, and the older, slower answer does not bring it back', async () => {
  await openFile('links.md');
  await showZnxPanel();
  await waitText(app, '#znx-summary', '2 个错误 · 2 个提醒');
  await slowCheckFor('gone.md', '[link](gone.md#part) ', 2500);

  // An edit on the link's line: its check waits for its answer.
  await app.click('#znx-issues .znx-issue:nth-child(2)');
  await app.waitFor(async () => (await activeLine()) === '[link](gone.md#part)', { what: 'the cursor on line 7' });
  app.key('End');
  app.type(' ');
  await app.waitFor(async () => (await activeLine()) === '[link](gone.md#part) ', { what: 'the typed blank' });
  await app.waitFor(() => app.script('return window.__slowChecks === 1'), { what: 'the slow check to start' });
  // Then the link goes; this check answers at once.
  app.key('ctrl+shift+k');
  await app.waitFor(async () => !(await docText(app)).includes('[link]'), { what: 'the line deleted' });
  const left = ['图片目标不存在：missing.png', '嵌入目标不存在：absent', '嵌入目标不存在：<img src=x onerror="document.title=1">'];
  await app.waitFor(async () => JSON.stringify((await rows()).map((r) => r.msg)) === JSON.stringify(left), {
    what: 'the row of the link to go',
  });
  await sleep(3000);
  assert.equal(await app.text('#znx-summary'), '2 个错误 · 1 个提醒');
  assert.deepEqual((await rows()).map((r) => r.msg), left, 'no stale row');
});

test("an ordinary document shows the note, its bold words and code are the program's own markup", async () => {
  await openFile('b.md');
  await showZnxPanel();
  await waitText(app, '#znx-summary', '未启用 ZNX');
  assert.equal(await app.script(`return document.getElementById('znx-issues').className`), 'empty');
  assert.equal(
    await app.script(`return document.getElementById('znx-issues').innerHTML`),
    '这是一份普通 Markdown 文档，不需要 frontmatter。<br><br>想把它变成 <b>ZNX 文档</b>（给 AI / 知识库用），点上方<b>「编辑 frontmatter」</b>加一个 <code>type</code> 字段就行。',
  );
});

// ---- the dialog ------------------------------------------------------------------

test('the dialog writes the block in its one form as one undo step', async () => {
  const path = await openFile('messy.md');
  await showZnxPanel();
  await waitText(app, '#znx-summary', '符合 ZNX');
  await app.click('#znx-edit-fm');
  await app.waitFor(overlayShown, { what: 'the dialog' });
  assert.equal(await value('#fm-type'), 'note');
  assert.equal(await value('#fm-title'), 'Old');
  assert.equal(await value('#fm-tags'), 'a, b');
  assert.equal(await value('#fm-ts'), '');
  assert.deepEqual(
    await app.script(`return [...document.querySelectorAll('#fm-extras .fm-extra-row')].map((r) => [r.querySelector('.fm-ek').value, r.querySelector('.fm-ev').value])`),
    [['custom', '"kept"']],
  );
  assert.equal(await app.text('#fm-raw-note'), '另有 1 处复杂 / 嵌套结构，保存时原样保留。');
  assert.equal(await app.script('return document.activeElement?.id'), 'fm-type');

  await app.click('#fm-title');
  app.key('ctrl+a');
  app.type('New');
  await app.waitFor(async () => (await value('#fm-title')) === 'New', { what: 'the typed title' });
  await app.click('#fm-add-field');
  await app.click('#fm-extras .fm-extra-row:last-child .fm-ek');
  app.type('k');
  await app.waitFor(async () => (await value('#fm-extras .fm-extra-row:last-child .fm-ek')) === 'k', { what: 'the key' });
  await app.click('#fm-extras .fm-extra-row:last-child .fm-ev');
  app.type('v');
  await app.waitFor(async () => (await value('#fm-extras .fm-extra-row:last-child .fm-ev')) === 'v', { what: 'the value' });
  await app.click('#fm-today');
  const today = new Date().toISOString().slice(0, 10);
  assert.equal(await value('#fm-ts'), today);
  await app.click('#fm-save');

  await waitText(app, '#perf', '已写入 frontmatter ✓');
  assert.equal(await overlayShown(), false);
  const written = ['---', 'type: note', 'title: New', 'tags: [a, b]', `timestamp: ${today}`, 'custom: "kept"', 'k: v', '# comment', '---', 'Body'].join('\n');
  assert.equal(await docText(app), written);
  assert.equal(await app.text('#filepath'), `● ${path}`);
  await waitText(app, '#znx-summary', '符合 ZNX');
  assert.equal(await app.text('#znx-issues'), '✓ 这份文档符合 ZNX');

  // Typing right after the write is a step of its own, and the write is one step.
  app.key('ctrl+End');
  app.type('Z');
  await app.waitFor(async () => (await docText(app)).endsWith('BodyZ'), { what: 'the typed key' });
  app.key('ctrl+z');
  await app.waitFor(async () => (await docText(app)) === written, { what: 'the typing undone' });
  app.key('ctrl+z');
  await app.waitFor(async () => (await docText(app)) === FILES['messy.md'], { what: 'the write undone in one step' });
  assert.equal(readFileSync(path, 'utf8'), FILES['messy.md']);
});

test('Escape and 取消 close the dialog without writing', async () => {
  await openFile('a.md');
  await showZnxPanel();
  for (const close of [() => app.key('Escape'), () => app.click('#fm-cancel'), () => app.click('#fm-close')]) {
    await app.click('#znx-edit-fm');
    await app.waitFor(overlayShown, { what: 'the dialog' });
    app.type('x');
    await app.waitFor(async () => (await value('#fm-type')).endsWith('x'), { what: 'the typed key' });
    await close();
    await app.waitFor(async () => !(await overlayShown()), { what: 'the dialog to close' });
  }
  assert.equal(await docText(app), FILES['a.md']);
});

test('a tab switch while the dialog is open closes it and leaves both documents untouched', async () => {
  const a = await openFile('a.md');
  await showZnxPanel();
  await app.click('#znx-edit-fm');
  await app.waitFor(overlayShown, { what: 'the dialog' });
  assert.equal(await value('#fm-type'), 'a');
  await app.click('#fm-title');
  app.key('ctrl+a');
  app.type('Changed');
  await app.waitFor(async () => (await value('#fm-title')) === 'Changed', { what: 'the typed title' });

  // A second start hands over another file: it comes to the front.
  const b = await openFile('b.md');
  assert.equal(await overlayShown(), false);
  assert.equal(await docText(app), FILES['b.md']);
  assert.equal(await app.text('#filepath'), b);
  // Not even a press that was already on its way writes into this document.
  await app.script(`document.getElementById('fm-save').click()`);
  app.key('ctrl+z');
  await sleep(300);
  assert.equal(await docText(app), FILES['b.md']);

  await openFile('a.md');
  assert.equal(await docText(app), FILES['a.md']);
  assert.equal(await app.text('#filepath'), a);
});
