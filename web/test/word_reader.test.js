// The Word import's Markdown: tables, struck-through runs and escaping as
// tables of HTML (as mammoth writes it) to Markdown; an export read back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import TurndownService from 'turndown';
import * as gfm from 'turndown-plugin-gfm';
import { docxBase64ToMarkdown, importTurndown } from '../src/export/word_reader.js';
import { markdownToDocx } from '../src/export/word_writer.js';
import { tidyMarkdown } from '../src/export/word_model.js';
import { docxSizeProblem } from '../src/export/import_model.js';
import JSZip from 'jszip';

const service = importTurndown(TurndownService, gfm);
const md = (html) => tidyMarkdown(service.turndown(html));

test('tables: header padded to the widest row, cells on one line, empty cells', () => {
  for (const [html, want] of [
    ['<table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>1</td><td>2</td></tr></table>', '| a | b | c |\n| --- | --- | --- |\n| 1 | 2 |\n'],
    // A merged title row over three-cell rows.
    ['<table><tr><td colspan="3">Title</td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>', '| Title |   |   |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n'],
    ['<table><tbody><tr><th><p>a|b</p><p>c</p></th><td></td></tr><tr></tr><tr><td>x</td><td>y</td></tr></tbody></table>', '| a\\|b c |   |\n| --- | --- |\n| x | y |\n'],
    ['<table><tr><td>out<table><tr><td>in</td></tr></table></td></tr></table>', '| out \\| in \\| \\| --- \\| |\n| --- |\n'],
    ['<table></table>', '\n'],
  ])
    assert.equal(md(html), want, html);
});

test('struck-through runs, and text that would read as markup stays text', () => {
  for (const [html, want] of [
    ['<p>a <s>gone</s> b</p>', 'a ~~gone~~ b\n'],
    ['<p>a<s> gone </s>b</p>', 'a ~~gone~~ b\n'],
    ['<p>a<s> </s>b</p>', 'a b\n'],
    ['<p>H~2~O and $x$ and ==x== and a = b</p>', 'H\\~2\\~O and \\$x\\$ and \\=\\=x\\=\\= and a = b\n'],
    ['<p><s>~x~</s></p>', '~~\\~x\\~~~\n'],
    // Turndown's own escape at a line's start is not escaped again.
    ['<p>=== a</p><p>~~~ b</p><p>\\=== c</p>', '\\=\\=\\= a\n\n\\~\\~\\~ b\n\n\\\\\\=\\=\\= c\n'],
    ['<p>a</p><p></p><p></p><p></p><p>b</p>', 'a\n\nb\n'],
  ])
    assert.equal(md(html), want, html);
});

test('notes, sub- and superscript and code blocks as mammoth writes them', () => {
  const note = (id, n) => `<sup><a href="#${id}" id="${id.replace('-', '-ref-')}">[${n}]</a></sup>`;
  const back = (id) => ` <a href="#${id.replace('-', '-ref-')}">↑</a>`;
  for (const [html, want] of [
    [
      `<p>a${note('footnote-2', 1)} b${note('endnote-2', 2)}</p><ol><li id="footnote-2"><p>one${back('footnote-2')}</p></li><li id="endnote-2"><p>two</p><p>more *x*${back('endnote-2')}</p></li></ol>`,
      'a[^1] b[^2]\n\n[^1]: one\n\n[^2]: two\n\n    more \\*x\\*\n',
    ],
    // An ordinary list and an ordinary superscript link stay what they are.
    ['<ol><li>x</li></ol><p>y<sup><a href="#top">1</a></sup></p>', '1.  x\n\ny[1](#top)\n'],
    ['<p>H<sub>2</sub>O x<sup>2</sup> a<sup>b c</sup> d<sub>~</sub></p>', 'H~2~O x^2^ ab c d\\~\n'],
    ['<pre>SELECT * FROM t<br />    WHERE a_b = 1;\n \n```\nx</pre>', '````\nSELECT * FROM t\n    WHERE a_b = 1;\n\n```\nx\n````\n'],
  ])
    assert.equal(md(html), want, html);
});

test('an export read back keeps headings, strike, tables, lists and pictures', async () => {
  const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGM4ISeHFTEMLQkAkL9BAbKfPiIAAAAASUVORK5CYII=', 'base64');
  const loadImage = async () => ({ bytes: PNG, mime: 'image/png', width: 8, height: 8 });
  const b64 = await markdownToDocx('# Title\n\n## Sub\n\nkeep ~~x~~ and H~2~O\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- one\n- two\n\n![p](p.png)\n', '/d', loadImage);
  const { markdown, images } = await docxBase64ToMarkdown(b64, 'My_Doc-');
  assert.deepEqual(images.map((i) => [i.name, Buffer.from(i.b64, 'base64').equals(PNG)]), [['media/My_Doc-image1.png', true]]);
  assert.equal(
    markdown,
    '# Title\n\n## Sub\n\nkeep ~~x~~ and H\\~2\\~O\n\n| **a** | **b** |\n| --- | --- |\n| 1 | 2 |\n\n-   one\n-   two\n\n![p](media/My_Doc-image1.png)\n',
  );
});

// ---- hostile and broken files

const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGM4ISeHFTEMLQkAkL9BAbKfPiIAAAAASUVORK5CYII=', 'base64');
const withPicture = () =>
  markdownToDocx('text\n\n![p](p.png)\n', '/d', async () => ({ bytes: PIXEL, mime: 'image/png', width: 8, height: 8 }));

// The export's members changed by `edit(zip)`, deflated again.
async function edited(edit) {
  const zip = await JSZip.loadAsync(Buffer.from(await withPicture(), 'base64'));
  await edit(zip);
  return (await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' })).toString('base64');
}

// A file whose central directory declares `size` inflated bytes for `member`.
async function declaring(member, size) {
  const bytes = Buffer.from(await withPicture(), 'base64');
  let at = bytes.readUInt32LE(bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06])) + 16);
  while (bytes.readUInt32LE(at) === 0x02014b50) {
    const nameLength = bytes.readUInt16LE(at + 28);
    if (bytes.toString('utf8', at + 46, at + 46 + nameLength) === member) bytes.writeUInt32LE(size, at + 24);
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return bytes.toString('base64');
}

test('a file that declares more than a document needs is refused before it is inflated, naming the member', async () => {
  for (const [b64, want] of [
    [await declaring('word/document.xml', 700 * 1024 * 1024), /word\/document\.xml 解压后超过 32 MB/],
    [await declaring('word/media/image1.png', 0xffffffff), /word\/media\/image1\.png 解压后超过 32 MB/],
  ])
    await assert.rejects(docxBase64ToMarkdown(b64), want);
  // Several members under the member limit, together over the total.
  const members = Array.from({ length: 5 }, (_, k) => ({ name: `m${k}`, size: 30 * 1024 * 1024 }));
  assert.match(docxSizeProblem(members), /文件解压后超过 128 MB/);
  assert.equal(docxSizeProblem(members.slice(0, 4)), null);
});

test('a picture that cannot be read is neither written nor counted but named; a broken file gives a short reason', async () => {
  const missing = await edited((zip) => zip.remove('word/media/image1.png'));
  const { markdown, images, missing: left } = await docxBase64ToMarkdown(missing, 'd-');
  assert.deepEqual(images, []);
  assert.deepEqual(left, ['p']);
  assert.doesNotMatch(markdown, /media\//);
  assert.match(markdown, /text/);

  const elsewhere = await edited(async (zip) => {
    const rels = await zip.file('word/_rels/document.xml.rels').async('string');
    zip.file('word/_rels/document.xml.rels', rels.replace(/Target="media\/image1\.png"/, 'Target="media/none.png"'));
  });
  assert.deepEqual((await docxBase64ToMarkdown(elsewhere)).images, []);

  for (const [b64, want] of [
    [Buffer.from('PK\x03\x04 not a Word file').toString('base64'), /^文件已损坏，或不是 Word 文档（\.docx）$/],
    [await edited((zip) => zip.remove('word/document.xml')), /^文件里没有 Word 文档的正文/],
  ])
    await assert.rejects(docxBase64ToMarkdown(b64), { message: want });

  for (const [xml, want] of [
    [(s) => s.replace('text', 'te&j;xt'), /^文档的 XML 含未知实体 &j;$/],
    [(s) => s.replace('</w:body>', ''), /^文档的 XML 无法解析/],
  ]) {
    const broken = await edited(async (zip) => zip.file('word/document.xml', xml(await zip.file('word/document.xml').async('string'))));
    await assert.rejects(docxBase64ToMarkdown(broken), (e) => {
      assert.match(e.message, want);
      assert.doesNotMatch(e.message, /xmldom|@#\[line/);
      return true;
    });
  }
});
