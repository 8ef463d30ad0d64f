// What must not be lost or changed behind the user's back: outside changes
// to a file whose tab is not shown, unsaved text of several tabs in a crash,
// a file's line endings and byte-order mark; and the keyboard focus, the tab
// bar and the window after a native menu as a desktop user expects them. One
// program serves the tests that need no fresh start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, utimesSync, writeFileSync } from 'node:fs';
import { startApp, stopApp, failing, programEnded, withApp, sleep, readFileSync, join } from './harness.mjs';
import {
  dialogWindow,
  editorText,
  focusEditorEnd,
  isShown,
  menu,
  openFiles,
  recoveryRecord,
  snapshots,
  tabs,
  waitText,
} from './page_helpers.mjs';

let desktop;
let app;

// The first start: the welcome document, nothing clicked yet.
before(async () => ({ desktop, app } = await startApp()));
after(() => stopApp(app, desktop));

// Opens paths in the running program as a second start hands them over.
async function open(...names) {
  await openFiles(app, names.map((n) => desktop.path(n)));
  const last = names.at(-1);
  await app.waitFor(async () => (await tabs(app)).find((t) => t.active)?.name === last, { what: `${last} active` });
}

async function select(name) {
  await app.script(
    `[...document.querySelectorAll('#tabbar .tab')].find((t) => t.querySelector('.tab-name').textContent === arguments[0]).click()`,
    name,
  );
  await app.waitFor(async () => (await tabs(app)).find((t) => t.active)?.name === name, { what: `${name} active` });
}

// Changes a file as another program would, with a file time clearly apart from the last one.
let clock = Date.now() + 10_000;
function changeOutside(name, text) {
  const path = desktop.path(name);
  writeFileSync(path, text);
  clock += 5000;
  utimesSync(path, new Date(), new Date(clock));
}

test('typing right after start, and after a tab switch, goes into the document', async () => {
  await failing(desktop, 'focus', async () => {
    await app.waitFor(async () => (await editorText(app)).startsWith('# Nibrel'), { what: 'the welcome document' });
    await sleep(300);
    app.type('zz');
    await app.waitFor(async () => (await editorText(app)).startsWith('zz# Nibrel'), { what: 'the typed text' });

    desktop.write({ 'f.md': 'F\n' });
    await open('f.md');
    await select('f.md'); // already active: nothing to do
    await app.script(`document.querySelector('#tabbar .tab:first-child').click()`);
    await app.waitFor(async () => (await tabs(app))[0].active, { what: 'the first tab' });
    app.type('y');
    await app.waitFor(async () => (await editorText(app)).startsWith('zzy# Nibrel'), { what: 'the text typed after the switch' });
  });
});

test('an outside change to an inactive tab: reloaded when clean, a notice when dirty; a save over it asks', async () => {
  await failing(desktop, 'outside', async () => {
    desktop.write({ 'a.md': 'A1\n', 'b.md': 'B\n' });
    await open('a.md', 'b.md');
    await sleep(500); // both file times read

    // Clean a.md changed while b.md is shown: activating it reloads it.
    changeOutside('a.md', 'A2\n');
    await sleep(800);
    await select('a.md');
    await waitText(app, '#perf', '已载入外部修改');
    assert.equal(await editorText(app), 'A2\n');
    assert.equal((await tabs(app)).find((t) => t.active).dirty, false);

    // Dirty a.md changed while b.md is shown: the notice, the text stays.
    await focusEditorEnd(app);
    app.type('mine');
    await app.waitFor(async () => (await editorText(app)) === 'A2\nmine', { what: 'the typed text' });
    await select('b.md');
    changeOutside('a.md', 'A3\n');
    await sleep(800);
    await select('a.md');
    await app.waitFor(() => isShown(app, '#external-toast'), { what: 'the notice' });
    assert.equal(await app.text('#external-info'), 'a.md 已被其它程序修改');
    assert.equal(await editorText(app), 'A2\nmine');

    // Saving without a choice in the notice asks first; 取消 (the default) keeps the file.
    const answer = async (keys) => {
      const box = await app.waitFor(() => dialogWindow(desktop, '文件已被外部修改'), { what: 'the question' });
      desktop.xdotool('windowfocus', '--sync', box);
      await sleep(300);
      desktop.xdotool('key', ...keys);
      await app.waitFor(() => !dialogWindow(desktop, '文件已被外部修改'), { what: 'the question to close' });
    };
    app.key('ctrl+s');
    await answer(['Return']);
    await sleep(300);
    assert.equal(readFileSync(desktop.path('a.md'), 'utf8'), 'A3\n');
    assert.equal(await app.text('#filepath'), `● ${desktop.path('a.md')}`);
    // 仍要保存 writes.
    app.key('ctrl+s');
    await answer(['Right', 'Return']);
    await waitText(app, '#perf', '已保存 ✓');
    assert.equal(readFileSync(desktop.path('a.md'), 'utf8'), 'A2\nmine');
    assert.equal(await app.text('#filepath'), desktop.path('a.md'));
    // The save made the notice's choice: its 重新载入 would bring back text the file no longer holds.
    assert.equal(await isShown(app, '#external-toast'), false);

    // 保留我的 means the next save overwrites without a question.
    await focusEditorEnd(app);
    app.type('!');
    await waitText(app, '#filepath', /^● /);
    changeOutside('a.md', 'A4\n');
    await app.waitFor(() => isShown(app, '#external-toast'), { what: 'the notice from the watch' });
    await app.click('#external-keep');
    await app.script(`document.getElementById('perf').textContent = ''`);
    app.key('ctrl+s');
    await waitText(app, '#perf', '已保存 ✓');
    assert.equal(readFileSync(desktop.path('a.md'), 'utf8'), 'A2\nmine!');
    assert.equal(dialogWindow(desktop, '文件已被外部修改'), null);
  });
});

test('a CRLF file with a byte-order mark opens without the mark and is saved back in its own form', async () => {
  await failing(desktop, 'crlf', async () => {
    const bytes = (text) => Buffer.from(text, 'utf8');
    writeFileSync(desktop.path('w.md'), bytes('\uFEFF# 标题\r\n\r\n正文\r\n'));
    await open('w.md');
    assert.equal(await editorText(app), '# 标题\n\n正文\n');
    assert.equal(await app.script(`return document.querySelectorAll('#editor .cm-specialChar').length`), 0);
    assert.equal(await app.script(`return document.querySelector('#editor .cm-line').textContent`), '# 标题');

    await focusEditorEnd(app);
    app.type('x');
    app.key('Return');
    app.type('y');
    await waitText(app, '#filepath', /^● /);
    // The recovery record holds what the file would.
    await app.waitFor(() => recoveryRecord(desktop)?.path === desktop.path('w.md'), { what: "w.md's recovery record" });
    assert.equal(recoveryRecord(desktop).content, '\uFEFF# 标题\r\n\r\n正文\r\nx\r\ny');
    app.key('ctrl+s');
    await waitText(app, '#perf', '已保存 ✓');
    assert.deepEqual(readFileSync(desktop.path('w.md')), bytes('\uFEFF# 标题\r\n\r\n正文\r\nx\r\ny'));

    // Its versions hold the file's bytes; the dialog shows and compares them as the editor's text.
    await menu(app, 'versions');
    await app.waitFor(() => app.isShown('#versions-overlay'), { what: 'the version dialog' });
    await app.waitFor(() => app.script(`return document.querySelectorAll('#vh-list .vh-row').length >= 2`), { what: 'two versions' });
    await app.script(`document.querySelectorAll('#vh-list .vh-row')[0].click()`);
    await app.waitFor(async () => (await app.text('#vh-preview')) === '# 标题\n\n正文\nx\ny', { what: 'the newest version shown' });
    await app.click('#vh-mode-diff');
    // The comparison is worked out away from the page and answers a moment later.
    await app.waitFor(async () => (await app.text('#vh-diff .vh-diff-stat')) !== '正在对比…', { what: 'the comparison' });
    assert.equal(await app.text('#vh-diff .vh-diff-stat'), '该版本与当前文档内容相同');
    assert.equal(await app.script(`return document.querySelectorAll('#vh-diff .vh-diff-line.add, #vh-diff .vh-diff-line.del').length`), 0);
    await app.click('#vh-mode-content');
    await app.click('#btn-versions-close');
  });
});

test('with many tabs the active one is in view, and the wheel scrolls the tab bar', async () => {
  await failing(desktop, 'tabbar', async () => {
    const names = Array.from({ length: 30 }, (_, i) => `many-${String(i).padStart(2, '0')}-with-a-long-name.md`);
    desktop.write(Object.fromEntries(names.map((n) => [n, n])));
    await open(...names);
    const inView = (css) =>
      app.script(
        `const bar = document.getElementById('tabbar').getBoundingClientRect();
         const r = document.querySelector(arguments[0]).getBoundingClientRect();
         return r.left >= bar.left - 1 && r.right <= bar.right + 1`,
        css,
      );
    await app.waitFor(() => inView('#tabbar .tab.active'), { what: 'the last tab in view' });
    assert.equal(await inView('#tab-add'), true);
    const scrollLeft = () => app.script(`return document.getElementById('tabbar').scrollLeft`);
    assert.ok((await scrollLeft()) > 0);

    // The wheel over the bar, as the pointer sends it.
    const wid = app.windowId();
    const [x, y] = await app.script(`const r = document.getElementById('tabbar').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2 + (window.outerHeight - window.innerHeight))]`);
    desktop.xdotool('mousemove', '--window', wid, String(x), String(y));
    const before = await scrollLeft();
    desktop.xdotool('click', '--repeat', '5', '--delay', '30', '4'); // wheel up: towards the start
    await app.waitFor(async () => (await scrollLeft()) < before, { what: 'the bar to scroll' });
    assert.equal(await inView('#tab-add'), true, '"+" stays in reach');

    // A tab chosen off screen comes into view.
    await app.script(`document.getElementById('tabbar').scrollLeft = 0`);
    await select(names[5]);
    await select(names.at(-2));
    await app.waitFor(() => inView('#tabbar .tab.active'), { what: 'the chosen tab in view' });
  });
});

// Pixels that differ between two screenshots.
function changedPixels(a, b) {
  const r = spawnSync('compare', ['-metric', 'AE', '-fuzz', '2%', a, b, 'null:'], { encoding: 'utf8' });
  const n = Number.parseFloat(r.stderr);
  if (Number.isNaN(n)) throw new Error(`compare: ${r.stderr}`);
  return n;
}

// A screenshot of the window once it is still: the page has drawn a frame
// and two shots in a row are the same (on a busy machine the first drawing,
// or the end of what the test before did, may come late).
async function stillScreenshot(name) {
  await app.asyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))`);
  let shot = desktop.screenshot(`${name}-0`);
  for (let i = 1; ; i++) {
    await sleep(300);
    const next = desktop.screenshot(`${name}-${i % 2}`);
    if (changedPixels(shot, next) === 0) return next;
    if (i >= 50) throw new Error(`the window did not keep still: ${changedPixels(shot, next)} pixels differ`);
    shot = next;
  }
}

test('the window is whole again after the native menus were opened and closed', async () => {
  await failing(desktop, 'menus', async () => {
    // Nothing in the page moves: no blinking cursor draws the window anew.
    const wid = app.windowId();
    await app.script(`document.activeElement?.blur()`);
    // Nor a tooltip of the pointer left over the tab bar by the test before.
    desktop.xdotool('mousemove', '1270', '890');
    const before = await stillScreenshot(`menus-before-${process.pid}`);
    desktop.xdotool('windowfocus', '--sync', wid);
    // Every menu of the bar in turn, then closed.
    for (const key of ['F10', 'Right', 'Right', 'Right', 'Right', 'Escape', 'Escape']) {
      desktop.xdotool('key', key);
      await sleep(200);
    }
    // Without a redraw the uncovered parts stay blank however long one waits.
    const redrawn = await app
      .waitFor(() => changedPixels(before, desktop.screenshot(`menus-after-${process.pid}`)) < 50, { interval: 500 })
      .catch(() => false);
    assert.ok(redrawn, `${changedPixels(before, desktop.screenshot(`menus-after-${process.pid}`))} pixels differ`);
  });
});

test('after kill -9 with two dirty tabs, the one not in the recovery record is in its version history', async () => {
  await withApp({ files: { 'a.md': 'A', 'b.md': 'B' }, args: ['a.md', 'b.md'], afterFirstStart: true }, async (second, own) => {
    await second.waitFor(async () => (await tabs(second)).length === 2 && (await tabs(second))[1].active, { what: 'two tabs' });
    await focusEditorEnd(second);
    second.type('b1');
    await second.waitFor(() => recoveryRecord(own)?.content === 'Bb1', { what: "b.md's recovery record" });
    await second.click('#tabbar .tab:first-child');
    await waitText(second, '#filepath', own.path('a.md'));
    await focusEditorEnd(second);
    second.type('a1');
    await second.waitFor(() => recoveryRecord(own)?.content === 'Aa1', { what: "a.md's recovery record" });
    await second.waitFor(() => snapshots(own, own.path('b.md')).includes('Bb1'), { what: "b.md's text as a version" });
    process.kill(second.pid(), 'SIGKILL');
    await programEnded(second);
    assert.equal(readFileSync(own.path('b.md'), 'utf8'), 'B');
    assert.ok(snapshots(own, own.path('b.md')).includes('Bb1'));
    assert.equal(recoveryRecord(own).path, own.path('a.md'));
  });
});

// The WebKitWebProcess below the program's process.
function webProcessOf(pid) {
  const rows = spawnSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' })
    .stdout.trim()
    .split('\n')
    .map((line) => line.trim().split(/\s+/));
  const below = new Set([String(pid)]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [p, parent] of rows)
      if (below.has(parent) && !below.has(p)) {
        below.add(p);
        grew = true;
      }
  }
  const web = rows.filter(([p, , comm]) => below.has(p) && comm.startsWith('WebKitWebProces'));
  return web.length === 1 ? Number(web[0][0]) : null;
}

// The further recovery records on disk: { file name: content }.
function furtherRecords(desktop) {
  const dir = join(desktop.dataDir, 'recovery');
  if (!existsSync(dir)) return {};
  const out = {};
  for (const name of readdirSync(dir)) out[name] = JSON.parse(readFileSync(join(dir, name), 'utf8')).content;
  return out;
}

// The driver ends its session when the page's process dies, so what the page
// does after that is seen on the screen and on disk: 恢复 is clicked where the
// notice shows it (its buttons end 18 + 17 px from the window's right and
// bottom edges), and the restored tabs write their own records.
test('a page whose web process dies comes back and offers its tabs\' unsaved text', async () => {
  await withApp({ files: { 'a.md': 'A' }, args: ['a.md'], afterFirstStart: true }, async (second, own) => {
    await waitText(second, '#perf', /^读盘/);
    await focusEditorEnd(second);
    second.type('x');
    await second.waitFor(() => recoveryRecord(own)?.content === 'Ax', { what: "a.md's recovery record" });
    second.key('ctrl+n');
    await second.waitFor(async () => (await tabs(second)).length === 2, { what: 'the untitled tab' });
    second.type('u');
    await second.waitFor(() => recoveryRecord(own)?.content === 'u', { what: "the untitled tab's recovery record" });
    const before = furtherRecords(own);
    assert.deepEqual(Object.values(before), ['Ax']);

    const pid = second.pid();
    const web = webProcessOf(pid);
    assert.ok(web, 'one web process');
    process.kill(web, 'SIGKILL');
    try {
      await second.waitFor(() => webProcessOf(pid) && webProcessOf(pid) !== web, { what: 'a new web process', timeout: 20000 });
      const wid = second.windowId();
      const [, w, h] = own.xdotool('getwindowgeometry', wid).match(/Geometry: (\d+)x(\d+)/).map(Number);
      const restored = () => {
        const now = furtherRecords(own);
        return !Object.keys(now).some((k) => k in before) && Object.values(now).join() === 'Ax';
      };
      await second.waitFor(
        () => {
          if (restored()) return true;
          own.xdotool('mousemove', '--window', wid, String(w - 50), String(h - 45), 'click', '1');
          return false;
        },
        { what: 'the restored texts in records of the new page', timeout: 40000, interval: 2000 },
      );
      assert.equal(recoveryRecord(own).content, 'u');
      assert.equal(readFileSync(own.path('a.md'), 'utf8'), 'A');
    } finally {
      process.kill(pid, 'SIGKILL');
    }
  });
});
