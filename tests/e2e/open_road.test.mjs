// Big texts' roads: opening reads through the local-file scheme, every
// failure there shows the read command's own error text and a text too large
// for the page is refused with a clear one; the recovery record goes as a
// request body written in pieces.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, openSync, truncateSync, writeFileSync } from 'node:fs';
import { existsSync, join, readFileSync, withApp } from './harness.mjs';
import { openFiles } from './page_helpers.mjs';

test('opening: texts as written, the read errors on the scheme road', async () => {
  await withApp(
    {
      files: {
        '笔记.md': '# 标题\n内容 #1 ?x=1 %41\n',
        'odd name #?%.md': 'odd\n',
        'bad.md': Buffer.from([0x61, 0xc4, 0xe3, 0x0a]),
        'folder/x.md': 'x',
        // An emoji across the recovery write's first piece boundary (131,072 characters).
        '恢复 测试.md': '\uFEFF' + 'a'.repeat(131071) + '😀\r\n第二行\r\n',
      },
    },
    async (app, desktop) => {
      const open = async (name) => {
        await openFiles(app, [desktop.path(name)], { freshStatus: true });
        return app.waitFor(async () => (await app.text('#perf')) || false, { what: `the status after opening ${name}` });
      };
      assert.match(await open('笔记.md'), /^读盘 \d+ms$/);
      assert.equal(await app.editorText(), '# 标题\n内容 #1 ?x=1 %41\n');
      assert.match(await open('odd name #?%.md'), /^读盘/);
      assert.equal(await app.editorText(), 'odd\n');

      const big = desktop.path('big.md');
      closeSync(openSync(big, 'w'));
      truncateSync(big, 1000 * 2 ** 20 + 1);
      writeFileSync(desktop.path('empty.md'), '');
      const cases = [
        ['bad.md', '打开失败：stream did not contain valid UTF-8'],
        ['missing.md', '打开失败：No such file or directory (os error 2)'],
        ['folder', '打开失败：Is a directory (os error 21)'],
        ['big.md', '打开失败：内容过大（1001 MB），超过页面一次能接收的上限（1000 MB）'],
      ];
      for (const [name, text] of cases) assert.equal(await open(name), text, name);
      assert.match(await open('empty.md'), /^读盘/);
      assert.equal(await app.text('#filepath'), desktop.path('empty.md'));

      // The recovery record goes as a request body in pieces, in the file's own form.
      assert.match(await open('恢复 测试.md'), /^读盘/);
      await app.click('#editor .cm-content');
      app.key('ctrl+End');
      app.type('x');
      const slot = join(desktop.dataDir, 'recovery.json');
      await app.waitFor(() => existsSync(slot), { what: 'the recovery record' });
      const record = JSON.parse(readFileSync(slot, 'utf8'));
      assert.equal(record.path, desktop.path('恢复 测试.md'));
      assert.equal(record.content, '\uFEFF' + 'a'.repeat(131071) + '😀\r\n第二行\r\nx');
      assert.match(record.saved_at, /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2}$/);
    },
  );
});
