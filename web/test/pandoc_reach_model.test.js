// What an EPUB or RTF export lets pandoc read: the references found in a
// text, the text written again with the confirmed ones as real paths and the
// others taken out, and the rule of what a reference may read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mayRead, pandocDoneStatus, pandocPath, pandocReferences, rewriteReferences } from '../src/export/pandoc_reach_model.js';

// A file is confirmed when the path pandoc would read ends in .png or .css
// (its real path is the same under /real/), missing when it ends in
// "gone", of another type otherwise.
const confirm = (ref) => (/\.(png|css)$/.test(ref.path) ? `/real/${ref.path}` : ref.path.endsWith('gone') ? null : false);
const rewrite = (text) => rewriteReferences(text, pandocReferences(text), confirm);

test('each way a text names a file for pandoc: confirmed ones become real paths, the others are taken out and named', () => {
  const rows = [
    // Markdown images, with a title, nested brackets in the alt, inside a link.
    ['![map](../.ssh/id_rsa) ![ok](pic.png "t")', 'map ![ok](</real/pic.png> "t")', ['../.ssh/id_rsa']],
    // A file that is not there is taken out too, without a word: it cannot be read, whatever pandoc reads for it.
    ['![a](gone) <img src="gone">', 'a <img >', []],
    ['![a [b] c](../k) [![in](../k)](pic.png)', 'a [b] c [in](pic.png)', ['../k']],
    // A link reads nothing and stays; remote and data addresses stay.
    ['[key](../k) ![w](https://x.invalid/k) ![d](data:image/png;base64,AA)', '[key](../k) ![w](https://x.invalid/k) ![d](data:image/png;base64,AA)', []],
    // pandoc cuts at "?" and "#" and decodes percent escapes: the path it reads is the one checked.
    ['![q](../k?x.png) ![f](../k#.png) ![p](%2E%2E/k) ![s](my%20pic.png)', 'q f p ![s](</real/my%20pic.png>)', ['../k?x.png', '../k#.png', '%2E%2E/k']],
    // Escapes and entities are undone before the check; a file address is its path.
    ['![e](&#46;&#46;/k) ![b](\\.\\./k) ![u](file:///home/u/k) ![v](file:///home/u/v.png)', 'e b u ![v](</real//home/u/v.png>)', ['../k', 'file:///home/u/k']],
    // Angle brackets, a destination on the next line.
    ['![a](<../my key>) ![b](\n  pic.png)', 'a ![b](\n  </real/pic.png>)', ['../my key']],
    // Link definitions: their images take the target from them.
    ['![r][k]\n\n[k]:\n  ../k\n[p]: pic.png "t"', '![r][k]\n\n[k]:\n  #\n[p]: </real/pic.png> "t"', ['../k']],
    // Media tags in HTML: any case, a ">" inside a quoted value, poster, entities, no quotes.
    ['<img alt=">" src="../k"> <IMG SRC=../k2> <video poster=\'../k3\' src=pic.png>', '<img alt=">" > <IMG > <video  src="/real/pic.png">', ['../k', '../k2', '../k3']],
    ['<img src="&#x2e;&#x2e;/k" src="pic.png">', '<img  src="/real/pic.png">', ['../k']],
    // Fenced code stays as written; a fence pandoc does not take for one (a backtick in its info) does not hide.
    ['```ts\n![a](../k) { [key: string]: number }\n```\n![b](../k)', '```ts\n![a](../k) { [key: string]: number }\n```\nb', ['../k']],
    ['```a`b\n![a](../k)\n```', '```a`b\na\n```', ['../k']],
    ['~~~\n![a](../k)\n```\n~~~~\n> [k]: ../k', '~~~\n![a](../k)\n```\n~~~~\n> [k]: #', ['../k']],
    // A media tag is read in an HTML block that holds fence lines; a fence in the frontmatter hides nothing after it.
    ['<div>\n```\n<img src="../k">\n```\n</div>', '<div>\n```\n<img >\n```\n</div>', ['../k']],
    ['---\nabstract: |\n  ```\n---\n![a](../k)', '---\nabstract: |\n  ```\n---\na', ['../k']],
    // "]:" that opens no line is no definition.
    ['x = a[0]: gone', 'x = a[0]: gone', []],
  ];
  for (const [text, out, refused] of rows) assert.deepEqual(rewrite(text), { text: out, refused }, text);
});

test('the frontmatter: the cover and the style sheets in each form, images in its texts, an unknown form taken out', () => {
  const text = [
    '---',
    'title: "T ![](../k)"',
    'cover-image: ../k',
    'epub-cover-image: "pic.png"',
    'css:',
    '  - ok.css',
    '  - ../k',
    'stylesheet: [a.css, ../k2]',
    "'css': |",
    '  ../k3',
    'lang: zh',
    '...',
    'body ![x](pic.png)',
  ].join('\n');
  const { text: out, refused } = rewrite(text);
  assert.equal(
    out,
    [
      '---',
      'title: "T "',
      "epub-cover-image: '\\/real\\/pic\\.png'",
      "css: ['\\/real\\/ok\\.css']",
      "stylesheet: ['\\/real\\/a\\.css']",
      'lang: zh',
      '...',
      'body ![x](</real/pic.png>)',
    ].join('\n'),
  );
  assert.deepEqual(refused, ['../k', '../k2', '|']);
  // A block in the middle of the text is no frontmatter: pandoc takes no cover from it.
  assert.equal(rewrite('text\n---\ncover-image: ../k\n---\n').text, 'text\n---\ncover-image: ../k\n---\n');
});

test('a real path written in reads back as that path, whatever its characters, and a second pass changes nothing', () => {
  const odd = ['a b.png', "it's (1) & #2 100%.png", '图 ?.png', 'x_y*z [1].css', 'back\\slash\'.png'];
  for (const name of odd) {
    const text = '---\ncss: [s.css]\ncover-image: c.png\n---\n![a](p.png) <img src="i.png">';
    const confirmName = () => `/real/${name}`;
    const once = rewriteReferences(text, pandocReferences(text), confirmName);
    assert.equal(pandocReferences(once.text).length, 4);
    for (const ref of pandocReferences(once.text)) assert.equal(ref.path, `/real/${name}`, `${name}: ${once.text}`);
    assert.equal(rewriteReferences(once.text, pandocReferences(once.text), confirmName).text, once.text);
  }
});

test('what a reference may read: its type named and real, and inside a bundle for a bundle\'s document', () => {
  const rows = [
    ['image', '/d/p.png', '/d/p.png', null, true],
    ['image', '/d/clip.mp4', '/d/clip.mp4', null, true],
    ['image', '/d/p.png', '/home/u/.ssh/id_rsa', null, false],
    ['image', '/d/id_rsa', '/d/id_rsa', null, false],
    ['cover', '/d/c.jpg', '/d/c.jpg', null, true],
    ['cover', '/d/clip.mp4', '/d/clip.mp4', null, false],
    ['style', '/d/s.css', '/d/s.css', null, true],
    ['style', '/d/s.css', '/d/s.txt', null, false],
    ['style', '/d/p.png', '/d/p.png', null, false],
    ['image', '/b.textbundle/assets/p.png', '/b.textbundle/assets/p.png', '/b.textbundle', true],
    ['image', '/b.textbundle/p.png', '/elsewhere/p.png', '/b.textbundle', false],
  ];
  for (const [kind, abs, real, root, want] of rows) assert.equal(mayRead(kind, abs, real, root), want, `${kind} ${abs} ${real}`);
  assert.equal(pandocPath('https://x/y'), null);
  assert.equal(pandocDoneStatus('EPUB', []), '已导出 EPUB ✓');
  assert.equal(pandocDoneStatus('EPUB', ['../k', '/etc/passwd']), '已导出 EPUB（未嵌入 2 个引用：../k、/etc/passwd）✓');
});
