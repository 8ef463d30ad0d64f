// The page in the real window: opening, typing, saving, tabs and their
// unsaved-changes question, outside changes, crash recovery, the routed Ctrl
// chords, a native menu click and big documents. Keys are typed with xdotool,
// so they take the road of a user's keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, renameSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { Desktop, App, withApp, launchAfterFirstStart, programEnded, sleep, readFileSync, existsSync, join } from './harness.mjs';
import {
  activeTab,
  answerDialogs,
  clickToEnd,
  dialogWindow,
  docText,
  editorText,
  focusEditorEnd,
  isShown,
  menu,
  patchChannel,
  recoveryRecord,
  snapshots,
  tabs,
  waitText,
} from './page_helpers.mjs';

// Counts the writes of the status line from now on.
async function countStatusWrites(app) {
  await app.script(`
    const perf = document.getElementById('perf');
    window.__statusObserver?.disconnect();
    perf.textContent = '';
    window.__statusWrites = 0;
    window.__statusObserver = new MutationObserver((m) => (window.__statusWrites += m.length));
    window.__statusObserver.observe(perf, { childList: true });`);
}

// Each status message replaces the line's text once.
const statusWrites = async (app) => {
  await sleep(400);
  return app.script('return window.__statusWrites');
};

// From now on every write of a file answers the page `ms` later than it is done.
function slowWrites(app, ms) {
  return patchChannel(
    app,
    'const ms = arguments[0];',
    `const reply = post(msg);
    return msg?.cmd === 'write_text_file' ? reply.then((r) => new Promise((ok) => setTimeout(() => ok(r), ms))) : reply;`,
    ms,
  );
}

// ---- opening, typing, saving ---------------------------------------------------------

// HTML's grammar comes after the first paint: a note opened at start shows
// its tags unmarked for a moment, then marked as in any later note.
test('HTML in a file given at start is highlighted once its grammar is in, and > closes a tag', async () => {
  const text = '# 标题\n\n文字 <span>内</span> 行\n\n<div class="x">\n<b>粗</b>\n';
  await withApp({ files: { 'h.md': text }, args: ['h.md'], afterFirstStart: true }, async (app) => {
    await app.waitFor(async () => (await docText(app)) === text, { what: 'the note shown' });
    const tagNames = () =>
      app.script(
        `return [...document.querySelectorAll('#editor .cm-line span')].filter((s) => /^(div|b|span)$/.test(s.textContent) && s.className).map((s) => s.textContent)`,
      );
    await app.waitFor(async () => (await tagNames()).length === 5, { what: 'the tag names marked' });
    assert.deepEqual(await tagNames(), ['span', 'span', 'div', 'b', 'b']);

    await focusEditorEnd(app);
    app.type('<i>');
    await app.waitFor(async () => (await docText(app)) === `${text}<i></i>`, { what: 'the tag closed' });
  });
});

// xdotool types ASCII reliably only; other texts come in as files.
test('a file given at start opens clean in the first tab; typing marks it, Ctrl+S writes it', async () => {
  await withApp({ files: { '笔记 一.md': '# 标题\n' }, args: ['笔记 一.md'], afterFirstStart: true }, async (app, desktop) => {
    const path = desktop.path('笔记 一.md');
    await waitText(app, '#perf', /^读盘 \d+ms$/);
    assert.deepEqual(await tabs(app), [{ name: '笔记 一.md', title: path, active: true, dirty: false }]);
    assert.equal(await app.text('#filepath'), path);
    assert.equal(await editorText(app), '# 标题\n');

    await focusEditorEnd(app);
    app.type('hello world');
    await waitText(app, '#filepath', `● ${path}`);
    assert.equal((await tabs(app))[0].dirty, true);
    await waitText(app, '#count', '4 字 · 16 字符');

    app.key('ctrl+s');
    await waitText(app, '#perf', '已保存 ✓');
    assert.equal(readFileSync(path, 'utf8'), '# 标题\nhello world');
    assert.equal(await app.text('#filepath'), path);
    assert.equal((await tabs(app))[0].dirty, false);
    // The program's own write is no outside change.
    await sleep(1200);
    assert.equal(await isShown(app, '#external-toast'), false);
    assert.equal(await app.text('#perf'), '已保存 ✓');

    // The file's text is where the tab's history starts: undo stops there.
    app.key('ctrl+z');
    await app.waitFor(async () => (await docText(app)) === '# 标题\n', { what: 'the typing undone' });
    app.key('ctrl+z', 'ctrl+z');
    await sleep(400);
    assert.equal(await docText(app), '# 标题\n');
  });
});

test('an untitled document asks for a name: a cancelled dialog keeps it dirty, a chosen one saves', async () => {
  await withApp({ afterFirstStart: true }, async (app, desktop) => {
    await focusEditorEnd(app);
    app.type('draft');
    await waitText(app, '#filepath', '● 未命名');

    app.key('ctrl+s');
    let box = await app.waitFor(() => dialogWindow(desktop, '保存'), { what: 'the save dialog' });
    desktop.xdotool('windowfocus', '--sync', box);
    await sleep(300);
    desktop.xdotool('key', 'Escape');
    await app.waitFor(() => !dialogWindow(desktop, '保存'), { what: 'the dialog to close' });
    await sleep(300);
    assert.equal(await app.text('#filepath'), '● 未命名');
    assert.equal(await app.text('#perf'), '');

    app.key('ctrl+s');
    box = await app.waitFor(() => dialogWindow(desktop, '保存'), { what: 'the save dialog' });
    desktop.xdotool('windowfocus', '--sync', box);
    await sleep(300);
    // The proposed name is selected; a full path replaces it.
    const path = desktop.path('draft-1.md');
    desktop.xdotool('key', 'ctrl+a');
    desktop.xdotool('type', '--delay', '5', path);
    desktop.xdotool('key', 'Return');
    await waitText(app, '#perf', '已保存 ✓');
    assert.equal(readFileSync(path, 'utf8'), 'draft');
    assert.deepEqual(await tabs(app), [{ name: 'draft-1.md', title: path, active: true, dirty: false }]);
    assert.equal(await app.text('#filepath'), path);
  });
});

test('a name typed without an extension in the save dialog gets .md', async () => {
  await withApp({ afterFirstStart: true }, async (app, desktop) => {
    await focusEditorEnd(app);
    app.type('draft');
    app.key('ctrl+s');
    const box = await app.waitFor(() => dialogWindow(desktop, '保存'), { what: 'the save dialog' });
    desktop.xdotool('windowfocus', '--sync', box);
    await sleep(300);
    desktop.xdotool('key', 'ctrl+a');
    desktop.xdotool('type', '--delay', '5', desktop.path('notes'));
    desktop.xdotool('key', 'Return');
    await waitText(app, '#perf', '已保存 ✓');
    assert.equal(readFileSync(desktop.path('notes.md'), 'utf8'), 'draft');
    assert.equal(existsSync(desktop.path('notes')), false);
    assert.equal((await tabs(app))[0].title, desktop.path('notes.md'));
  });
});

test('one file keeps one tab: named with "./" or ".." by a second start, or taken by a save as', async () => {
  await withApp({ files: { 'a.md': 'a', 'sub/b.md': 'b' }, args: ['a.md'], afterFirstStart: true }, async (app, desktop) => {
    const [a, b] = [desktop.path('a.md'), desktop.path('sub/b.md')];
    await waitText(app, '#perf', /^读盘/);
    assert.equal(desktop.run(['./a.md', 'sub/../sub/b.md']).code, 0);
    await app.waitFor(async () => (await activeTab(app)) === b, { what: 'b.md open' });
    assert.deepEqual((await tabs(app)).map((t) => t.title), [a, b]);

    // b.md saved as a.md: the tab that showed a.md's old text goes.
    await answerDialogs(app, { save: [a] });
    await menu(app, 'save_as', { freshStatus: true });
    await waitText(app, '#perf', '已保存 ✓');
    assert.equal(readFileSync(a, 'utf8'), 'b');
    assert.deepEqual(await tabs(app), [{ name: 'a.md', title: a, active: true, dirty: false }]);
    assert.equal(await editorText(app), 'b');
  });
});

test('a save whose folder is gone reports the error, stays dirty and keeps the text as a version', async () => {
  await withApp({ files: { 'sub/b.md': 'b' }, args: ['sub/b.md'], afterFirstStart: true }, async (app, desktop) => {
    const path = desktop.path('sub/b.md');
    await waitText(app, '#perf', /^读盘/);
    await focusEditorEnd(app);
    app.type('unsaved');
    await waitText(app, '#filepath', `● ${path}`);
    rmSync(desktop.path('sub'), { recursive: true });

    app.key('ctrl+s');
    await waitText(app, '#perf', '保存失败：No such file or directory (os error 2)');
    // The error box, titled "保存失败".
    const box = await app.waitFor(() => dialogWindow(desktop, '保存失败'), { what: 'the error box' });
    await app.waitFor(() => snapshots(desktop, path).includes('bunsaved'), { what: 'the unsaved text as a version' });
    desktop.xdotool('windowfocus', '--sync', box);
    desktop.xdotool('key', 'Return');
    await app.waitFor(() => !dialogWindow(desktop, '保存失败'), { what: 'the error box to close' });
    assert.equal(await app.text('#filepath'), `● ${path}`);
    assert.equal(existsSync(path), false);
  });
});

test('one path arriving twice at once gives one tab; its name shows as text; recovery keeps to its tab', async () => {
  const odd = '<img src=x onerror="document.title=1">.md';
  await withApp({ files: { 'a.md': 'A', [odd]: 'B' }, args: ['a.md'], afterFirstStart: true }, async (app, desktop) => {
    const path = desktop.path(odd);
    await waitText(app, '#perf', /^读盘/);
    // As when a second start's paths come both as "open-file" and in the pending list.
    await app.script(`window.__nibrel.emit('open-file', [arguments[0]]); window.__nibrel.emit('open-file', [arguments[0]]);`, path);
    await app.waitFor(async () => (await tabs(app)).length === 2 && (await tabs(app))[1].active, { what: 'the second tab' });
    await sleep(500);
    assert.deepEqual(await tabs(app), [
      { name: 'a.md', title: desktop.path('a.md'), active: false, dirty: false },
      { name: odd, title: path, active: true, dirty: false },
    ]);
    assert.equal(await app.script(`return document.querySelectorAll('#tabbar img, #status img').length`), 0);
    assert.equal(await app.script('return document.title'), 'Nibrel');
    assert.equal(await app.text('#filepath'), path);

    // Typed here, then another tab is active when the recovery write comes.
    await focusEditorEnd(app);
    app.type('b');
    await waitText(app, '#filepath', `● ${path}`);
    await app.click('#tabbar .tab:first-child');
    await waitText(app, '#filepath', desktop.path('a.md'));
    const slot = join(desktop.dataDir, 'recovery.json');
    await app.waitFor(() => existsSync(slot), { what: 'the recovery record' });
    const record = JSON.parse(readFileSync(slot, 'utf8'));
    assert.equal(record.path, path);
    assert.equal(record.content, 'Bb');
  });
});

// ---- tabs and the unsaved-changes question -----------------------------------------------

test('closing dirty tabs asks; cancel keeps, discard drops with a version, save writes', async () => {
  const files = { 'a.md': 'A', 'b.md': 'B', 'c.md': 'C' };
  await withApp({ files, args: ['a.md', 'b.md', 'c.md'], afterFirstStart: true }, async (app, desktop) => {
    await app.waitFor(async () => (await tabs(app)).length === 3 && (await tabs(app))[2].active, { what: 'three tabs' });
    assert.deepEqual((await tabs(app)).map((t) => t.name), ['a.md', 'b.md', 'c.md']);

    // c.md: cancel, then discard.
    await focusEditorEnd(app);
    app.type('c');
    await waitText(app, '#filepath', /^● /);
    app.key('ctrl+w');
    await app.waitFor(() => isShown(app, '#close-overlay'), { what: 'the question' });
    assert.equal(await app.text('#close-msg'), '「c.md」有未保存的改动。');
    // While the question is open a chord does nothing.
    app.key('ctrl+n');
    await sleep(300);
    assert.equal((await tabs(app)).length, 3);
    await app.click('#close-cancel');
    assert.equal(await isShown(app, '#close-overlay'), false);
    assert.deepEqual((await tabs(app)).map((t) => [t.name, t.dirty]), [['a.md', false], ['b.md', false], ['c.md', true]]);

    app.key('ctrl+w');
    await app.waitFor(() => isShown(app, '#close-overlay'), { what: 'the question' });
    await app.click('#close-discard');
    await app.waitFor(async () => (await tabs(app)).length === 2, { what: 'c.md to close' });
    assert.deepEqual((await tabs(app)).map((t) => [t.name, t.active]), [['a.md', false], ['b.md', true]]);
    assert.equal(readFileSync(desktop.path('c.md'), 'utf8'), 'C');
    await app.waitFor(() => snapshots(desktop, desktop.path('c.md')).includes('Cc'), { what: 'the version of c.md' });

    // b.md: save and close.
    await focusEditorEnd(app);
    app.type('b');
    await waitText(app, '#filepath', /^● /);
    app.key('ctrl+w');
    await app.waitFor(() => isShown(app, '#close-overlay'), { what: 'the question' });
    assert.equal(await app.text('#close-msg'), '「b.md」有未保存的改动。');
    await app.click('#close-save');
    await app.waitFor(async () => (await tabs(app)).length === 1, { what: 'b.md to close' });
    assert.equal(readFileSync(desktop.path('b.md'), 'utf8'), 'Bb');
    assert.deepEqual(await tabs(app), [{ name: 'a.md', title: desktop.path('a.md'), active: true, dirty: false }]);

    // The window's close with a dirty tab: Escape cancels, discard ends the program.
    await focusEditorEnd(app);
    app.type('a');
    await waitText(app, '#filepath', /^● /);
    app.key('ctrl+shift+w');
    await app.waitFor(() => isShown(app, '#close-overlay'), { what: 'the question' });
    app.key('Escape');
    await app.waitFor(async () => !(await isShown(app, '#close-overlay')), { what: 'the question to go' });
    await sleep(300);
    assert.ok(app.pid(), 'still running');
    assert.equal((await tabs(app))[0].dirty, true);
    app.key('ctrl+shift+w');
    await app.waitFor(() => isShown(app, '#close-overlay'), { what: 'the question' });
    await clickToEnd(app, '#close-discard');
    assert.equal(readFileSync(desktop.path('a.md'), 'utf8'), 'A');
    assert.ok(snapshots(desktop, desktop.path('a.md')).includes('Aa'));
  });
});

test('saving or closing one tab keeps the recovery record of another dirty one', async () => {
  const files = { 'a.md': 'A', 'b.md': 'B', 'c.md': 'C' };
  await withApp({ files, args: ['a.md', 'b.md', 'c.md'], afterFirstStart: true }, async (app, desktop) => {
    await app.waitFor(async () => (await tabs(app)).length === 3 && (await tabs(app))[2].active, { what: 'three tabs' });
    await focusEditorEnd(app);
    app.type('c');
    await app.waitFor(() => recoveryRecord(desktop)?.content === 'Cc', { what: "c.md's recovery record" });

    // Closing the clean active a.md, then saving b.md, leave c.md's record alone.
    await app.click('#tabbar .tab:first-child');
    await waitText(app, '#filepath', desktop.path('a.md'));
    app.key('ctrl+w');
    await app.waitFor(async () => (await tabs(app)).length === 2, { what: 'a.md to close' });
    await sleep(300);
    assert.equal(recoveryRecord(desktop)?.content, 'Cc');
    await focusEditorEnd(app);
    app.type('b');
    await waitText(app, '#filepath', `● ${desktop.path('b.md')}`);
    app.key('ctrl+s');
    await waitText(app, '#perf', '已保存 ✓');
    assert.equal(readFileSync(desktop.path('b.md'), 'utf8'), 'Bb');
    await sleep(3500); // past the time b.md's recovery write was due
    assert.equal(recoveryRecord(desktop)?.content, 'Cc');
    assert.equal(recoveryRecord(desktop)?.path, desktop.path('c.md'));
  });
});

test('保存并关闭 keeps a tab open that was typed into while it was written', async () => {
  const files = { 'a.md': 'A', 'b.md': 'B' };
  await withApp({ files, args: ['a.md', 'b.md'], afterFirstStart: true }, async (app, desktop) => {
    await app.waitFor(async () => (await tabs(app)).length === 2 && (await tabs(app))[1].active, { what: 'two tabs' });
    await slowWrites(app, 1500);
    await focusEditorEnd(app);
    app.type('1');
    await waitText(app, '#filepath', /^● /);
    app.key('ctrl+w');
    await app.waitFor(() => isShown(app, '#close-overlay'), { what: 'the question' });
    await app.click('#close-save');
    await sleep(300);
    app.type('2');
    await waitText(app, '#perf', '已保存 ✓');
    await sleep(300);
    assert.equal(readFileSync(desktop.path('b.md'), 'utf8'), 'B1');
    assert.deepEqual((await tabs(app)).map((t) => [t.name, t.active, t.dirty]), [['a.md', false, false], ['b.md', true, true]]);
    assert.equal(await editorText(app), 'B12');

    // Closing the window: 仍要关闭 on a.md shows it clean at once; a save of
    // b.md typed into meanwhile keeps the window open and undoes the discard.
    await app.click('#tabbar .tab:first-child');
    await waitText(app, '#filepath', desktop.path('a.md'));
    await focusEditorEnd(app);
    app.type('x');
    await waitText(app, '#filepath', /^● /);
    app.key('ctrl+shift+w');
    await app.waitFor(async () => (await app.text('#close-msg')) === '「a.md」有未保存的改动。' && isShown(app, '#close-overlay'), {
      what: "a.md's question",
    });
    await app.click('#close-discard');
    await app.waitFor(async () => (await app.text('#close-msg')) === '「b.md」有未保存的改动。' && isShown(app, '#close-overlay'), {
      what: "b.md's question",
    });
    assert.deepEqual((await tabs(app)).map((t) => [t.name, t.active, t.dirty]), [['a.md', false, false], ['b.md', true, true]]);
    await app.click('#close-save');
    await sleep(300);
    app.type('3');
    await app.waitFor(async () => (await tabs(app))[0].dirty, { what: 'a.md to count as unsaved again' });
    await sleep(500);
    assert.ok(app.pid(), 'still running');
    assert.equal(readFileSync(desktop.path('b.md'), 'utf8'), 'B12');
    assert.deepEqual((await tabs(app)).map((t) => [t.name, t.active, t.dirty]), [['a.md', false, true], ['b.md', true, true]]);
    assert.equal(await editorText(app), 'B123');
  });
});

// ---- outside changes --------------------------------------------------------------------------

test('an outside change reloads a clean document and shows a notice for a dirty one', async () => {
  await withApp({ files: { 'a.md': 'one\n' }, args: ['a.md'], afterFirstStart: true }, async (app, desktop) => {
    const path = desktop.path('a.md');
    await waitText(app, '#perf', /^读盘/);
    await sleep(600); // the watch is armed once the file's time is read
    writeFileSync(path, 'two\n');
    utimesSync(path, new Date(), new Date(Date.now() + 5000));
    await waitText(app, '#perf', '已载入外部修改');
    assert.equal(await editorText(app), 'two\n');
    assert.equal((await tabs(app))[0].dirty, false);

    // Editors that save by writing a new file and renaming it over the old
    // one: the watch follows the name, twice in a row.
    for (const [i, text] of ['two\n', 'two\n'].entries()) {
      await app.script('document.getElementById("perf").textContent = ""');
      writeFileSync(`${path}.tmp`, text);
      utimesSync(`${path}.tmp`, new Date(), new Date(Date.now() + 6000 + i * 1000));
      renameSync(`${path}.tmp`, path);
      await waitText(app, '#perf', '已载入外部修改');
    }

    await focusEditorEnd(app);
    app.type('mine');
    await waitText(app, '#filepath', `● ${path}`);
    writeFileSync(path, 'three\n');
    utimesSync(path, new Date(), new Date(Date.now() + 10000));
    await app.waitFor(() => isShown(app, '#external-toast'), { what: 'the notice' });
    assert.equal(await app.text('#external-info'), 'a.md 已被其它程序修改');
    assert.equal(await editorText(app), 'two\nmine');
    await app.click('#external-reload');
    assert.equal(await isShown(app, '#external-toast'), false);
    assert.equal(await editorText(app), 'three\n');
    assert.equal(await app.text('#filepath'), path);
  });
});

// ---- crash recovery ---------------------------------------------------------------------------

// a.md ("A") opened, `typed` typed at its end, and the program killed once
// the recovery slot holds the text; answers the record on disk.
async function killWithUnsavedA(desktop, typed) {
  desktop.write({ 'a.md': 'A' });
  const app = await launchAfterFirstStart(desktop, { args: ['a.md'] });
  try {
    await waitText(app, '#perf', /^读盘/);
    await focusEditorEnd(app);
    app.type(typed);
    await app.waitFor(() => existsSync(join(desktop.dataDir, 'recovery.json')), { what: 'the recovery record' });
    const record = JSON.parse(readFileSync(join(desktop.dataDir, 'recovery.json'), 'utf8'));
    process.kill(app.pid(), 'SIGKILL');
    await programEnded(app);
    return record;
  } finally {
    await app.quit();
  }
}

test('after kill -9 the next start offers the unsaved text back', async () => {
  const desktop = await Desktop.start();
  let app;
  try {
    const record = await killWithUnsavedA(desktop, 'lost?');
    assert.equal(record.path, desktop.path('a.md'));
    assert.equal(record.content, 'Alost?');

    // Started again with a file: it goes into the empty first tab, and the
    // record on offer stays on disk while it is offered.
    desktop.write({ 'b.md': 'B' });
    app = await App.launch(desktop, { args: ['b.md'] });
    await app.waitFor(() => isShown(app, '#recovery-toast'), { what: 'the recovery offer' });
    assert.equal(await app.text('#recovery-info'), `a.md · ${record.saved_at}`);
    await waitText(app, '#perf', /^读盘/);
    assert.deepEqual(await tabs(app), [{ name: 'b.md', title: desktop.path('b.md'), active: true, dirty: false }]);
    await sleep(500);
    assert.deepEqual(recoveryRecord(desktop), record);
    await app.click('#recovery-restore');
    assert.equal(await isShown(app, '#recovery-toast'), false);
    const t = await tabs(app);
    assert.deepEqual(t.at(-1), { name: 'a.md', title: desktop.path('a.md'), active: true, dirty: true });
    assert.equal(await editorText(app), 'Alost?');
    assert.equal(readFileSync(desktop.path('a.md'), 'utf8'), 'A');
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
});

test('a record offered at start and left unanswered goes to its file\'s versions before another text takes the slot', async () => {
  const desktop = await Desktop.start();
  let app;
  try {
    assert.equal((await killWithUnsavedA(desktop, 'kept')).content, 'Akept');

    // The offer stays unanswered while the user writes in the new tab.
    app = await App.launch(desktop);
    await app.waitFor(() => isShown(app, '#recovery-toast'), { what: 'the recovery offer' });
    await focusEditorEnd(app);
    app.type('new');
    await app.waitFor(() => recoveryRecord(desktop)?.content === 'new', { what: 'the new text in the slot', timeout: 8000 });
    assert.ok(snapshots(desktop, desktop.path('a.md')).includes('Akept'), JSON.stringify(snapshots(desktop, desktop.path('a.md'))));
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
});

test('after kill -9 every dirty tab, an untitled one too, is offered back', async () => {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write({ 'a.md': 'A', 'b.md': 'B' });
    const first = await launchAfterFirstStart(desktop, { args: ['a.md', 'b.md'] });
    try {
      await first.waitFor(async () => (await tabs(first)).length === 2 && (await tabs(first))[1].active, { what: 'two tabs' });
      // a.md, b.md, a new untitled tab, then a.md again, each written to the slot in turn.
      const steps = [
        ['#tabbar .tab:nth-child(1)', 'a1', 'Aa1'],
        ['#tabbar .tab:nth-child(2)', 'b1', 'Bb1'],
        [null, 'u1', 'u1'],
        ['#tabbar .tab:nth-child(1)', 'a2', 'Aa1a2'],
      ];
      for (const [tab, typed, slot] of steps) {
        if (tab) await first.click(tab);
        else {
          first.key('ctrl+n');
          await first.waitFor(async () => (await tabs(first)).length === 3, { what: 'the untitled tab' });
        }
        await focusEditorEnd(first);
        first.type(typed);
        await first.waitFor(() => recoveryRecord(desktop)?.content === slot, { what: `the slot to hold ${slot}` });
      }
      process.kill(first.pid(), 'SIGKILL');
      await programEnded(first);
    } finally {
      await first.quit();
    }

    app = await App.launch(desktop);
    await app.waitFor(() => isShown(app, '#recovery-toast'), { what: 'the recovery offer' });
    const offered = (await app.text('#recovery-info')).split('\n').map((line) => line.split(' · ')[0]);
    assert.deepEqual(offered, ['b.md', '未命名文稿', 'a.md']);
    await app.click('#recovery-restore');
    const restored = (await tabs(app)).slice(1);
    assert.deepEqual(restored.map((t) => [t.name, t.dirty]), [['b.md', true], ['未命名', true], ['a.md', true]]);
    assert.equal(restored[2].active, true);
    const texts = [];
    for (const n of [2, 3, 4]) {
      await app.click(`#tabbar .tab:nth-child(${n})`);
      texts.push(await docText(app));
    }
    assert.deepEqual(texts, ['Bb1', 'u1', 'Aa1a2']);
    // Once the restored texts are stored again, the earlier run's records go.
    await app.waitFor(() => readdirSync(join(desktop.dataDir, 'recovery')).length === 2, { what: 'two records of this run' });
    assert.equal(readFileSync(desktop.path('b.md'), 'utf8'), 'B');
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
});

// ---- chords and the menu ------------------------------------------------------------------------

test('every routed chord acts once, and the editor never sees it', async () => {
  await withApp({ afterFirstStart: true }, async (app, desktop) => {
    await focusEditorEnd(app);
    app.type('x');
    await app.waitFor(async () => (await editorText(app)) === 'x', { what: 'the typed text' });
    await app.script('window.__notReloaded = true');

    app.key('ctrl+n');
    await app.waitFor(async () => (await tabs(app)).length === 2, { what: 'a new tab' });
    await sleep(300);
    assert.equal((await tabs(app)).length, 2);
    app.key('ctrl+w');
    await app.waitFor(async () => (await tabs(app)).length === 1, { what: 'the tab to close' });
    assert.equal(await editorText(app), 'x');

    app.key('ctrl+backslash');
    await sleep(300);
    assert.equal(await app.script(`return document.getElementById('app').classList.contains('sidebar-hidden')`), true);
    app.key('ctrl+backslash');
    await sleep(300);
    assert.equal(await app.script(`return document.getElementById('app').classList.contains('sidebar-hidden')`), false);

    // Each chord's command acts once.
    await focusEditorEnd(app);
    for (const [chord, text] of [
      ['ctrl+slash', '源代码模式'],
      ['ctrl+slash', '实时预览'],
    ]) {
      await countStatusWrites(app);
      app.key(chord);
      await waitText(app, '#perf', text, chord);
      assert.equal(await statusWrites(app), 1, chord);
    }
    // The reading view goes on once (twice would leave it off), Escape leaves it.
    app.key('ctrl+shift+r');
    await waitText(app, '#perf', '阅读模式（Esc 退出）', 'ctrl+shift+r');
    await sleep(300);
    assert.equal(await app.script(`return document.getElementById('app').classList.contains('reading')`), true);
    app.key('Escape');
    await app.waitFor(async () => !(await app.script(`return document.getElementById('app').classList.contains('reading')`)), {
      what: 'the reading view to close',
    });
    // Ctrl+P opens the PDF export's one save dialog.
    app.key('ctrl+p');
    const box = await app.waitFor(() => dialogWindow(desktop, '保存'), { what: 'the PDF save dialog' });
    assert.equal(desktop.xdotool('search', '--onlyvisible', '--name', '^保存$').split('\n').length, 1);
    desktop.xdotool('windowfocus', '--sync', box);
    await sleep(300);
    desktop.xdotool('key', 'Escape');
    await app.waitFor(() => !dialogWindow(desktop, '保存'), { what: 'the dialog to close' });
    await focusEditorEnd(app);
    app.key('ctrl+r');
    app.key('F5');
    await sleep(500);
    assert.equal(await app.script('return window.__notReloaded === true'), true);
    assert.equal(await editorText(app), 'x'); // Ctrl+/ did not reach the editor's comment key

    // The heading chords set the level of the cursor's line, once each (the same level again clears it).
    for (const [chord, text] of [
      ['ctrl+1', '# x'],
      ['ctrl+1', 'x'],
      ['ctrl+2', '## x'],
      ['ctrl+3', '### x'],
      ['ctrl+3', 'x'],
    ]) {
      app.key(chord);
      await app.waitFor(async () => (await editorText(app)) === text, { what: `${chord} giving ${text}` });
    }

    // Ctrl+Q with a dirty tab asks; cancel keeps the program running.
    app.key('ctrl+q');
    await app.waitFor(() => isShown(app, '#close-overlay'), { what: 'the question' });
    await app.click('#close-cancel');
    await sleep(300);
    assert.ok(app.pid());
    app.key('ctrl+q');
    await app.waitFor(() => isShown(app, '#close-overlay'), { what: 'the question' });
    await clickToEnd(app, '#close-discard');
  });
});

test('a click on 文件 → 新建 in the native menu opens a tab', async () => {
  await withApp({}, async (app, desktop) => {
    assert.equal((await tabs(app)).length, 1);
    desktop.xdotool('windowfocus', '--sync', app.windowId());
    for (const key of ['F10', 'Right', 'Down', 'Return']) {
      desktop.xdotool('key', key);
      await sleep(150);
    }
    await app.waitFor(async () => (await tabs(app)).length === 2, { what: 'the new tab' });
    await sleep(400);
    assert.deepEqual((await tabs(app)).map((t) => [t.name, t.active]), [['未命名', false], ['未命名', true]]);
  });
});

test('a recent file opens, or leaves the list when it is gone', async () => {
  await withApp({ files: { 'kept.md': 'K' }, afterFirstStart: true }, async (app, desktop) => {
    const gone = desktop.path('gone.md');
    const kept = desktop.path('kept.md');
    for (const path of [gone, kept]) assert.deepEqual(await app.invoke('add_recent', { path }), { ok: true, value: null });
    const recents = () => JSON.parse(readFileSync(join(desktop.dataDir, 'recents.json'), 'utf8'));
    assert.deepEqual(recents(), [kept, gone]);

    await menu(app, `recent:${gone}`);
    await waitText(app, '#perf', '文件已不存在，已从「最近打开」移除');
    await app.waitFor(() => recents().length === 1, { what: 'the entry to go' });
    assert.deepEqual(recents(), [kept]);
    assert.equal((await tabs(app)).length, 1);

    await menu(app, `recent:${kept}`);
    await waitText(app, '#perf', /^读盘 \d+ms$/);
    assert.deepEqual(await tabs(app), [{ name: 'kept.md', title: kept, active: true, dirty: false }]);
  });
});

// ---- big documents ------------------------------------------------------------------------------

// Opened into a second tab or read into the empty first one, a big document
// is plain, and the status line keeps saying so.
test('a document over 3,000,000 characters opens in plain mode, a small one with Markdown', async () => {
  const big = '# Big\n' + `${'x'.repeat(99)}\n`.repeat(30_000); // 3,000,006 characters
  const firstLine = (app) =>
    app.script(`const l = document.querySelector('#editor .cm-line'); return [l.textContent, l.querySelectorAll('span').length]`);
  const bigNotice = /^大文档模式：已停用实时渲染/;
  await withApp({ files: { 'a.md': '# Small\n', 'big.md': big }, args: ['a.md', 'big.md'], afterFirstStart: true }, async (app) => {
    await app.waitFor(async () => (await tabs(app)).length === 2 && (await tabs(app))[1].active, {
      what: 'both tabs',
      timeout: 30000,
    });
    await waitText(app, '#count', /3,000,006 字符$/);
    await sleep(500);
    assert.match(await app.text('#perf'), bigNotice);
    // Plain: the heading line is bare text, no syntax marks.
    assert.deepEqual(await firstLine(app), ['# Big', 0]);
    await app.click('#tabbar .tab:first-child');
    await app.waitFor(async () => (await firstLine(app))[0] === '# Small', { what: 'the small tab' });
    assert.ok((await firstLine(app))[1] > 0, 'the small document is highlighted as Markdown');
  });
  // Alone at start, it goes into the empty first tab.
  await withApp({ files: { 'big.md': big }, args: ['big.md'], afterFirstStart: true }, async (app) => {
    await waitText(app, '#count', /3,000,006 字符$/);
    assert.deepEqual(await firstLine(app), ['# Big', 0]);
    await sleep(500);
    assert.match(await app.text('#perf'), bigNotice);
    assert.equal((await tabs(app)).length, 1);
  });
});
