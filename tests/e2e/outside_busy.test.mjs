// Outside programs run off the main thread: while one runs, the window keeps
// answering the page and a later start still hands over its files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp } from './harness.mjs';

test('while the upload command runs, the page is answered (names matched whole) and a second start hands over its file', async () => {
  await withApp({ files: { 'b.md': '# B\n' } }, async (app, desktop) => {
    await app.recordEvents();
    await app.script(
      `window.__upload = { done: false };
      window.webkit.messageHandlers.nibrel
        .postMessage({ cmd: 'upload_image', args: { command: 'sleep 8; echo uploaded', ext: 'png', dataBase64: 'AAEC' } })
        .then((r) => { window.__upload = { done: true, answer: r.ok ? JSON.parse(r.json) : 'error: ' + r.error }; });`,
    );
    const running = () => app.script('return !window.__upload.done');

    assert.deepEqual(await app.invoke('paths_exist', { paths: [desktop.path('b.md')] }), { ok: true, value: [true] });
    // A command name is matched whole: a U+0000 in it does not cut it short.
    assert.deepEqual(await app.invoke('read_text_file\u0000x', { path: desktop.path('b.md') }), {
      ok: false,
      error: 'Command read_text_file\u0000x not found',
    });
    assert.ok(await running(), 'answered while the upload runs');

    const second = desktop.run([desktop.path('b.md')]);
    assert.equal(second.code, 0, second.stderr);
    await app.waitFor(async () => (await app.recordedEvents()).some(([n]) => n === 'open-file'), { what: 'open-file' });
    const opened = (await app.recordedEvents()).filter(([n]) => n === 'open-file');
    assert.deepEqual(opened, [['open-file', [desktop.path('b.md')]]]);
    assert.ok(await running(), 'handed over while the upload runs');

    // The upload answers when it ends (the command's output: the echo and the
    // image's path after it).
    const answer = await app.waitFor(() => app.script('return window.__upload.done && window.__upload.answer'), {
      timeout: 30000,
      what: 'the upload answer',
    });
    assert.match(answer, /^uploaded \/.+\.png\n$/);
  });
});
