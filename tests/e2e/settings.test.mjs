// Settings in the real window: choices made in the dialog survive a restart,
// the theme button cycles and the editor follows (also after a tab switch),
// and the font size follows the zoom keys and Ctrl with the wheel over the
// editor only. One desktop; the program is started again once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, ROOT, startApp, stopApp, exitProgram, sleep } from './harness.mjs';
import { menu, waitText } from './page_helpers.mjs';

let desktop;
let app;

before(async () => ({ desktop, app } = await startApp({ afterFirstStart: true })));
after(() => stopApp(app, desktop));

const rootAttr = (name) => app.script(`return document.documentElement.getAttribute(arguments[0])`, name);
const rootVar = (name) => app.script(`return document.documentElement.style.getPropertyValue(arguments[0])`, name);
const cssVar = (name) => app.script(`return getComputedStyle(document.documentElement).getPropertyValue(arguments[0]).trim()`, name);
const active = (group) =>
  app.script(`return [...document.querySelectorAll(arguments[0] + ' button.active')].map((b) => b.textContent.trim())`, group);
const stored = (key) => app.script(`return localStorage.getItem(arguments[0])`, key);
// The editor's own text colour: the dark editor theme's, or the light one's.
const editorColor = () => app.script(`return getComputedStyle(document.querySelector('#editor .cm-editor')).color`);

// The families of a CSS font list as written, and one's name without its quotes.
const familiesOf = (list) => list.split(',').map((f) => f.trim());
const unquoted = (family) => family.replace(/^(["'])(.*)\1$/, '$2');
const GENERIC = new Set(['sans-serif', 'serif', 'monospace', 'ui-monospace']);

test('the font lists keep, in their order, the families the machine has; the system font is the lists\' own', async () => {
  const installed = new Set(
    execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' })
      .split(/[\n,]/)
      .map((f) => f.trim().toLowerCase()),
  );
  const sheet = readFileSync(join(ROOT, 'web', 'style.css'), 'utf8');
  for (const name of ['--reading', '--mono']) {
    const declared = familiesOf(new RegExp(`${name}:([^;]+);`).exec(sheet)[1]);
    const shown = familiesOf(await cssVar(name));
    const kept = (f) => GENERIC.has(f) || installed.has(unquoted(f).toLowerCase());
    assert.deepEqual(shown, declared.filter(kept), name);
  }
  assert.equal(await rootVar('--reading'), '');
  // Another font and back: the system choice leaves the lists' own value in force.
  await app.click('#btn-settings');
  await app.waitFor(() => app.isShown('#settings-overlay'), { what: 'the dialog' });
  await app.click('#seg-font [data-font="mono"]');
  assert.match(await rootVar('--reading'), /^"SF Mono"/);
  await app.click('#seg-font [data-font="system"]');
  assert.equal(await rootVar('--reading'), '');
  app.key('Escape');
  await app.waitFor(async () => !(await app.isShown('#settings-overlay')), { what: 'the dialog to close' });
});

test('settings chosen in the dialog are in force and survive a restart', async () => {
  await app.click('#btn-settings');
  await app.waitFor(() => app.isShown('#settings-overlay'), { what: 'the dialog' });
  assert.equal(await app.text('#fs-val'), '16');
  assert.deepEqual(await active('#seg-theme'), ['跟随系统']);
  assert.deepEqual(await active('#seg-width'), ['中']);
  assert.deepEqual(await active('#theme-gallery'), ['默认']);

  await app.click('#seg-theme [data-theme="dark"]');
  await app.click('#fs-inc');
  await app.click('#fs-inc');
  assert.equal(await app.text('#fs-val'), '18');
  assert.equal(await app.text('#perf'), '字号 18px');
  await app.click('#seg-width [data-width="narrow"]');
  await app.click('#seg-font [data-font="serif"]');
  await app.click('#theme-gallery [data-skin="sepia"]');
  assert.equal(await rootAttr('data-theme'), 'dark');
  assert.equal(await rootAttr('data-skin'), 'sepia');
  // The sepia skin's dark colours, not the default dark ones.
  assert.equal(await cssVar('--bg'), '#2a2620');
  assert.equal(await rootVar('--content-w'), '46em');
  assert.match(await rootVar('--reading'), /^Georgia/);

  await app.click('#sp-tabs [data-pane="image"]');
  assert.equal(await app.isShown('#img-cmd-row'), false);
  await app.click('#seg-img [data-img="command"]');
  assert.equal(await app.isShown('#img-cmd-row'), true);
  await app.click('#img-cmd');
  app.type('picgo upload');
  await app.waitFor(async () => (await stored('nibrel.imgCommand')) === 'picgo upload', { what: 'the command stored' });

  await app.click('#sp-tabs [data-pane="about"]');
  await waitText(app, '#settings-ver', '0.14.2');
  await app.click('#btn-check-update');
  // This build has no update server configured.
  await waitText(app, '#perf', '检查更新失败：未配置更新服务器');

  // A click inside the panel leaves it open; the backdrop closes it.
  await app.click('#settings-panel .sp-head span');
  assert.equal(await app.isShown('#settings-overlay'), true);
  await app.script(`document.getElementById('settings-overlay').dispatchEvent(new MouseEvent('click', { bubbles: true }))`);
  assert.equal(await app.isShown('#settings-overlay'), false);

  await app.click('#editor .cm-content');
  app.key('ctrl+shift+l'); // no zoom key: nothing changes
  await exitProgram(app);
  app = await App.launch(desktop);

  assert.equal(await rootAttr('data-theme'), 'dark');
  assert.equal(await rootAttr('data-skin'), 'sepia');
  assert.equal(await rootVar('--editor-fs'), '18px');
  assert.equal(await rootVar('--content-w'), '46em');
  assert.match(await rootVar('--reading'), /^Georgia/);
  assert.equal(await app.script(`return document.getElementById('btn-theme').title`), '主题：深色');
  await app.click('#btn-settings');
  await app.waitFor(() => app.isShown('#settings-overlay'), { what: 'the dialog' });
  assert.equal(await app.text('#fs-val'), '18');
  // The pane last shown in this run is the first one; the image pane keeps its choice.
  await app.click('#sp-tabs [data-pane="image"]');
  assert.deepEqual(await active('#seg-img'), ['图床命令']);
  assert.equal(await app.script(`return document.getElementById('img-cmd').value`), 'picgo upload');
  assert.deepEqual(await active('#seg-width'), ['窄']);
  assert.deepEqual(await active('#seg-font'), ['衬线']);
  assert.deepEqual(await active('#theme-gallery'), ['护眼']);
  // Escape closes it.
  app.key('Escape');
  await app.waitFor(async () => !(await app.isShown('#settings-overlay')), { what: 'the dialog to close' });
});

test('the theme button cycles dark -> auto -> light -> dark and the editor follows, also after a tab switch', async () => {
  const dark = await editorColor();
  const steps = [
    ['主题：跟随系统', 'light'],
    ['主题：浅色', 'light'],
    ['主题：深色', 'dark'],
  ];
  const seen = [];
  for (const [title, theme] of steps) {
    await app.click('#btn-theme');
    assert.equal(await app.script(`return document.getElementById('btn-theme').title`), title);
    assert.equal(await rootAttr('data-theme'), theme, title);
    seen.push(await editorColor());
  }
  assert.equal(seen[0], seen[1]);
  assert.notEqual(seen[1], dark, 'the light editor theme');
  assert.equal(seen[2], dark, 'the dark editor theme again');
  assert.equal(await stored('nibrel.theme'), 'dark');

  // A new tab and back: the editor keeps the dark theme.
  await app.click('#tab-add');
  await app.waitFor(async () => (await app.script(`return document.querySelectorAll('#tabbar .tab').length`)) === 2, {
    what: 'a second tab',
  });
  assert.equal(await editorColor(), dark);
  await app.click('#tabbar .tab:first-child .tab-name');
  await sleep(200);
  assert.equal(await editorColor(), dark);
});

test('zoom keys and Ctrl with the wheel over the editor change the font size; the wheel over the sidebar does not', async () => {
  await app.click('#editor .cm-content');
  app.key('ctrl+0');
  await waitText(app, '#perf', '字号 16px');
  app.key('ctrl+equal');
  await waitText(app, '#perf', '字号 17px');
  app.key('ctrl+plus');
  await waitText(app, '#perf', '字号 18px');
  app.key('ctrl+minus');
  await waitText(app, '#perf', '字号 17px');

  const wid = app.windowId();
  const pointAt = async (css) => {
    const [x, y] = await app.script(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2 + (window.outerHeight - window.innerHeight))]`,
      css,
    );
    desktop.xdotool('mousemove', '--window', wid, String(x), String(y));
  };
  const ctrlWheel = (button, times) => {
    desktop.xdotool('keydown', 'ctrl');
    desktop.xdotool('click', '--repeat', String(times), '--delay', '40', button);
    desktop.xdotool('keyup', 'ctrl');
  };
  await pointAt('#editor');
  ctrlWheel('5', 3); // down: smaller
  await waitText(app, '#perf', '字号 14px');
  ctrlWheel('4', 1); // up: larger
  await waitText(app, '#perf', '字号 15px');
  await pointAt('#tree');
  ctrlWheel('5', 2);
  await sleep(300);
  assert.equal(await rootVar('--editor-fs'), '15px');

  // At the limit the size stays and the status still shows it.
  await app.script(`for (let i = 0; i < 40; i++) window.dispatchEvent(new KeyboardEvent('keydown', { key: '+', ctrlKey: true }))`);
  assert.equal(await app.text('#perf'), '字号 40px');
  app.key('ctrl+plus');
  await sleep(200);
  assert.equal(await app.text('#perf'), '字号 40px');
  assert.equal(await stored('nibrel.fontSize'), '40');

  // The menu's line numbers command, through the menu event.
  await menu(app, 'toggle_lines');
  assert.equal(await app.text('#perf'), '行号 显示');
  assert.equal(await app.script(`return getComputedStyle(document.querySelector('#editor .cm-gutters')).display`), 'flex');
  await menu(app, 'toggle_lines');
  assert.equal(await app.text('#perf'), '行号 隐藏');
});

test('the default-handler and disk-access sections stay hidden here, and no prompt asks at start', async () => {
  // Past the prompt's delay after start (the previous tests may have been quick).
  await sleep(2700);
  assert.equal(await app.script(`return document.getElementById('default-toast').classList.contains('hidden')`), true);
  assert.equal(await stored('nibrel.defaultPromptDismissed'), null);

  const display = (css) => app.script(`return getComputedStyle(document.querySelector(arguments[0])).display`, css);
  await app.click('#btn-settings');
  await app.waitFor(() => app.isShown('#settings-overlay'), { what: 'the dialog' });
  await app.click('#sp-tabs [data-pane="system"]');
  assert.equal(await app.isShown('#settings-panel .tab-pane[data-pane="system"]'), true);
  assert.equal(await display('#sec-default-handler'), 'none');
  assert.equal(await display('#sec-fda'), 'none');
  await app.click('#sp-tabs [data-pane="appearance"]');
  app.key('Escape');
  await app.waitFor(async () => !(await app.isShown('#settings-overlay')), { what: 'the dialog closed' });

  // The help a protected image asks for opens the system pane.
  await app.script(`window.dispatchEvent(new Event('nibrel:open-fda-help'))`);
  await app.waitFor(() => app.isShown('#settings-overlay'), { what: 'the dialog from the help' });
  assert.deepEqual(await active('#sp-tabs'), ['系统']);
  app.key('Escape');
  await app.waitFor(async () => !(await app.isShown('#settings-overlay')), { what: 'the dialog closed again' });
});
