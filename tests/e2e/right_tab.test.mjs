// What reaches which tab: the link of an image still uploading goes into the
// document and place it was pasted into (or nowhere, when that tab was
// closed); files opened together each report a refusal; one file reached by
// different spellings of its path is one tab.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { withApp, sleep } from './harness.mjs';
import { VIEW, docText, focusEditorEnd, isShown, patchChannel, tabs, waitText } from './page_helpers.mjs';

async function showTab(app, name) {
  const index = (await tabs(app)).findIndex((t) => t.name === name);
  await app.click(`#tabbar .tab:nth-child(${index + 1})`);
  await app.waitFor(async () => (await tabs(app))[index].active, { what: `${name} shown` });
}

// Ctrl+V of a PNG put on the clipboard by xclip (which stays its owner).
function pastePng(app, desktop) {
  const r = spawnSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', desktop.path('clip.png')], {
    env: desktop.env(),
    stdio: 'ignore',
    timeout: 5000,
  });
  assert.equal(r.status, 0, 'xclip');
  app.key('ctrl+v');
}

// A 1x1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

test("an upload's link lands where it was pasted, though another tab is shown; with its tab closed, nowhere, and the status says so", async () => {
  const files = { 'A.md': 'A\n', 'B.md': 'B\n', 'clip.png': PNG };
  await withApp({ files, args: ['A.md', 'B.md'], afterFirstStart: true }, async (app, desktop) => {
    await app.waitFor(async () => (await tabs(app)).length === 2, { what: 'two tabs' });
    await app.script(
      `document.querySelector('#seg-img [data-img="command"]').click();
       const field = document.getElementById('img-cmd');
       field.value = 'sleep 3; echo https://img.example/up.png';
       field.dispatchEvent(new Event('input'));`,
    );
    await showTab(app, 'A.md');
    await focusEditorEnd(app);
    pastePng(app, desktop);
    await waitText(app, '#perf', '正在上传图片…');
    app.type('x'); // typed after the paste: the link comes before it
    await showTab(app, 'B.md');
    await focusEditorEnd(app);
    app.type('y');
    await waitText(app, '#perf', '图片已上传 ✓');
    assert.equal(await docText(app), 'B\ny');
    assert.equal((await tabs(app)).find((t) => t.name === 'A.md').dirty, true);
    await showTab(app, 'A.md');
    assert.equal(await docText(app), 'A\n![](https://img.example/up.png)x');

    // Pasted into A.md, which is closed (its changes discarded) before the upload ends.
    pastePng(app, desktop);
    await waitText(app, '#perf', '正在上传图片…');
    app.key('ctrl+w');
    await app.waitFor(() => isShown(app, '#close-overlay'), { what: 'the question' });
    await app.click('#close-discard');
    await app.waitFor(async () => (await tabs(app)).length === 1, { what: 'A.md to close' });
    await waitText(app, '#perf', '图片已上传，但粘贴它的文档已关闭，链接未插入：https://img.example/up.png');
    assert.equal(await docText(app), 'B\ny');
  });
});

test('files opened together: every one refused is reported, the others open', async () => {
  const files = { 'ok1.md': 'one\n', 'ok2.md': 'two\n', 'ok3.md': 'three\n' };
  await withApp({ files, afterFirstStart: true }, async (app, desktop) => {
    writeFileSync(desktop.path('latin1.md'), Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a])); // "café" in Latin-1
    writeFileSync(desktop.path('big.md'), '');
    truncateSync(desktop.path('big.md'), 1100 * 2 ** 20); // sparse: larger than the page takes
    // The message of several refusals is recorded, not shown.
    await patchChannel(
      app,
      'window.__messages = [];',
      `if (msg.cmd === 'shell:dialog.message') {
         window.__messages.push(msg.args);
         return Promise.resolve({ ok: true, json: '0' });
       }
       return post(msg);`,
    );
    // As a file manager hands several files to a second start.
    const second = desktop.run(['ok1.md', 'latin1.md', 'ok2.md', 'big.md', 'ok3.md']);
    assert.equal(second.code, 0, second.stderr);
    await app.waitFor(async () => (await tabs(app)).length === 3, { what: 'the three readable files' });
    const status = await waitText(app, '#perf', /个文件打开失败/);
    assert.match(status, /^2 个文件打开失败：latin1\.md：.+；big\.md：内容过大（1100 MB）/);
    assert.deepEqual((await tabs(app)).map((t) => t.name), ['ok1.md', 'ok2.md', 'ok3.md']);
    const messages = await app.script('return window.__messages');
    assert.equal(messages.length, 1);
    assert.equal(messages[0].title, '打开失败');
    assert.ok(messages[0].message.includes(desktop.path('latin1.md')), messages[0].message);
    assert.ok(messages[0].message.includes(desktop.path('big.md')), messages[0].message);

    // One file refused alone says so as before.
    await sleep(300);
    assert.equal(desktop.run(['latin1.md']).code, 0);
    await waitText(app, '#perf', /^打开失败：(?!latin1)/);
    assert.equal((await app.script('return window.__messages')).length, 1);
  });
});

test('one file, one tab: "." parts, doubled separators and a linked folder reach the tab that has it', async () => {
  const files = {
    'f/main.md': 'See [[./a]] and [[sub//c]].\n\nend\n',
    'f/a.md': 'A\n',
    'f/sub/c.md': 'C\n',
    'real/b.md': 'B\n',
    'real/d.md': 'D\n',
  };
  const prepare = (desktop) => symlinkSync(desktop.path('real'), desktop.path('link'));
  const args = ['f/a.md', 'f/sub/c.md', 'real/b.md', 'f/main.md'];
  await withApp({ files, prepare, args, afterFirstStart: true }, async (app, desktop) => {
    await app.waitFor(async () => (await tabs(app)).length === 4 && (await tabs(app))[3].active, { what: 'four tabs' });
    const titles = async () => (await tabs(app)).map((t) => t.title);
    const shown = async () => (await tabs(app)).find((t) => t.active)?.title;
    const opened = args.map((p) => desktop.path(p));
    assert.deepEqual(await titles(), opened);

    // Wiki links in main.md that spell the paths of open files otherwise.
    for (const [link, expected] of [
      [0, 'f/a.md'],
      [1, 'f/sub/c.md'],
    ]) {
      await showTab(app, 'main.md');
      await app.script(`${VIEW} view.dispatch({ selection: { anchor: view.state.doc.length } })`);
      await app.waitFor(() => app.script(`return document.querySelectorAll('#editor .cm-md-wikilink:not(.cm-wl-missing)').length === 2`), {
        what: 'two wiki links found',
      });
      await app.script(`document.querySelectorAll('#editor .cm-md-wikilink')[arguments[0]].id = 'e2e-link'`, link);
      await app.click('#e2e-link');
      await app.waitFor(async () => (await shown()) === desktop.path(expected), {
        what: `${expected} shown (tabs: ${JSON.stringify(await titles())})`,
      });
      assert.deepEqual(await titles(), opened);
    }

    // b.md through the linked folder, from a second start.
    assert.equal(desktop.run(['link/b.md']).code, 0);
    await app.waitFor(async () => (await shown()) === desktop.path('real/b.md'), {
      what: `real/b.md shown (tabs: ${JSON.stringify(await titles())})`,
    });
    assert.deepEqual(await titles(), opened);
    // A file first opened through the link keeps that path (its versions are kept under it).
    assert.equal(desktop.run(['link/d.md']).code, 0);
    await app.waitFor(async () => (await tabs(app)).length === 5, { what: 'd.md opened' });
    assert.equal((await tabs(app))[4].title, desktop.path('link/d.md'));
    await showTab(app, 'a.md');
    assert.equal(desktop.run(['real/d.md']).code, 0);
    await app.waitFor(async () => (await tabs(app))[4].active, { what: 'd.md shown again' });
    assert.equal((await tabs(app)).length, 5);
  });
});
