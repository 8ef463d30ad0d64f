// The page's own controls run their commands through the one registry: the
// toolbar's buttons, the tab bar and the folder search field.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp } from './harness.mjs';
import { tabs as tabList } from './page_helpers.mjs';

const status = (app) => app.text('#perf');
// Whether each tab is the active one, in order.
const tabs = async (app) => (await tabList(app)).map((t) => t.active);

test('toolbar buttons, the tab bar and the search field run their commands', async () => {
  await withApp({}, async (app) => {
    await app.click('#btn-reading');
    await app.waitFor(async () => (await status(app)) === '阅读模式（Esc 退出）', { what: 'the reading view' });
    await app.click('#btn-reading');
    assert.equal(await status(app), '');

    await app.click('#btn-sidebar');
    assert.equal(await app.script(`return document.getElementById('app').classList.contains('sidebar-hidden')`), true);
    await app.click('#btn-sidebar');
    assert.equal(await app.script(`return document.getElementById('app').classList.contains('sidebar-hidden')`), false);

    await app.click('#tab-add');
    await app.waitFor(async () => (await tabs(app)).join() === 'false,true', { what: 'a second, active tab' });
    await app.click('#tabbar .tab:first-child .tab-name');
    await app.waitFor(async () => (await tabs(app)).join() === 'true,false', { what: 'the first tab active' });
    await app.click('#tabbar .tab:nth-child(2) .tab-close');
    await app.waitFor(async () => (await tabs(app)).join() === 'true', { what: 'one tab left' });

    // Enter in the search field searches at once; without a folder it says what to do first.
    await app.script(`
      const search = document.getElementById('search');
      search.value = 'x';
      search.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
    await app.waitFor(async () => (await app.text('#results')) === '先「打开文件夹」再搜索', { what: 'the search hint' });
  });
});
