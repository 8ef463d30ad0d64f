// Imports in the real window: TextBundle folders and TextPack files from the
// command line's road ("open-file"), from the menu and its dialogs; the
// TextPacks are made by the outside `zip` and by Python's zipfile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, withApp } from './harness.mjs';
import { answerDialogs, docText, menu, openFiles, tabs, waitText } from './page_helpers.mjs';

// The status line is emptied first, so that a wait sees only the new text.
const fresh = { freshStatus: true };
const openFile = (app, path) => openFiles(app, [path], fresh);

const run = (cmd, args, cwd) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8', cwd });
  assert.equal(r.status, 0, `${cmd}: ${r.stderr}`);
  return r.stdout;
};

const STORED_ZIP = `
import sys, zipfile
out, *pairs = sys.argv[1:]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
    for i in range(0, len(pairs), 2): z.writestr(pairs[i], pairs[i + 1])
`;

test('TextBundles and TextPacks open from the open-file road and from the menu', async () => {
  await withApp(
    {
      files: {
        'B.textbundle/text.markdown': '# 包内文字\n\n![p](assets/p.png)\n',
        'B.textbundle/text.md': 'not this one',
        'B.textbundle/assets/p.png': 'png',
        'Case.textbundle/TEXT.MD': 'upper case wins\n',
        'Case.textbundle/text.txt': 'not this one',
        'Empty.textbundle/info.json': '{}',
        'Empty.textbundle/assets/x.png': 'x',
        'src/Notes.textbundle/text.markdown': '# 打包的笔记\n',
        'src/Notes.textbundle/assets/a.png': 'a',
        'src/Big.textbundle/text.md': 'compressible '.repeat(1000),
        'not a zip.textpack': 'plain text',
      },
    },
    async (app, desktop) => {
      // A bundle folder: the first text.* in the listing's order opens.
      await openFile(app, desktop.path('B.textbundle'));
      await app.waitFor(async () => (await docText(app)) === '# 包内文字\n\n![p](assets/p.png)\n', { what: 'the bundle text' });
      assert.equal(await app.text('#filepath'), desktop.path('B.textbundle/text.markdown'));
      await openFile(app, desktop.path('Case.textbundle'));
      await app.waitFor(async () => (await docText(app)) === 'upper case wins\n', { what: 'TEXT.MD' });
      await openFile(app, desktop.path('Empty.textbundle'));
      await waitText(app, '#perf', '不是有效的 TextBundle（缺 text.*）');
      await openFile(app, desktop.path('Missing.textbundle'));
      await waitText(app, '#perf', /^读取失败：/, 'the listing failure');

      // A TextPack made by zip (stored), twice: the second unpacks into "(2)".
      run('zip', ['-0', '-r', '-q', desktop.path('Notes.textpack'), 'Notes.textbundle'], desktop.path('src'));
      for (const folder of ['Notes.textbundle', 'Notes (2).textbundle']) {
        await openFile(app, desktop.path('Notes.textpack'));
        await app.waitFor(async () => (await app.text('#filepath')) === desktop.path(`${folder}/text.markdown`), {
          what: `opened from ${folder}`,
        });
        assert.equal(await docText(app), '# 打包的笔记\n');
        assert.equal(readFileSync(desktop.path(`${folder}/assets/a.png`), 'utf8'), 'a');
      }

      // A member that would leave the folder is skipped; the rest unpacks.
      run('python3', ['-c', STORED_ZIP, desktop.path('Evil.textpack'),
        'Evil.textbundle/text.md', '# evil\n', 'Evil.textbundle/../../escaped.txt', 'out', 'Evil.textbundle/assets/ok.png', 'ok']);
      await openFile(app, desktop.path('Evil.textpack'));
      await app.waitFor(async () => (await docText(app)) === '# evil\n', { what: 'the pack with a traversal member' });
      assert.ok(!existsSync(desktop.path('escaped.txt')) && !existsSync(desktop.path('../escaped.txt')));
      assert.equal(readFileSync(desktop.path('Evil.textbundle/assets/ok.png'), 'utf8'), 'ok');

      // Failures: not an archive; a compressed archive (the reader stores only).
      await openFile(app, desktop.path('not a zip.textpack'));
      await waitText(app, '#perf', /^打开失败：/, 'the archive error');
      run('zip', ['-r', '-q', desktop.path('Deflated.textpack'), 'Big.textbundle'], desktop.path('src'));
      await openFile(app, desktop.path('Deflated.textpack'));
      await waitText(app, '#perf', /^打开失败：不支持的压缩方式/, 'the compressed archive');

      // The menu's dialogs: a pack file, a bundle folder, and a cancel.
      const before = (await tabs(app)).length;
      await answerDialogs(app, { open: [desktop.path('Notes.textpack')] });
      await menu(app, 'import_textpack', fresh);
      await app.waitFor(async () => (await app.text('#filepath')) === desktop.path('Notes (3).textbundle/text.markdown'), {
        what: 'the pack from the menu',
      });
      await answerDialogs(app, { open: [desktop.path('B.textbundle')] });
      await menu(app, 'import_textbundle', fresh);
      await app.waitFor(async () => (await app.text('#filepath')) === desktop.path('B.textbundle/text.markdown'), {
        what: 'the bundle from the menu',
      });
      await answerDialogs(app, { open: [null] });
      await menu(app, 'import_textbundle', fresh);
      assert.equal((await tabs(app)).length, before + 1);
    },
  );
});

// Copies of a .docx in a folder: nopic.docx without its pictures, entity.docx
// with an undeclared entity in its text, bomb.docx whose document part
// declares 700 MB in the central directory.
const DOCX_VARIANTS = `
import os, struct, sys, zipfile
src, out = sys.argv[1:]
os.makedirs(out, exist_ok=True)
members = {}
with zipfile.ZipFile(src) as z:
    for n in z.namelist(): members[n] = z.read(n)
def write(name, parts):
    with zipfile.ZipFile(os.path.join(out, name), 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items(): z.writestr(n, data)
write('nopic.docx', {n: d for n, d in members.items() if not n.startswith('word/media/')})
write('entity.docx', {**members, 'word/document.xml': members['word/document.xml'].replace('标题'.encode(), '标&j;题'.encode(), 1)})
write('bomb.docx', members)
path = os.path.join(out, 'bomb.docx')
data = bytearray(open(path, 'rb').read())
at = data.find(b'PK\\x01\\x02')
while at >= 0:
    size = struct.unpack_from('<H', data, at + 28)[0]
    if data[at + 46:at + 46 + size] == b'word/document.xml': struct.pack_into('<I', data, at + 24, 700 * 1024 * 1024)
    at = data.find(b'PK\\x01\\x02', at + 46)
open(path, 'wb').write(data)
`;

const PNG8 = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGM4ISeHFTEMLQkAkL9BAbKfPiIAAAAASUVORK5CYII=', 'base64');
const PNG1 = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');

test('Word: export, import of the export, two imports with pictures into one folder, an open target reloads', async () => {
  await withApp(
    {
      files: {
        'doc.md': '# 标题\n\n## 小节\n\n保留 ~~删除~~ 与 H~2~O\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n![示意图 p](pic.png) ![k](secret.txt)\n',
        'pic.png': PNG8,
        'secret.txt': 'TOP-SECRET',
        'other/doc.md': '# 另一个\n\n![p](pic.png)\n',
        'other/pic.png': PNG1,
      },
    },
    async (app, desktop) => {
      const exportTo = async (md, out) => {
        await openFile(app, desktop.path(md));
        await app.waitFor(async () => (await app.text('#filepath')) === desktop.path(md), { what: `${md} open` });
        await answerDialogs(app, { save: [desktop.path(out)] });
        await menu(app, 'export_docx', fresh);
        await waitText(app, '#perf', '已导出 Word ✓');
      };
      await exportTo('doc.md', 'out/doc.docx');
      await exportTo('other/doc.md', 'other/doc.docx');
      const json = JSON.parse(run('pandoc', ['-f', 'docx', '-t', 'json', desktop.path('out/doc.docx')]));
      assert.deepEqual(json.blocks.filter((b) => b.t === 'Header').map((h) => h.c[0]), [1, 2]);
      const parts = run('unzip', ['-l', desktop.path('out/doc.docx')]);
      assert.equal((parts.match(/word\/media\//g) ?? []).length, 1, 'the PNG only, not the text file');
      // The picture's alt text is its description, as pandoc reads it.
      const alts = [];
      const walk = (x) => {
        if (Array.isArray(x)) x.forEach(walk);
        else if (x && typeof x === 'object') {
          if (x.t === 'Image') alts.push(x.c[1].map((i) => (i.t === 'Str' ? i.c : ' ')).join(''));
          Object.values(x).forEach(walk);
        }
      };
      walk(json.blocks);
      assert.deepEqual(alts, ['示意图 p']);

      const importInto = async (docx, md, status) => {
        await answerDialogs(app, { open: [desktop.path(docx)], save: [desktop.path(md)] });
        await menu(app, 'import_docx', fresh);
        await waitText(app, '#perf', status);
        await app.waitFor(async () => (await app.text('#filepath')) === desktop.path(md), { what: `${md} open` });
        return readFileSync(desktop.path(md), 'utf8');
      };
      const one = await importInto('out/doc.docx', 'imp/q1.md', '已导入 ✓（含 1 张图片，在 media/ 下）');
      for (const part of ['# 标题', '## 小节', '~~删除~~', 'H\\~2\\~O', '| **a** | **b** |', '| 1 | 2 |', '![示意图 p](media/doc-image1.png)'])
        assert.ok(one.includes(part), `${part} in ${one}`);
      assert.ok(readFileSync(desktop.path('imp/media/doc-image1.png')).equals(PNG8));

      // Another "doc.docx" with another picture into the same folder: both pictures stay.
      const two = await importInto('other/doc.docx', 'imp/q2.md', '已导入 ✓（含 1 张图片，在 media/ 下）');
      assert.ok(two.includes('![p](media/doc-image1-2.png)'), two);
      assert.ok(readFileSync(desktop.path('imp/media/doc-image1.png')).equals(PNG8));
      assert.ok(readFileSync(desktop.path('imp/media/doc-image1-2.png')).equals(PNG1));

      // The same picture again takes its existing file; a target open in a tab shows the new text.
      await openFile(app, desktop.path('imp/q1.md'));
      await app.waitFor(async () => (await docText(app)).includes('# 标题'), { what: 'q1 open' });
      await importInto('other/doc.docx', 'imp/q1.md', '已导入 ✓（含 1 张图片，在 media/ 下）');
      await app.waitFor(async () => (await docText(app)).includes('# 另一个'), { what: 'the open tab reloaded' });
      assert.ok(!existsSync(desktop.path('imp/media/doc-image1-3.png')));
      assert.equal((await tabs(app)).filter((t) => t.name === 'q1.md').length, 1);

      // Cancelled dialogs end the import without a word; a broken file is reported.
      await answerDialogs(app, { open: [null] });
      await menu(app, 'import_docx', fresh);
      await answerDialogs(app, { open: [desktop.path('secret.txt')], save: [desktop.path('imp/bad.md')] });
      await menu(app, 'import_docx', fresh);
      await waitText(app, '#perf', '导入失败：文件已损坏，或不是 Word 文档（.docx）');
      assert.ok(!existsSync(desktop.path('imp/bad.md')));

      // Broken and hostile copies of the export: a picture member gone (no
      // picture written or counted, but named), an unknown entity (a short
      // reason), a member declaring 700 MB (refused before it is inflated).
      run('python3', ['-c', DOCX_VARIANTS, desktop.path('out/doc.docx'), desktop.path('bad')]);
      const broken = async (docx, md, status) => {
        await answerDialogs(app, { open: [desktop.path(docx)], save: [desktop.path(md)] });
        await menu(app, 'import_docx', fresh);
        await waitText(app, '#perf', status);
      };
      await broken('bad/nopic.docx', 'bad/nopic.md', '已导入 ✓（1 张图片不在文件内，未导入：示意图 p）');
      assert.ok(!existsSync(desktop.path('bad/media')), 'no picture file');
      assert.match(readFileSync(desktop.path('bad/nopic.md'), 'utf8'), /# 标题/);
      await broken('bad/entity.docx', 'bad/entity.md', '导入失败：文档的 XML 含未知实体 &j;');
      await broken('bad/bomb.docx', 'bad/bomb.md', '导入失败：文件内的 word/document.xml 解压后超过 32 MB，不像是文档');
      assert.ok(!existsSync(desktop.path('bad/entity.md')) && !existsSync(desktop.path('bad/bomb.md')));
    },
  );
});
