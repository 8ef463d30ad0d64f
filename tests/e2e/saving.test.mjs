// Saves that keep what the user did not change: the file's owner and group
// (a save by another member of a shared folder, a sticky folder, a file
// mounted on its own), the backup before an in-place write, each line's own
// ending; and changes made by other programs: a file deleted, rewritten so
// that it no longer reads, or changed with its old time kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, chownSync, linkSync, mkdirSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { withApp, readFileSync, join, sleep } from './harness.mjs';
import { dialogWindow, editorText, focusEditorEnd, isShown, openInTab, patchChannel, tabs, waitText } from './page_helpers.mjs';

// Ids of no one on the machine: Alice owns the shared files, Bob runs the
// program; both are in the team.
const ALICE = 64311;
const BOB = 64312;
const TEAM = 64310;

const clearStatus = (app) => app.script(`document.getElementById('perf').textContent = ''`);

async function typeAtEndAndSave(app, path, text) {
  await openInTab(app, path);
  await focusEditorEnd(app);
  app.type(text);
  await waitText(app, '#filepath', `● ${path}`);
  await clearStatus(app);
  app.key('ctrl+s');
}

test("another member's save keeps the file's owner and group; a sticky folder's file saves", async (t) => {
  if (process.getuid() !== 0) {
    t.skip('not root: cannot make files of other users nor start the program as one');
    return;
  }
  const prepare = (desktop) => {
    const shared = desktop.path('shared');
    mkdirSync(shared);
    chownSync(shared, ALICE, TEAM);
    chmodSync(shared, 0o2775);
    writeFileSync(join(shared, 'notes.md'), '共享\n');
    chownSync(join(shared, 'notes.md'), ALICE, TEAM);
    chmodSync(join(shared, 'notes.md'), 0o664);
    const sticky = desktop.path('sticky');
    mkdirSync(sticky);
    chmodSync(sticky, 0o1777);
    writeFileSync(join(sticky, 'todo.md'), 'todo\n');
    chownSync(join(sticky, 'todo.md'), ALICE, ALICE);
    chmodSync(join(sticky, 'todo.md'), 0o666);
  };
  await withApp({ desktop: { user: { uid: BOB, gid: TEAM } }, prepare, afterFirstStart: true }, async (app, desktop) => {
    for (const [name, group, old] of [['shared/notes.md', TEAM, '共享\n'], ['sticky/todo.md', ALICE, 'todo\n']]) {
      const path = desktop.path(name);
      const before = statSync(path);
      await typeAtEndAndSave(app, path, 'bob');
      await waitText(app, '#perf', '已保存 ✓', `${name} saved`);
      const after = statSync(path);
      assert.deepEqual([after.uid, after.gid, after.mode & 0o7777, after.ino], [ALICE, group, before.mode & 0o7777, before.ino], name);
      assert.equal(readFileSync(path, 'utf8'), `${old}bob`);
    }
  });
});

test('a file mounted on its own saves in place; a hard-linked file whose backup cannot be made says why', async (t) => {
  const files = { 'real.md': 'real\n', 'mounted.md': '', 'h.md': 'linked\n' };
  await withApp({ files, afterFirstStart: true }, async (app, desktop) => {
    const mounted = desktop.path('mounted.md');
    let bound = false;
    try {
      execFileSync('mount', ['--bind', desktop.path('real.md'), mounted], { stdio: 'ignore' });
      bound = true;
    } catch {
      t.diagnostic('cannot bind-mount a file here (not root?): that part is left out');
    }
    try {
      if (bound) {
        await typeAtEndAndSave(app, mounted, 'X');
        await waitText(app, '#perf', '已保存 ✓', 'the mounted file saved');
        assert.equal(readFileSync(desktop.path('real.md'), 'utf8'), 'real\nX');
      }
    } finally {
      // Before the desktop's folder goes.
      if (bound) execFileSync('umount', ['-l', mounted], { stdio: 'ignore' });
    }

    // The history cannot be written (its folder is a file): the save of a
    // file with a second name names the backup and leaves the file alone.
    linkSync(desktop.path('h.md'), desktop.path('twin.md'));
    rmSync(join(desktop.dataDir, 'versions'), { recursive: true, force: true });
    writeFileSync(join(desktop.dataDir, 'versions'), '');
    await typeAtEndAndSave(app, desktop.path('h.md'), 'Y');
    await waitText(app, '#perf', /^保存失败：无法先备份原内容，文件未改动：Not a directory \(os error 20\)$/);
    const box = await app.waitFor(() => dialogWindow(desktop, '保存失败'), { what: 'the error box' });
    desktop.xdotool('windowfocus', '--sync', box);
    desktop.xdotool('key', 'Return');
    await app.waitFor(() => !dialogWindow(desktop, '保存失败'), { what: 'the error box to close' });
    assert.equal(readFileSync(desktop.path('twin.md'), 'utf8'), 'linked\n');
    assert.equal(await app.text('#filepath'), `● ${desktop.path('h.md')}`);
  });
});

test('line ends the user did not touch are written back as they were', async () => {
  // [file, typed at its end, then typed on a new line, written back]
  const cases = [
    ['double.md', 'a\r\r\nb\r\r\n', null, null, 'a\r\r\nb\r\r\n'], // saved untouched
    ['cr.md', 'a\rb\rc\r', 'd', 'e', 'a\rb\rc\rd\re'], // a new line takes the ending most have
    ['mixed.md', 'l1\r\nl2\nl3\rl4', 'X', 'l5', 'l1\r\nl2\nl3\rl4X\nl5'], // a tie: "\n"
  ];
  const files = Object.fromEntries(cases.map(([name, raw]) => [name, raw]));
  await withApp({ files, afterFirstStart: true }, async (app, desktop) => {
    for (const [name, raw, atEnd, newLine, back] of cases) {
      await openInTab(app, desktop.path(name));
      if (atEnd) {
        await focusEditorEnd(app);
        app.type(atEnd);
        app.key('Return');
        app.type(newLine);
        const shown = `${raw.replace(/\r\n?/g, '\n')}${atEnd}\n${newLine}`;
        await app.waitFor(async () => (await editorText(app)) === shown, { what: `the lines typed into ${name}` });
      }
      await clearStatus(app);
      app.key('ctrl+s');
      await waitText(app, '#perf', '已保存 ✓', `${name} saved`);
      assert.equal(readFileSync(desktop.path(name), 'latin1'), back, name);
    }
  });
});

test('another program deletes the file, makes it unreadable or changes it keeping its time: the user is told', async () => {
  const files = { 'a.md': 'a\n', 'b.md': '原来的字\n', 'c.md': 'c one\n', 'd.md': 'd one\n' };
  await withApp({ files, afterFirstStart: true }, async (app, desktop) => {
    const notice = async (text) => {
      await app.waitFor(() => isShown(app, '#external-toast'), { what: `the notice "${text}"` });
      const info = await app.text('#external-info');
      assert.ok(typeof text === 'string' ? info === text : text.test(info), info);
    };
    const activeDirty = async () => (await tabs(app)).find((tab) => tab.active).dirty;
    // Another program writes `text` over the file and sets its old time again (cp -p, rsync -t).
    const keepTimeChange = (name, text) => {
      const { atimeMs, mtimeMs } = statSync(desktop.path(name));
      writeFileSync(desktop.path(name), text);
      utimesSync(desktop.path(name), atimeMs / 1000, mtimeMs / 1000);
    };

    // Deleted: a notice, and the tab counts as unsaved, so closing asks.
    await openInTab(app, desktop.path('a.md'));
    await sleep(600); // the watch is armed once the file's stamp is read
    rmSync(desktop.path('a.md'));
    await notice('a.md 已被其它程序删除或移走');
    assert.equal(await isShown(app, '#external-reload'), false);
    assert.equal(await activeDirty(), true);
    await app.click('#external-keep');
    app.key('ctrl+w');
    await app.waitFor(() => app.script(`return !document.getElementById('close-overlay').hidden`), { what: 'the question' });
    assert.equal(await app.text('#close-msg'), '「a.md」有未保存的改动。');
    await app.click('#close-save');
    await app.waitFor(async () => readFileSync(desktop.path('a.md'), 'utf8') === 'a\n', { what: 'a.md written again' });

    // Rewritten in another encoding: told why it cannot be loaded; the text stays, unsaved.
    await openInTab(app, desktop.path('b.md'));
    await sleep(600);
    writeFileSync(desktop.path('b.md'), Buffer.from([0xd4, 0xad, 0xc0, 0xb4, 0xb5, 0xc4, 0xd7, 0xd6, 0x0a])); // GBK
    await notice(/^b\.md 已被其它程序修改，但无法读取：stream did not contain valid UTF-8$/);
    assert.equal(await editorText(app), '原来的字\n');
    assert.equal(await activeDirty(), true);
    await app.click('#external-keep');

    // Changed with the old time kept: a clean tab reloads it.
    await openInTab(app, desktop.path('c.md'));
    await sleep(600);
    await clearStatus(app);
    keepTimeChange('c.md', 'c two\n');
    await waitText(app, '#perf', '已载入外部修改');
    assert.equal(await editorText(app), 'c two\n');

    // The same to a dirty tab: the notice, and a save asks before it overwrites.
    await openInTab(app, desktop.path('d.md'));
    await sleep(600);
    await focusEditorEnd(app);
    app.type('mine');
    await waitText(app, '#filepath', `● ${desktop.path('d.md')}`);
    keepTimeChange('d.md', 'd two\n');
    await notice('d.md 已被其它程序修改');
    app.key('ctrl+s');
    const box = await app.waitFor(() => dialogWindow(desktop, '文件已被外部修改'), { what: 'the question' });
    desktop.xdotool('windowfocus', '--sync', box);
    await sleep(300);
    desktop.xdotool('key', 'Return'); // 取消
    await app.waitFor(() => !dialogWindow(desktop, '文件已被外部修改'), { what: 'the question to close' });
    assert.equal(readFileSync(desktop.path('d.md'), 'utf8'), 'd two\n');

    // Our own save, whose answer comes late (a slow disk): the watch sees the
    // write first and must not call it another program's.
    await app.click('#external-keep');
    await patchChannel(
      app,
      '',
      `const reply = post(msg);
      return msg?.cmd === 'write_text_file' ? reply.then((r) => new Promise((ok) => setTimeout(() => ok(r), 1500))) : reply;`,
    );
    await typeAtEndAndSave(app, desktop.path('c.md'), 'x');
    let told = false;
    await app.waitFor(
      async () => {
        told ||= await isShown(app, '#external-toast');
        return (await app.text('#perf')) === '已保存 ✓';
      },
      { what: 'the slow save', interval: 50 },
    );
    await sleep(800);
    assert.equal(told || (await isShown(app, '#external-toast')), false);
    assert.equal(readFileSync(desktop.path('c.md'), 'utf8'), 'c two\nx');
  });
});
