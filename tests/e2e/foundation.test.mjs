import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, App, withApp, BINARY, ROOT, join, readFileSync } from './harness.mjs';
import { spawnSync } from 'node:child_process';
import { closeSync, openSync, truncateSync } from 'node:fs';

test('a start queues only the existing file; the first take answers it', async () => {
  await withApp({ files: { 'a.md': '# A\n' }, args: ['a.md', '-x', 'missing.md'] }, async (app, desktop) => {
    // The page took the queue at start; a second take is empty.
    const second = await app.invoke('take_pending_open');
    assert.deepEqual(second, { ok: true, value: [] });
    // The page opened what its first take brought, and nothing else.
    const names = await app.waitFor(
      async () => {
        const n = await app.script('return [...document.querySelectorAll(".tab .tab-name")].map((e) => e.textContent)');
        return n.includes('a.md') ? n : null;
      },
      { what: 'a tab for a.md' },
    );
    assert.equal(names.filter((n) => n.endsWith('.md')).length, 1);
  });
});

test('unknown commands and mistyped arguments answer their texts through the channel', async () => {
  await withApp({}, async (app) => {
    assert.deepEqual(await app.invoke('Read_text_file', { path: 'x' }), {
      ok: false,
      error: 'Command Read_text_file not found',
    });
    assert.deepEqual(await app.invoke('search_in_dir', { root: '/', query: 'a', limit: 2.5 }), {
      ok: false,
      error: 'invalid args `limit` for command `search_in_dir`: invalid type: floating point `2.5`, expected usize',
    });
    assert.deepEqual(await app.invoke('set_default_md_handler', 7), { ok: false, error: '仅支持 macOS' });
    assert.deepEqual(await app.invoke('check_full_disk_access'), { ok: true, value: true });
    // Not an object, a very large one, a lone surrogate: clear errors, no crash.
    const big = await app.asyncScript(
      `const done = arguments[0];
       window.webkit.messageHandlers.nibrel.postMessage({ cmd: 'read_text_file', args: { path: 'x'.repeat(8 << 20) } })
         .then((r) => done(r.ok ? 'ok' : r.error.slice(0, 40)));`,
    );
    assert.match(big, /^File name too long|^No such file|^此版本尚未提供/);
    const lone = await app.asyncScript(
      `const done = arguments[0];
       window.webkit.messageHandlers.nibrel.postMessage({ cmd: 'read_text_file', args: { path: '\\ud800' } })
         .then((r) => done(r));`,
    );
    assert.equal(lone.ok, false);
    const notObject = await app.asyncScript(
      `const done = arguments[0];
       window.webkit.messageHandlers.nibrel.postMessage('hello').then((r) => done(r));`,
    );
    assert.equal(notObject.ok, false);
    // Shell operations outside the capability are refused.
    const refused = await app.invoke('shell:window.set_size', { width: 10, height: 10 });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /not allowed/);
    // The version is the CMake project's.
    const version = /project\(nibrel VERSION ([0-9.]+)/.exec(readFileSync(join(ROOT, 'native', 'CMakeLists.txt'), 'utf8'))[1];
    assert.match(version, /^\d+\.\d+\.\d+$/);
    assert.deepEqual(await app.invoke('shell:app.version'), { ok: true, value: version });
  });
});

test('a missing asset answers 404 and the page cannot navigate away', async () => {
  await withApp({}, async (app) => {
    const status = await app.asyncScript(
      `const done = arguments[0];
       fetch('/assets/nope.js').then((r) => done(r.status), (e) => done(String(e)));`,
    );
    assert.equal(status, 404);
    const index = await app.asyncScript(
      `const done = arguments[0]; fetch('/index.html').then((r) => done(r.status));`,
    );
    assert.equal(index, 200);
    await app.script('location.href = "file:///etc/passwd"');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.script('return location.href'), 'nibrel://localhost/index.html');
  });
});

test('local storage survives a restart', async () => {
  const desktop = await Desktop.start();
  try {
    let app = await App.launch(desktop);
    await app.script('localStorage.setItem("nibrel.probe", "kept")');
    await app.script('setTimeout(() => window.webkit.messageHandlers.nibrel.postMessage({ cmd: "shell:process.exit", args: { code: 0 } }), 200)');
    await app.waitFor(() => app.driver.exitCode !== null || !app.pid(), { what: 'the program to end' });
    await app.quit();
    app = await App.launch(desktop);
    assert.equal(await app.script('return localStorage.getItem("nibrel.probe")'), 'kept');
    await app.quit();
  } finally {
    await desktop.stop();
  }
});

test('no display: exit code 101 and a message on standard error', () => {
  const r = spawnSync(BINARY, [], {
    env: { PATH: process.env.PATH, HOME: '/tmp', XDG_DATA_HOME: '/tmp/nibrel-nodisplay' },
    encoding: 'utf8',
    timeout: 20000,
  });
  assert.equal(r.status, 101);
  assert.match(r.stderr, /display/);
});

test('local files reach the page with ranges answered exactly', async () => {
  const bytes = Buffer.alloc(9 * 1024 * 1024 + 10);
  for (let i = 0; i < bytes.length; i++) bytes[i] = i % 251;
  await withApp({ files: { 'media/clip.bin': bytes, 'media/名字 带空格.txt': 'hello' } }, async (app, desktop) => {
    const get = (path, range) =>
      app.asyncScript(
        `const [path, range, done] = arguments;
         const url = 'nibrel-file://localhost' + path.split('/').map(encodeURIComponent).join('/');
         fetch(url, range ? { headers: { Range: range } } : {})
           .then(async (r) => {
             const b = new Uint8Array(await r.arrayBuffer());
             done({ status: r.status, range: r.headers.get('content-range'), length: b.length, first: b[0], last: b[b.length - 1] });
           }, (e) => done({ error: String(e) }));`,
        path,
        range,
      );
    const clip = desktop.path('media/clip.bin');
    assert.deepEqual(await get(clip, 'bytes=2-5'), { status: 206, range: `bytes 2-5/${bytes.length}`, length: 4, first: 2, last: 5 });
    const open = await get(clip, 'bytes=100-');
    assert.equal(open.status, 206);
    assert.equal(open.length, 8 * 1024 * 1024);
    assert.equal(open.first, 100 % 251);
    const tail = await get(clip, 'bytes=-3');
    assert.deepEqual([tail.length, tail.last], [3, (bytes.length - 1) % 251]);
    // Failures reach the page as answers it may read, not as failed loads:
    // a range past the end, a missing file, a folder.
    const failures = [
      [clip, `bytes=${bytes.length}-`, 416],
      [desktop.path('media/none.mp4'), null, 404],
      [desktop.path('media'), null, 404],
    ];
    for (const [path, range, status] of failures) {
      const r = await get(path, range);
      assert.deepEqual([r.status, r.length, r.error], [status, 0, undefined], `${path} ${range}: ${JSON.stringify(r)}`);
    }
    const whole = await get(desktop.path('media/名字 带空格.txt'));
    assert.deepEqual([whole.status, whole.length], [200, 5]);
    // A closed range of 30 GB on a sparse file comes as one piece; the
    // program neither holds the range nor dies of it.
    const huge = desktop.path('media/huge.bin');
    closeSync(openSync(huge, 'w'));
    truncateSync(huge, 30e9);
    const piece = await get(huge, 'bytes=0-29999999999');
    assert.deepEqual(piece, { status: 206, range: 'bytes 0-8388607/30000000000', length: 8 * 1024 * 1024, first: 0, last: 0 });
    const malformed = await get(clip, 'bytes=1e3-');
    assert.ok(malformed.status === 416 || malformed.error, JSON.stringify(malformed));
    assert.equal((await get(clip, 'bytes=2-5')).status, 206);
  });
});
