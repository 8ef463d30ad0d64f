// TextPack packing and unpacking, pandoc and the upload command answer the
// page through the real command channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { withApp, readFileSync, existsSync, join } from './harness.mjs';

test('a TextPack is packed and unpacked through the channel', async () => {
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 3]);
  await withApp({ files: { 'img/图.png': png } }, async (app, desktop) => {
    const pack = desktop.path('exports/笔记.textpack');
    let r = await app.invoke('write_textpack', {
      outPath: pack,
      files: [['笔记.textbundle/assets/图.png', desktop.path('img/图.png')]],
      texts: [
        ['笔记.textbundle/text.markdown', '# 你好\n\n![](assets/图.png)\n'],
        ['笔记.textbundle/info.json', '{"version":2}'],
      ],
    });
    assert.deepEqual(r, { ok: true, value: null });
    const t = spawnSync('unzip', ['-t', pack], { encoding: 'utf8' });
    assert.equal(t.status, 0, t.stdout + t.stderr);

    const dest = desktop.path('笔记.textbundle');
    r = await app.invoke('unzip_textpack', { srcPath: pack, destDir: dest });
    assert.deepEqual(r, { ok: true, value: null });
    assert.equal(readFileSync(join(dest, 'text.markdown'), 'utf8'), '# 你好\n\n![](assets/图.png)\n');
    assert.deepEqual(readFileSync(join(dest, 'assets', '图.png')), png);

    r = await app.invoke('write_textpack', { outPath: pack, files: [['a', desktop.path('missing.png')]], texts: [] });
    assert.deepEqual(r, { ok: false, error: `${desktop.path('missing.png')}: No such file or directory (os error 2)` });
    desktop.write({ 'broken.textpack': 'PK' });
    r = await app.invoke('unzip_textpack', { srcPath: desktop.path('broken.textpack'), destDir: desktop.path('x') });
    assert.deepEqual(r, { ok: false, error: '不是有效的 zip' });
    assert.ok(!existsSync(desktop.path('x')));
  });
});

test('pandoc and the upload command answer through the channel', async () => {
  await withApp({}, async (app, desktop) => {
    const hasPandoc = spawnSync('pandoc', ['--version']).status === 0;
    assert.deepEqual(await app.invoke('has_pandoc'), { ok: true, value: hasPandoc });
    if (hasPandoc) {
      const out = desktop.path('书.epub');
      const r = await app.invoke('pandoc_export', { content: '# 第一章\n\n正文\n', outPath: out, format: 'epub', resourceDir: '' });
      assert.deepEqual(r, { ok: true, value: null });
      assert.equal(readFileSync(out).subarray(0, 4).toString('latin1'), 'PK\x03\x04');
    }
    // The image's path is the command's last argument.
    let r = await app.invoke('upload_image', { command: 'wc -c <', ext: 'png', dataBase64: 'AAECAw==' });
    assert.deepEqual(r, { ok: true, value: '4\n' });
    r = await app.invoke('upload_image', { command: 'echo " refused " >&2; false', ext: 'png', dataBase64: '' });
    assert.deepEqual(r, { ok: false, error: 'refused' });
    r = await app.invoke('upload_image', { command: 'true', ext: 'png', dataBase64: 'A' });
    assert.deepEqual(r, { ok: false, error: 'Invalid input length: 1' });
  });
});
