// The shell around the page: single instance, exit requests, window state.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { Desktop, App, withApp, BINARY, join, readFileSync, existsSync, sleep } from './harness.mjs';

function alive(pid) {
  if (!(pid > 0)) return false;
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

test('a second start hands its files to the running copy and ends with 0', async () => {
  await withApp({ files: { 'a.md': '# A\n', 'other/b.md': '# B\n' } }, async (app, desktop) => {
    await app.recordEvents();
    // Relative paths of the later start are taken against its own folder.
    const r = desktop.run(['b.md', '--flag', 'nope.md', desktop.path('a.md')], { cwd: desktop.path('other') });
    assert.equal(r.code, 0, r.stderr);
    await app.waitFor(async () => (await app.recordedEvents()).some(([n]) => n === 'open-file'), { what: 'open-file' });
    const events = (await app.recordedEvents()).filter(([n]) => n === 'open-file');
    assert.deepEqual(events, [['open-file', [desktop.path('other/b.md'), desktop.path('a.md')]]]);
    // The paths also wait in the queue.
    assert.deepEqual(await app.invoke('take_pending_open'), {
      ok: true,
      value: [desktop.path('other/b.md'), desktop.path('a.md')],
    });
    // A later start without files sends nothing but still ends with 0.
    assert.equal(desktop.run([]).code, 0);
    await sleep(300);
    assert.equal((await app.recordedEvents()).filter(([n]) => n === 'open-file').length, 1);
  });
});

test('a second start needs no display', async () => {
  await withApp({}, async (app, desktop) => {
    const r = desktop.run([], { env: { DISPLAY: '' } });
    assert.equal(r.code, 0, r.stderr);
  });
});

test('an exit request while the page is up becomes "quit"; the page decides', async () => {
  await withApp({}, async (app) => {
    await app.recordEvents({ swallowQuit: true });
    const pid = app.pid();
    process.kill(pid, 'SIGTERM');
    await app.waitFor(async () => (await app.recordedEvents()).some(([n, p]) => n === 'menu' && p === 'quit'), { what: 'quit' });
    await sleep(8500); // longer than the shell waits for a page that cannot answer
    assert.ok(alive(pid), 'the program kept running');
    // The page's own exit, with a code, goes through.
    await app.script('setTimeout(() => window.webkit.messageHandlers.nibrel.postMessage({ cmd: "shell:process.exit", args: { code: 0 } }), 100)');
    await app.waitFor(() => !alive(pid), { what: 'exit' });
  });
});

test('an exit request before the page is ready ends the program at once', async () => {
  const desktop = await Desktop.start();
  try {
    const child = spawn(BINARY, [], { env: desktop.env(), stdio: 'ignore' });
    await sleep(150);
    child.kill('SIGTERM');
    const code = await new Promise((res) => child.on('exit', (c, s) => res(c ?? s)));
    assert.ok(code === 0 || code === 'SIGTERM', `ended with ${code}`);
  } finally {
    await desktop.stop();
  }
});

test('a page that hangs or died does not keep the program from ending', async () => {
  for (const how of ['hang', 'kill']) {
    await withApp({}, async (app) => {
      const pid = app.pid();
      if (how === 'hang') {
        await app.script('setTimeout(() => { for (;;) {} }, 100)');
        await sleep(300);
      } else {
        spawnSync('pkill', ['-KILL', '-P', String(pid), '-f', 'WebKitWebProcess']);
        await sleep(500);
      }
      process.kill(pid, 'SIGTERM');
      await app.waitFor(() => !alive(pid), { timeout: 20000, what: `exit with a page that ${how}s` });
    });
  }
});

test('the window comes back at its saved size after a restart', async () => {
  const desktop = await Desktop.start();
  try {
    let app = await App.launch(desktop);
    const first = await app.invoke('shell:window.inner_size');
    assert.deepEqual(first.value, { width: 1040, height: 720 });
    desktop.xdotool('windowsize', '--sync', app.windowId(), '900', '640');
    await sleep(300);
    const pid = app.pid();
    await app.script('setTimeout(() => window.webkit.messageHandlers.nibrel.postMessage({ cmd: "shell:process.exit", args: { code: 0 } }), 100)');
    await app.waitFor(() => !alive(pid), { what: 'exit' });
    await app.quit();
    const saved = JSON.parse(readFileSync(join(desktop.dataDir, '.window-state.json'), 'utf8'));
    assert.ok(saved, 'state saved');
    app = await App.launch(desktop);
    const again = await app.invoke('shell:window.inner_size');
    assert.deepEqual(again.value, { width: 900, height: 640 });
    await app.quit();
  } finally {
    await desktop.stop();
  }
});

test('a relaunch starts a new copy after the old one let go of its name', async () => {
  const desktop = await Desktop.start();
  let newPid;
  try {
    const app = await App.launch(desktop);
    const oldPid = app.pid();
    await app.script('setTimeout(() => window.webkit.messageHandlers.nibrel.postMessage({ cmd: "shell:process.relaunch", args: {} }), 100)');
    await app.waitFor(() => !alive(oldPid), { what: 'the old copy to end' });
    const wid = await app.waitFor(
      () => {
        try {
          return desktop.xdotool('search', '--onlyvisible', '--name', '^Nibrel$').split('\n')[0];
        } catch {
          return null;
        }
      },
      { what: 'the new window' },
    );
    newPid = Number(desktop.xdotool('getwindowpid', wid));
    assert.ok(newPid > 0 && newPid !== oldPid);
    // The new copy is the running one: a later start hands over to it.
    assert.equal(desktop.run([]).code, 0);
    assert.ok(alive(newPid));
    await app.quit();
  } finally {
    if (newPid) process.kill(newPid, 'SIGKILL');
    await desktop.stop();
  }
});
