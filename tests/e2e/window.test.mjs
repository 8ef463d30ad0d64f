// The page is never replaced: no link, form, address or reload takes the
// window away from its open documents; and the page's own window.close()
// is the window's close, unsaved-changes question and all.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp, sleep } from './harness.mjs';
import { focusEditorEnd, tabs as tabList } from './page_helpers.mjs';

// Each tab's name and whether it holds unsaved changes, in order.
const tabs = async (app) => (await tabList(app)).map(({ name, dirty }) => ({ name, dirty }));

async function typeIntoEditor(app, text) {
  await focusEditorEnd(app);
  app.type(text);
  await app.waitFor(async () => (await app.editorText()).endsWith(text) && (await tabs(app)).some((t) => t.dirty), {
    what: 'the typed text in a dirty tab',
  });
}

async function openTwoFiles(app) {
  await app.waitFor(async () => (await tabs(app)).filter((t) => /^[ab]\.md$/.test(t.name)).length === 2, {
    what: 'tabs for a.md and b.md',
  });
}

test('links, forms, addresses and reloads leave the page and its unsaved tabs in place; anchors move', async () => {
  await withApp({ files: { 'a.md': 'A\n', 'b.md': 'B\n' }, args: ['a.md', 'b.md'] }, async (app) => {
    await openTwoFiles(app);
    await typeIntoEditor(app, 'unsaved');
    const before = { tabs: await tabs(app), text: await app.editorText() };
    assert.match(before.text, /unsaved$/);
    await app.script('window.__samePage = true');

    const attempts = {
      'a relative link': `const a = document.createElement('a'); a.href = 'other.md'; document.body.append(a); a.click();`,
      'a form': `const f = document.createElement('form'); f.action = 'x'; f.method = 'get';
                 document.body.append(f); f.submit();`,
      'an address': `location.href = 'nibrel://localhost/../x';`,
      'a reload': `location.reload();`,
    };
    for (const [what, script] of Object.entries(attempts)) {
      await app.script(script);
      await sleep(500);
      assert.equal(await app.script('return location.href'), 'nibrel://localhost/index.html', what);
      assert.equal(await app.script('return window.__samePage === true'), true, what);
      assert.deepEqual(await tabs(app), before.tabs, what);
      assert.equal(await app.editorText(), before.text, what);
    }

    // A fragment change stays in the same document and goes through.
    await app.script(`location.hash = 'probe'`);
    await app.waitFor(async () => (await app.script('return location.href')).endsWith('#probe'), { what: 'the anchor' });
    assert.equal(await app.script('return window.__samePage === true'), true);
    assert.deepEqual(await tabs(app), before.tabs);
  });
});

test('window.close() from the page asks about a dirty document, and ends the program once it is clean', async () => {
  await withApp({ files: { 'a.md': 'A\n', 'b.md': 'B\n' }, args: ['a.md', 'b.md'] }, async (app) => {
    await openTwoFiles(app);
    await typeIntoEditor(app, 'x');
    await app.script('window.close()');
    await app.waitFor(() => app.isShown('#close-overlay'), { what: 'the question' });
    await app.click('#close-cancel');
    await sleep(300);
    assert.ok(app.pid(), 'still running');
    assert.ok((await tabs(app)).some((t) => t.dirty));

    app.key('ctrl+s');
    await app.waitFor(async () => !(await tabs(app)).some((t) => t.dirty), { what: 'the save' });
    try {
      await app.script('window.close()');
    } catch {
      // the session may go with the program
    }
    await app.waitFor(() => !app.pid(), { what: 'the program to end', timeout: 10000 });
  });
});
