// The naming rules of the imports, as tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bundleCandidate,
  bundleFolderFor,
  bundleTextEntry,
  docxBaseName,
  docxImagePrefix,
  imageCandidate,
  importedStatus,
} from '../src/export/import_model.js';

test('the folder a TextPack unpacks into, and the later candidates', () => {
  for (const [pack, folder] of [
    ['/p/Notes.textpack', '/p/Notes.textbundle'],
    ['/p/Notes.TEXTPACK', '/p/Notes.textbundle'],
    ['/p/.textpack', '/p/bundle.textbundle'],
    ['/p/a.b.textpack', '/p/a.b.textbundle'],
    ['/p/plain', '/p/plain.textbundle'],
  ])
    assert.equal(bundleFolderFor(pack), folder, pack);
  assert.deepEqual(
    [1, 2, 3].map((k) => bundleCandidate('/p/Notes.textbundle', k)),
    ['/p/Notes.textbundle', '/p/Notes (2).textbundle', '/p/Notes (3).textbundle'],
  );
});

test('the text file a bundle opens', () => {
  const f = (name, is_dir = false) => ({ name, path: `/b/${name}`, is_dir });
  for (const [entries, want] of [
    [[f('assets', true), f('text.markdown'), f('text.md')], 'text.markdown'],
    [[f('TEXT.MD'), f('text.txt')], 'TEXT.MD'],
    [[f('text.md', true), f('text.mdown')], 'text.mdown'],
    [[f('info.json'), f('assets', true)], null],
    [[f('mytext.md'), f('text.md.bak')], null],
    [null, null],
  ])
    assert.equal(bundleTextEntry(entries)?.name ?? null, want, JSON.stringify(entries));
});

test('the Word import: base name, picture prefix, free picture names', () => {
  for (const [path, base, prefix] of [
    ['/in/Q1  report final.docx', 'Q1  report final', 'Q1_report_final-'],
    ['/in/My Report.DOCX', 'My Report', 'My_Report-'],
    ['/in/a:*b.docx', 'a:*b', 'a_b-'],
    ['/in/.docx', '导入文档', '导入文档-'],
    ['/in/x.docx.docx', 'x.docx', 'x.docx-'],
  ]) {
    assert.equal(docxBaseName(path), base, path);
    assert.equal(docxImagePrefix(base), prefix, path);
  }
  for (const [name, k, want] of [
    ['media/a-image1.png', 1, 'media/a-image1.png'],
    ['media/a-image1.png', 2, 'media/a-image1-2.png'],
    ['media/x.y/noext', 3, 'media/x.y/noext-3'],
  ])
    assert.equal(imageCandidate(name, k), want);
});

test('the status after a Word import names the pictures it left out', () => {
  for (const [count, missing, want] of [
    [0, [], '已导入 ✓'],
    [2, [], '已导入 ✓（含 2 张图片，在 media/ 下）'],
    [0, ['http://example.com/a.png'], '已导入 ✓（1 张图片不在文件内，未导入：http://example.com/a.png）'],
    [1, ['a.png', '', '图'], '已导入 ✓（含 1 张图片，在 media/ 下；3 张图片不在文件内，未导入：a.png、图）'],
    [0, [''], '已导入 ✓（1 张图片不在文件内，未导入）'],
  ])
    assert.equal(importedStatus(count, missing), want);
});
