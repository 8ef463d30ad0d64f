// The native menu bar and typed chords, driven with xdotool: every click and
// every chord reaches the page exactly once, and only by its own road (a
// click as a "menu" event, a chord as a key press).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp, sleep } from './harness.mjs';

// Records, in the page, every native event and every chord it receives.
async function startRecording(app) {
  await app.recordEvents();
  await app.script(`
    if (!window.__probe) {
      const probe = (window.__probe = { keys: [] });
      window.addEventListener('keydown', (e) => {
        if (!e.ctrlKey) return;
        if (['Control', 'Shift', 'Alt'].includes(e.key)) return;
        probe.keys.push((e.shiftKey ? 'ctrl+shift+' : 'ctrl+') + e.key.toLowerCase());
      }, true);
    }
    window.__probe.keys.length = 0;`);
}

async function recorded(app) {
  // Let late duplicates arrive before counting.
  await sleep(600);
  const events = await app.recordedEvents();
  const { keys } = await app.script('return window.__probe');
  return { menu: events.filter(([name]) => name === 'menu').map(([, p]) => p), keys };
}

function geometry(desktop, wid) {
  const out = desktop.xdotool('getwindowgeometry', '--shell', wid);
  return Object.fromEntries(out.split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
}

function visibleWindows(desktop) {
  return new Set(desktop.xdotool('search', '--onlyvisible', '--classname', '').split('\n').filter(Boolean));
}

test('a click on a menu item reaches the page once, as a "menu" event', async () => {
  await withApp({}, async (app, desktop) => {
    await startRecording(app);
    const wid = app.windowId();
    desktop.xdotool('windowfocus', '--sync', wid);
    const win = geometry(desktop, wid);
    const before = visibleWindows(desktop);
    // "Nibrel" is the first title of the bar, at its left end.
    desktop.xdotool('mousemove', String(win.X + 20), String(win.Y + 12), 'click', '1');
    const popup = await app.waitFor(
      () => {
        const fresh = [...visibleWindows(desktop)].filter((w) => !before.has(w)).map((w) => geometry(desktop, w));
        return fresh.sort((a, b) => b.WIDTH * b.HEIGHT - a.WIDTH * a.HEIGHT).find((g) => g.HEIGHT > 40);
      },
      { what: 'the menu to open' },
    );
    // Its first item, "关于 Nibrel".
    desktop.xdotool('mousemove', String(popup.X + 30), String(popup.Y + 14), 'click', '1');
    assert.deepEqual(await recorded(app), { menu: ['about'], keys: [] });
  });
});

test('typed chords reach the page once each, and never as menu events', async () => {
  await withApp({}, async (app) => {
    await startRecording(app);
    // Chords of custom items and of predefined ones (undo, select all,
    // minimize); none that opens a dialog or ends the program.
    const chords = ['ctrl+b', 'ctrl+n', 'ctrl+shift+r', 'ctrl+backslash', 'ctrl+z', 'ctrl+a', 'ctrl+m'];
    for (const chord of chords) app.key(chord);
    const { menu, keys } = await recorded(app);
    assert.deepEqual(menu, []);
    assert.deepEqual(keys, ['ctrl+b', 'ctrl+n', 'ctrl+shift+r', 'ctrl+\\', 'ctrl+z', 'ctrl+a', 'ctrl+m']);
    // Ctrl+M belonged to the page: the window was not minimized.
    assert.ok(app.windowId());
  });
});

test('a recent file added by the page appears in the rebuilt menu and sends its path', async () => {
  await withApp({}, async (app, desktop) => {
    const path = desktop.path('我的 笔记/a_b c.md');
    assert.deepEqual(await app.invoke('add_recent', { path }), { ok: true, value: null });
    await startRecording(app);
    const wid = app.windowId();
    desktop.xdotool('windowfocus', '--sync', wid);
    // F10 opens "Nibrel"; Right goes to "文件"; its fourth item is "最近打开",
    // whose submenu opens with its first entry selected.
    for (const key of ['F10', 'Right', 'Down', 'Down', 'Down', 'Down', 'Right', 'Return']) {
      desktop.xdotool('key', key);
      await sleep(150);
    }
    assert.deepEqual(await recorded(app), { menu: [`recent:${path}`], keys: [] });

    // The predefined "撤销" (first item of "编辑") acts without an event.
    await startRecording(app);
    for (const key of ['F10', 'Right', 'Right', 'Down', 'Return']) {
      desktop.xdotool('key', key);
      await sleep(150);
    }
    assert.deepEqual((await recorded(app)).menu, []);
  });
});
