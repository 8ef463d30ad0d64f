// The document services through the page's real command channel: answers
// arrive as the page decodes them, records with their keys in order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp, readFileSync, join } from './harness.mjs';

test('files, folders, search, wiki links, versions and recovery answer through the channel', async () => {
  await withApp(
    { files: { 'notes/a.md': '# 标题\nhello world\n', 'notes/B.markdown': 'x\n', 'notes/sub/c.md': 'Hello again\n', 'notes/.hidden/d.md': 'hello\n' } },
    async (app, desktop) => {
      const dir = desktop.path('notes');
      const call = async (name, args) => {
        const r = await app.invoke(name, args);
        assert.ok(r.ok, `${name}: ${r.error}`);
        return r.value;
      };
      // The answer's own text, which keeps the records' key order.
      const raw = (name, args) =>
        app.asyncScript(
          `const [name, args, done] = arguments;
           window.webkit.messageHandlers.nibrel.postMessage({ cmd: name, args }).then((r) => done(r.json));`,
          name,
          args,
        );
      assert.equal(
        await raw('list_dir', { path: dir }),
        JSON.stringify([
          { name: 'sub', path: `${dir}/sub`, is_dir: true },
          { name: 'a.md', path: `${dir}/a.md`, is_dir: false },
          { name: 'B.markdown', path: `${dir}/B.markdown`, is_dir: false },
        ]),
      );
      assert.deepEqual(await call('search_in_dir', { root: dir, query: ' HELLO ', limit: 0 }), [
        { path: `${dir}/a.md`, name: 'a.md', line: 2, text: 'hello world' },
        { path: `${dir}/sub/c.md`, name: 'c.md', line: 1, text: 'Hello again' },
      ]);
      assert.equal(await call('resolve_wiki', { dir: null, root: dir, target: 'c' }), `${dir}/sub/c.md`);
      assert.equal(await call('resolve_wiki', { root: dir, target: 'nothing' }), null);

      const file = `${dir}/a.md`;
      await call('write_text_file', { path: file, content: '新的内容\n' });
      assert.equal(readFileSync(file, 'utf8'), '新的内容\n');
      assert.equal(await call('read_text_file', { path: file }), '新的内容\n');
      assert.deepEqual(await call('paths_exist', { paths: [file, `${dir}/none.md`] }), [true, false]);
      assert.equal(typeof (await call('file_mtime', { path: file })), 'number');
      const missing = await app.invoke('read_text_file', { path: `${dir}/none.md` });
      assert.deepEqual(missing, { ok: false, error: 'No such file or directory (os error 2)' });

      await call('snapshot_version', { path: file });
      await call('snapshot_content', { path: file, content: 'second' });
      const versions = JSON.parse(await raw('list_versions', { path: file }));
      assert.equal(versions.length, 2);
      assert.match(await raw('list_versions', { path: file }), /^\[\{"id":"\d+\.md","ts":\d+,"size":6\},/);
      assert.equal(await call('read_version', { path: file, id: versions[0].id }), 'second');
      assert.deepEqual(await app.invoke('read_version', { path: file, id: '../x.md' }), { ok: false, error: '非法版本标识' });

      await call('write_recovery', { content: '未保存的字', savedAt: '12:00' });
      assert.equal(await raw('read_recovery', {}), '{"path":null,"content":"未保存的字","saved_at":"12:00"}');
      assert.equal(
        readFileSync(join(desktop.dataDir, 'recovery.json'), 'utf8'),
        '{"path":null,"content":"未保存的字","saved_at":"12:00"}',
      );
      await call('clear_recovery', {});
      assert.equal(await call('read_recovery', {}), null);

      const bad = await app.invoke('write_binary_file', { path: `${dir}/x.bin`, dataBase64: 'abc' });
      assert.deepEqual(bad, { ok: false, error: 'Invalid padding' });
    },
  );
});
