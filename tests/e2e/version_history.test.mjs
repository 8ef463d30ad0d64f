// The version dialog in the real window: snapshots listed after saves, two
// quick row clicks whose reads answer out of order, a restore that writes
// the active row's text as one undoable edit, the line comparison, and
// delete and clear that ask first (a box that fails to open is a no). One
// program serves every test of this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, stopApp, sleep } from './harness.mjs';
import { VIEW, dialogWindow, docText, focusEditorEnd, menu, openFiles, patchChannel, snapshots, waitText } from './page_helpers.mjs';

let desktop;
let app;
let path;

before(async () => {
  ({ desktop, app } = await startApp({ files: { 'v.md': 'one' }, afterFirstStart: true }));
  // Reads of chosen snapshots answer late; the question box can be made to fail.
  await patchChannel(
    app,
    `window.__slowIds = new Map(); window.__failIds = new Set(); window.__slowList = 0; window.__failBox = false;`,
    `if (msg.cmd === 'shell:dialog.message' && window.__failBox) return Promise.resolve({ ok: false, error: 'no box' });
    if (msg.cmd === 'read_version' && window.__failIds.has(msg.args.id)) return Promise.resolve({ ok: false, error: '快照已损坏' });
    const reply = post(msg);
    const ms = (msg.cmd === 'read_version' && window.__slowIds.get(msg.args.id)) || (msg.cmd === 'list_versions' && window.__slowList);
    return ms ? reply.then((r) => new Promise((ok) => setTimeout(() => ok(r), ms))) : reply;`,
  );
});

after(() => stopApp(app, desktop));

const rowTexts = () =>
  app.script(`return [...document.querySelectorAll('#vh-list .vh-row')].map((r) => [
    r.querySelector('.vh-time').textContent, r.querySelector('.vh-tag')?.textContent ?? '', r.querySelector('.vh-size').textContent])`);
const rowIds = () => app.invoke('list_versions', { path }).then((r) => r.value.map((v) => v.id));
const openDialog = async () => {
  await menu(app, 'versions');
  await app.waitFor(() => app.isShown('#versions-overlay'), { what: 'the version dialog' });
};
const COMPARING = '正在对比…';
const diffShown = () =>
  app.script(`return [...document.querySelectorAll('#vh-diff .vh-diff-stat, #vh-diff .vh-diff-line, #vh-diff .vh-diff-skip')].map((e) => [e.className, e.textContent])`);
const clickRow = (i) => app.script(`document.querySelectorAll('#vh-list .vh-row')[arguments[0]].click()`, i);

async function answerBox(title, keys) {
  const box = await app.waitFor(() => dialogWindow(desktop, title), { what: title });
  desktop.xdotool('windowfocus', '--sync', box);
  await sleep(300);
  desktop.xdotool('key', ...keys);
  await app.waitFor(() => !dialogWindow(desktop, title), { what: `${title} to close` });
  await sleep(300);
}

test('an untitled document has no history; after saves the list shows the snapshots, newest first', async () => {
  await menu(app, 'versions');
  await waitText(app, '#perf', '当前文档还没保存过，保存后才有版本历史');
  assert.equal(await app.isShown('#versions-overlay'), false);

  path = desktop.path('v.md');
  await openFiles(app, [path]);
  await waitText(app, '#perf', /^读盘/);
  for (const more of [' two', ' three']) {
    await focusEditorEnd(app);
    app.type(more);
    await app.waitFor(async () => (await docText(app)).endsWith(more), { what: 'the typing' });
    app.key('ctrl+s');
    await waitText(app, '#perf', '已保存 ✓');
  }
  await app.waitFor(() => snapshots(desktop, path).length === 3, { what: 'three snapshots' });

  await openDialog();
  assert.equal(await app.text('#versions-title'), '版本历史 — v.md');
  const rows = await rowTexts();
  assert.equal(rows.length, 3);
  assert.deepEqual(
    rows.map(([time, tag, size]) => [/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(time), tag, size]),
    [
      [true, '最新', '13 B'],
      [true, '', '7 B'],
      [true, '', '3 B'],
    ],
  );
  assert.equal(await app.text('#vh-preview'), '选择左侧版本查看');
  assert.equal(await app.script(`return document.getElementById('vh-restore').disabled`), true);
});

test('two quick row clicks with the first read answering last: the active row is shown and restored, as one undo step', async () => {
  const ids = await rowIds();
  await app.script(`window.__slowIds.set(arguments[0], 700)`, ids[2]);
  await clickRow(2); // "one", answers late
  await clickRow(1); // "one two"
  await app.waitFor(async () => (await app.text('#vh-preview')) === 'one two', { what: 'the second row' });
  await sleep(1000);
  assert.equal(await app.text('#vh-preview'), 'one two');
  assert.equal(await app.script(`return document.querySelector('#vh-list .vh-row.active') === document.querySelectorAll('#vh-list .vh-row')[1]`), true);

  // The comparison with the editor's text.
  await app.click('#vh-mode-diff');
  assert.equal(await app.isShown('#vh-preview'), false);
  await app.waitFor(async () => (await diffShown())[0]?.[1] !== COMPARING, { what: 'the comparison' });
  assert.deepEqual(await diffShown(), [
    ['vh-diff-stat', '该版本 → 当前：+1 行 · \u22121 行（+ 当前新增，\u2212 该版本才有）'],
    ['vh-diff-line del', '\u2212 one two'],
    ['vh-diff-line add', '+ one two three'],
  ]);
  await app.click('#vh-mode-content');

  await app.click('#vh-restore');
  assert.equal(await app.isShown('#versions-overlay'), false);
  assert.equal(await docText(app), 'one two');
  assert.equal(await app.text('#perf'), '已恢复历史版本（Ctrl+Z 可撤销，保存后生效）');
  await waitText(app, '#filepath', `● ${path}`);
  assert.equal(await app.script(`return document.querySelector('#tabbar .tab.active').classList.contains('dirty')`), true);
  // The file on disk is untouched until a save.
  assert.equal(snapshots(desktop, path).at(-1), 'one two three');

  await app.click('#editor .cm-content');
  app.key('ctrl+z');
  await app.waitFor(async () => (await docText(app)) === 'one two three', { what: 'one undo to bring the text back' });
});

test('a row whose read fails, then a row read fine before: both views show that row again', async () => {
  await openDialog();
  const ids = await rowIds();
  await app.script(`window.__failIds.add(arguments[0])`, ids[0]);
  const restoreOff = () => app.script(`return document.getElementById('vh-restore').disabled`);
  const bothViews = async () => {
    const preview = await app.text('#vh-preview');
    await app.click('#vh-mode-diff');
    await app.waitFor(async () => (await app.text('#vh-diff')) !== COMPARING, { what: 'the comparison' });
    const diff = await app.text('#vh-diff');
    await app.click('#vh-mode-content');
    return [preview, diff];
  };
  const good = ['one two', '该版本 → 当前：+1 行 · \u22121 行（+ 当前新增，\u2212 该版本才有）\u2212 one two+ one two three'];

  await clickRow(1);
  await app.waitFor(async () => (await app.text('#vh-preview')) === 'one two', { what: 'the second row' });
  assert.deepEqual(await bothViews(), good);
  await clickRow(0);
  await app.waitFor(async () => (await app.text('#vh-preview')).startsWith('读取失败：'), { what: 'the failed read' });
  assert.deepEqual([await app.text('#vh-preview'), await app.text('#vh-diff')], ['读取失败：快照已损坏', '读取失败：快照已损坏']);
  assert.equal(await restoreOff(), true);
  await clickRow(1);
  await app.waitFor(async () => !(await restoreOff()), { what: 'the second row read again' });
  assert.deepEqual(await bothViews(), good);
  await app.script(`window.__failIds.clear()`);
  app.key('Escape');
  await app.waitFor(async () => !(await app.isShown('#versions-overlay')), { what: 'the dialog closed' });
});

test('a tab switch while the list is on its way: the dialog never opens over the other tab, nor restores into it', async () => {
  desktop.write({ 'other.md': 'other text' });
  await openFiles(app, [desktop.path('other.md')]);
  await app.waitFor(async () => (await docText(app)) === 'other text', { what: 'other.md open' });
  const selectTab = (name) =>
    app.script(
      `[...document.querySelectorAll('#tabbar .tab')].find((t) => t.querySelector('.tab-name').textContent === arguments[0]).click()`,
      name,
    );
  await selectTab('v.md');
  await app.waitFor(async () => (await docText(app)) === 'one two three', { what: 'v.md in front' });

  await app.script(`window.__slowList = 800`);
  await menu(app, 'versions');
  await selectTab('other.md');
  await app.waitFor(async () => (await docText(app)) === 'other text', { what: 'other.md in front' });
  await sleep(1500);
  assert.equal(await app.isShown('#versions-overlay'), false, 'the dialog of v.md stays closed over other.md');
  await app.script(`document.getElementById('vh-restore').click()`);
  await sleep(300);
  assert.equal(await docText(app), 'other text');

  // Opened over its own document, the dialog works as before.
  await app.script(`window.__slowList = 0`);
  await selectTab('v.md');
  await app.waitFor(async () => (await docText(app)) === 'one two three', { what: 'v.md in front again' });
  await openDialog();
  assert.equal(await app.text('#versions-title'), '版本历史 — v.md');
  await clickRow(1);
  await app.waitFor(async () => (await app.text('#vh-preview')) === 'one two', { what: 'the second row' });
  // A tab switch now hides it; the restore button, pressed anyway, writes nothing into the other tab.
  await selectTab('other.md');
  await app.waitFor(async () => !(await app.isShown('#versions-overlay')), { what: 'the dialog hidden' });
  await app.script(`document.getElementById('vh-restore').click()`);
  await sleep(300);
  assert.equal(await docText(app), 'other text');
  await selectTab('v.md');
  await app.waitFor(async () => (await docText(app)) === 'one two three', { what: 'v.md in front for the tests after' });
});

test('delete and clear ask first: no, or a box that fails to open, keeps the snapshots; yes removes them', async () => {
  await openDialog();
  const delRow = (i) =>
    app.script(`document.querySelectorAll('#vh-list .vh-row .vh-del')[arguments[0]].click()`, i);

  await delRow(1);
  await answerBox('删除历史版本', ['Escape']);
  assert.equal((await rowTexts()).length, 3);

  await app.script(`window.__failBox = true`);
  await delRow(1);
  await app.click('#vh-clear');
  await sleep(500);
  assert.equal((await rowTexts()).length, 3);
  assert.equal((await rowIds()).length, 3);
  await app.script(`window.__failBox = false`);

  await delRow(1);
  await answerBox('删除历史版本', ['Tab', 'Return']);
  await waitText(app, '#perf', '已删除该历史版本');
  assert.equal((await rowTexts()).length, 2);
  assert.deepEqual(snapshots(desktop, path), ['one', 'one two three']);

  await app.click('#vh-clear');
  await answerBox('清空版本历史', ['Escape']);
  assert.equal((await rowTexts()).length, 2);
  await app.click('#vh-clear');
  await answerBox('清空版本历史', ['Tab', 'Return']);
  await waitText(app, '#perf', '已清空版本历史');
  assert.equal(await app.text('#vh-list'), '还没有历史版本。之后每次保存（内容有变化）都会自动记录一版。');
  assert.equal(await app.script(`return document.getElementById('vh-clear').disabled && document.getElementById('vh-restore').disabled`), true);
  assert.equal(await app.text('#vh-preview'), '');
  assert.deepEqual(snapshots(desktop, path), []);

  app.key('Escape');
  await app.waitFor(async () => !(await app.isShown('#versions-overlay')), { what: 'Escape to close the dialog' });
});

test('a long comparison is worked out away from the page and its rows are drawn as they come into view', async () => {
  const lines = Array.from({ length: 20000 }, (_, i) => `第 ${i} 行 line ${i}`);
  const older = lines.join('\n');
  const newer = lines.map((l, i) => (i % 10 === 5 ? `${l} 改` : l)).join('\n');
  const long = desktop.path('long.md');
  desktop.write({ 'long.md': 'x' });
  await openFiles(app, [long]);
  await app.waitFor(async () => (await docText(app)) === 'x', { what: 'long.md open' });
  await app.script(`${VIEW} view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] } }); view.focus();`, older);
  app.key('ctrl+s');
  await waitText(app, '#perf', '已保存 ✓');
  await app.script(`${VIEW} view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] } })`, newer);

  await openDialog();
  await clickRow(0);
  await app.waitFor(async () => (await app.text('#vh-preview')).startsWith('第 0 行'), { what: 'the version' });
  // The version's text scrolled to its end shows its last line there.
  const lastLineShown = () =>
    app.script(`const p = document.getElementById('vh-preview');
      const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      let text = null;
      while (walk.nextNode()) text = walk.currentNode;
      if (!text || !text.data.endsWith('第 19999 行 line 19999')) return false;
      const r = document.createRange();
      r.setStart(text, text.data.length - 5);
      r.setEnd(text, text.data.length);
      const at = r.getBoundingClientRect();
      const box = p.getBoundingClientRect();
      return at.height > 0 && at.top >= box.top && at.bottom <= box.bottom;`);
  await app.script(`const p = document.getElementById('vh-preview'); p.scrollTop = p.scrollHeight;`);
  await app.waitFor(async () => {
    await app.script(`const p = document.getElementById('vh-preview'); p.scrollTop = p.scrollHeight;`);
    return lastLineShown();
  }, { what: 'the last line of the version in view' });
  assert.ok((await app.text('#vh-preview')).endsWith('第 19998 行 line 19998\n第 19999 行 line 19999'), 'the text ends as the version does');
  await app.click('#vh-mode-diff');
  await app.waitFor(async () => (await app.text('#vh-diff .vh-diff-stat')).startsWith('该版本 → 当前：+2000 行 · \u22122000 行'), {
    what: 'the comparison',
    timeout: 30000,
  });
  const drawn = () => app.script(`return [...document.querySelectorAll('#vh-diff .vh-diff-line')].map((e) => e.textContent)`);
  const first = await drawn();
  assert.deepEqual(first.slice(3, 7), ['  第 3 行 line 3', '  第 4 行 line 4', '\u2212 第 5 行 line 5', '+ 第 5 行 line 5 改']);
  assert.ok(first.length < 2000, `${first.length} lines drawn before any scrolling`);

  // Scrolled to the end: the last rows are drawn there.
  await app.script(`const d = document.getElementById('vh-diff'); d.scrollTop = d.scrollHeight;`);
  await app.waitFor(async () => (await drawn()).at(-1) === '  第 19999 行 line 19999', { what: 'the last rows' });
  const last = await drawn();
  assert.deepEqual(last.slice(-5), ['+ 第 19995 行 line 19995 改', '  第 19996 行 line 19996', '  第 19997 行 line 19997', '  第 19998 行 line 19998', '  第 19999 行 line 19999']);

  // Back to the content and to the comparison: the same rows, still where they were.
  const scrolled = await app.script(`return document.getElementById('vh-diff').scrollTop`);
  await app.click('#vh-mode-content');
  await app.click('#vh-mode-diff');
  assert.equal((await drawn()).at(-1), '  第 19999 行 line 19999');
  assert.equal(await app.script(`return document.getElementById('vh-diff').scrollTop`), scrolled);
  app.key('Escape');
  await app.waitFor(async () => !(await app.isShown('#versions-overlay')), { what: 'the dialog closed' });
});
