// Saves that keep what the user did not change: the file's owner and group
// (a save by another member of a shared folder, a sticky folder, a file
// mounted on its own) and the backup before an in-place write.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, chownSync, linkSync, mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { withApp, readFileSync, join, sleep } from './harness.mjs';
import { dialogWindow, focusEditorEnd, openInTab, waitText } from './page_helpers.mjs';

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
