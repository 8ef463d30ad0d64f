// The Word import's Markdown: tables, struck-through runs and escaping as
// tables of HTML (as mammoth writes it) to Markdown; an export read back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import TurndownService from 'turndown';
import * as gfm from 'turndown-plugin-gfm';
import { docxBase64ToMarkdown, importTurndown } from '../src/export/word_reader.js';
import { markdownToDocx } from '../src/export/word_writer.js';
import { tidyMarkdown } from '../src/export/word_model.js';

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
    ['<p>a</p><p></p><p></p><p></p><p>b</p>', 'a\n\nb\n'],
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
    '# Title\n\n## Sub\n\nkeep ~~x~~ and H\\~2\\~O\n\n| **a** | **b** |\n| --- | --- |\n| 1 | 2 |\n\n-   one\n-   two\n\n![](media/My_Doc-image1.png)\n',
  );
});
