// The folder panel in the real window: a folder chosen with Ctrl+Shift+O
// opens as a tree, a level loads once however quickly it is clicked,
// the search lists hits as text and opens them at their line, Escape drops a
// search still waiting, and a late answer never replaces a newer one. One
// program serves every test of this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, stopApp, sleep } from './harness.mjs';
import { activeTab, cursorLine, patchChannel, waitText } from './page_helpers.mjs';

let desktop;
let app;

before(async () => {
  ({ desktop, app } = await startApp({
    files: {
      'notes/a.md': '# A\nalpha\nthe word here\n',
      'notes/sub/b.md': 'one\ntwo\nWORD again <b>x</b>\n',
      'notes/sub/deep/c.md': 'deep\n',
      'notes/.hidden.md': 'word\n',
      'notes/c.txt': 'plain\n',
      'notes/pic.png': 'not text',
    },
    afterFirstStart: true,
  }));
  // Counts the commands the page sends, and delays the answers of chosen searches.
  await patchChannel(
    app,
    `window.__sent = []; window.__slowQueries = new Map();`,
    `window.__sent.push([msg.cmd, msg.args]);
    if (msg.cmd === 'shell:dialog.open' && window.__chooserAnswer)
      return Promise.resolve({ ok: true, json: JSON.stringify(window.__chooserAnswer) });
    const reply = post(msg);
    const ms = msg.cmd === 'search_in_dir' && window.__slowQueries.get(msg.args.query);
    return ms ? reply.then((r) => new Promise((ok) => setTimeout(() => ok(r), ms))) : reply;`,
  );
});

after(() => stopApp(app, desktop));

const sent = (cmd) => app.script(`return window.__sent.filter(([c]) => c === arguments[0]).map(([, a]) => a)`, cmd);
const rows = () => app.script(`return [...document.querySelectorAll('#tree .tree-row')].map((r) => r.textContent)`);

function typeInSearch(text) {
  return app.script(
    `const f = document.getElementById('search'); f.focus(); f.value = arguments[0];
    f.dispatchEvent(new Event('input', { bubbles: true }));`,
    text,
  );
}
const searchKey = (key) =>
  app.script(`document.getElementById('search').dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], bubbles: true }))`, key);

test('Ctrl+Shift+O opens a folder as a lazy tree; a level loads once; a file opens and its row is marked', async () => {
  assert.equal(await app.text('#tree'), '打开文件夹查看 Markdown 文件');
  await app.click('#editor .cm-content');
  // The shell's folder chooser answers the folder (its own tests drive the chooser).
  await app.script(`window.__chooserAnswer = arguments[0]`, desktop.path('notes'));
  app.key('ctrl+shift+o');
  await app.waitFor(async () => (await rows()).length > 0, { what: 'the tree' });
  assert.deepEqual(await rows(), ['▸ sub', 'a.md', 'c.txt']);
  assert.deepEqual(await sent('shell:dialog.open'), [{ directory: true, multiple: false }]);
  assert.equal((await sent('list_dir')).length, 1);

  // Two quick clicks: the level opens, closes, and is listed once.
  await app.script(`const r = document.querySelector('#tree .tree-row.dir'); r.click(); r.click(); r.click();`);
  await app.waitFor(async () => (await rows()).includes('b.md'), { what: 'the nested level' });
  assert.deepEqual(await rows(), ['▾ sub', '▸ deep', 'b.md', 'a.md', 'c.txt']);
  await app.script(`document.querySelector('#tree .tree-row.dir').click()`);
  await app.waitFor(async () => (await rows())[0] === '▸ sub', { what: 'the level to close' });
  assert.equal(await app.isShown('#tree li ul'), false);
  await app.script(`document.querySelector('#tree .tree-row.dir').click()`);
  await app.waitFor(async () => (await rows())[0] === '▾ sub', { what: 'the level to open again' });
  assert.equal((await sent('list_dir')).length, 2);

  await app.click('#tree > ul > li:nth-child(2) .tree-row');
  await app.waitFor(async () => (await activeTab(app)) === desktop.path('notes/a.md'), { what: 'a.md open' });
  await app.waitFor(() => app.script(`return document.querySelector('#tree .tree-row.active')?.textContent === 'a.md'`), {
    what: 'the row marked',
  });
  // A document opened another way takes the mark away.
  await app.click('#tab-add');
  await app.waitFor(() => app.script(`return !document.querySelector('#tree .tree-row.active')`), { what: 'no marked row' });
});

test('a search lists hits under their file as text, marks the match, and a hit opens its line', async () => {
  await typeInSearch('word');
  await app.waitFor(() => app.isShown('#results'), { what: 'the results' });
  assert.equal(await app.isShown('#tree'), false);
  const results = await app.script(`return [...document.getElementById('results').children].map((e) => [
    e.className, e.textContent, e.title || '', e.querySelector('mark')?.textContent ?? null, e.querySelector('b') !== null])`);
  assert.deepEqual(results, [
    ['results-msg', '2 处匹配', '', null, false],
    ['result-file', 'a.md', desktop.path('notes/a.md'), null, false],
    ['result-hit', '3the word here', '', 'word', false],
    ['result-file', 'b.md', desktop.path('notes/sub/b.md'), null, false],
    ['result-hit', '3WORD again <b>x</b>', '', 'WORD', false],
  ]);
  const searches = await sent('search_in_dir');
  assert.deepEqual(searches.at(-1), { root: desktop.path('notes'), query: 'word', limit: 500 });

  await app.click('#results .result-hit:last-child');
  await app.waitFor(async () => (await activeTab(app)) === desktop.path('notes/sub/b.md'), { what: 'b.md open' });
  await app.waitFor(async () => (await cursorLine(app)) === 3, { what: 'the cursor on line 3' });

  await typeInSearch('nothing-like-this');
  await waitText(app, '#results', '没有匹配「nothing-like-this」');
  await typeInSearch('   ');
  await app.waitFor(() => app.isShown('#tree'), { what: 'the tree again' });
});

test('Escape within the pause sends nothing and shows the tree; a late answer never replaces a newer one', async () => {
  await typeInSearch('word');
  await app.waitFor(() => app.isShown('#results'), { what: 'the results' });
  const before = (await sent('search_in_dir')).length;
  await typeInSearch('alpha');
  await searchKey('Escape');
  await sleep(600);
  assert.equal((await sent('search_in_dir')).length, before);
  assert.equal(await app.isShown('#tree'), true);
  assert.equal(await app.script(`return document.getElementById('search').value`), '');

  // The older search answers last: its hits never show.
  await app.script(`window.__slowQueries.set('alpha', 800)`);
  await typeInSearch('alpha');
  await searchKey('Enter');
  await typeInSearch('plain');
  await searchKey('Enter');
  await waitText(app, '#results .result-hit', '1plain');
  await sleep(1200);
  assert.equal(await app.text('#results .result-file'), 'c.txt');
  assert.equal((await sent('search_in_dir')).length, before + 2);
});
