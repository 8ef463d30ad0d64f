// Pasted and dropped media (kinds, safe names, free names, upload answers,
// Base64) and the TextBundle's assets, rewritten references and info.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bytesToBase64,
  droppedMediumMarkup,
  imageExtFor,
  nextFreeName,
  safeAssetName,
  sortDrop,
  uploadAddress,
} from '../src/export/media_model.js';
import {
  assignAssetNames,
  bundleCandidates,
  bundleFolderOf,
  bundleInfoJson,
  mayCarry,
  pandocInput,
  refusedNote,
  rewriteAssetRefs,
  rewriteRefsInSegment,
} from '../src/export/bundle_model.js';
import { isInsideFolder } from '../src/core/paths.js';

test('dropped paths sort into documents, Word files and media by their end, any case', () => {
  const drop = sortDrop(['/a.md', '/b.docx', '/x.zip', '/c.DOCX', '/d.png', '/movie.MOV', '/p.textpack', '/q.avif', '/r.tif']);
  assert.deepEqual(drop.documents, ['/a.md', '/p.textpack']);
  assert.deepEqual(drop.words, ['/b.docx', '/c.DOCX']);
  assert.deepEqual(drop.media, ['/d.png', '/movie.MOV']);
  assert.equal(drop.any, 9);
  assert.deepEqual(sortDrop(null), { documents: [], words: [], media: [], any: 0 });
});

test('pasted image extensions by MIME type', () => {
  const rows = [
    ['image/png', 'png'],
    ['image/jpeg', 'jpg'],
    ['image/svg+xml', 'svg'],
    ['image/tiff', 'png'],
    ['', 'png'],
    ['constructor', 'png'],
  ];
  for (const [mime, ext] of rows) assert.equal(imageExtFor(mime), ext, mime);
});

test('a copy name cannot break the markup; dropped media markup', () => {
  const rows = [
    ['pic.png', 'pic.png'],
    ['a" autoplay x=".mp4', 'a_ autoplay x=_.mp4'],
    ['line\nbreak.png', 'line_break.png'],
    ['<b>|c.png', '_b__c.png'],
    ['tab\there\u007f.png', 'tab_here_.png'],
    ['图 片 (1).png', '图 片 (1).png'],
  ];
  for (const [name, want] of rows) assert.equal(safeAssetName(name), want, JSON.stringify(name));
  assert.equal(droppedMediumMarkup(safeAssetName('a" autoplay x=".mp4')), '<video controls src="assets/a_ autoplay x=_.mp4"></video>\n');
  assert.equal(droppedMediumMarkup('movie.MOV'), '<video controls src="assets/movie.MOV"></video>\n');
  assert.equal(droppedMediumMarkup('d.png'), '![](assets/d.png)\n');
});

test('the next free name: name, name-2.ext, name-3.ext; a leading dot is no extension', async () => {
  const rows = [
    ['pic.png', [], 'pic.png'],
    ['pic.png', ['pic.png'], 'pic-2.png'],
    ['pic.png', ['pic.png', 'pic-2.png'], 'pic-3.png'],
    ['archive.tar.gz', ['archive.tar.gz'], 'archive.tar-2.gz'],
    ['.hidden', ['.hidden'], '.hidden-2'],
    ['noext', ['noext'], 'noext-2'],
  ];
  for (const [name, taken, want] of rows) {
    const asked = [];
    const got = await nextFreeName(name, async (c) => (asked.push(c), taken.includes(c)));
    assert.equal(got, want, name);
    assert.equal(asked.at(-1), want);
  }
});

test('the address of an upload answer', () => {
  const rows = [
    ['https://img.example/a.png\n', 'https://img.example/a.png'],
    ['up http://one/x then https://two/y done', 'https://two/y'],
    ['  hello  ', 'hello'],
    ['HTTPS://upper/case', 'HTTPS://upper/case'],
    ['', ''],
    [' \n\t ', ''],
  ];
  for (const [answer, want] of rows) assert.equal(uploadAddress(answer), want, JSON.stringify(answer));
});

test('Base64 of bytes, in slices, with padding', () => {
  assert.equal(bytesToBase64(new Uint8Array([])), '');
  assert.equal(bytesToBase64(new Uint8Array([0xff])), '/w==');
  assert.equal(bytesToBase64(new Uint8Array([1, 2, 3, 4])), 'AQIDBA==');
  const big = new Uint8Array(100000).map((_, i) => (i * 7) & 0xff);
  assert.equal(bytesToBase64(big), Buffer.from(big).toString('base64'));
});

test('assignAssetNames: clashes get -2, -3, also without regard to case; a repeated ref keeps its name', () => {
  const named = assignAssetNames([
    { ref: 'a/pic.png', abs: '/d/a/pic.png' },
    { ref: 'b/pic.png', abs: '/d/b/pic.png' },
    { ref: 'c/pic.png', abs: '/d/c/pic.png' },
    { ref: 'd/PIC.png', abs: '/d/d/PIC.png' },
    { ref: 'a/pic.png', abs: '/d/a/pic.png' },
    { ref: 'e/', abs: '/d/e/' },
    { ref: 'w', abs: 'C:\\x\\win.png' },
  ]);
  assert.deepEqual(
    named.map((a) => a.name),
    ['pic.png', 'pic-2.png', 'pic-3.png', 'PIC-4.png', 'pic.png', 'asset', 'win.png'],
  );
});

test('bundle candidates: embeds and images once each, resolved against the folder', () => {
  const refs = [
    { target: 'pic.png', kind: 'image' },
    { target: 'report.pdf', kind: 'link' },
    { target: 'pic.png', kind: 'embed' },
    { target: '/abs/x.png', kind: 'image' },
    { target: 'note.md', kind: 'embed' },
  ];
  assert.deepEqual(bundleCandidates(refs, '/doc'), [
    { ref: 'pic.png', kind: 'image', abs: '/doc/pic.png' },
    { ref: '/abs/x.png', kind: 'image', abs: '/abs/x.png' },
    { ref: 'note.md', kind: 'embed', abs: '/doc/note.md' },
  ]);
  assert.deepEqual(bundleCandidates(refs.slice(0, 1), null), [{ ref: 'pic.png', kind: 'image', abs: 'pic.png' }]);
  // A percent-escaped target is also tried decoded, as its link names the file.
  const escaped = ['%E5%9B%BE.png', 'my%20pic.png', '100%.png'].map((target) => ({ target, kind: 'image' }));
  assert.deepEqual(bundleCandidates(escaped, '/doc'), [
    { ref: '%E5%9B%BE.png', kind: 'image', abs: '/doc/%E5%9B%BE.png', decoded: '/doc/图.png' },
    { ref: 'my%20pic.png', kind: 'image', abs: '/doc/my%20pic.png', decoded: '/doc/my pic.png' },
    { ref: '100%.png', kind: 'image', abs: '/doc/100%.png' },
  ]);
});

// [kind, the path read, the file it really is, the bundle the document is in (null: none), carried]
const CARRY_CASES = [
  ['image', '/d/pic.png', '/d/pic.png', null, true],
  ['image', '/d/clip.MP4', '/d/clip.MP4', null, true],
  ['image', '/d/song.flac', '/d/song.flac', null, true],
  ['image', '/home/u/.ssh/id_rsa', '/home/u/.ssh/id_rsa', null, false],
  ['image', '/d/report.pdf', '/d/report.pdf', null, false],
  ['image', '/d/notes.md', '/d/notes.md', null, false],
  // a picture's name on a link to a key
  ['image', '/d/pic.png', '/home/u/.ssh/id_rsa', null, false],
  ['embed', '/d/note.md', '/d/note.md', null, true],
  ['embed', '/d/t.csv', '/d/t.csv', null, true],
  ['embed', '/d/pic.webp', '/d/pic.webp', null, true],
  ['embed', '/d/main.rs', '/d/main.rs', null, true],
  ['embed', '/etc/shadow', '/etc/shadow', null, false],
  ['embed', '/d/a.sqlite', '/d/a.sqlite', null, false],
  ['embed', '/d/note.md', '/home/u/.ssh/id_rsa', null, false],
  // inside a bundle: only what lies inside it
  ['image', '/b.textbundle/assets/p.png', '/b.textbundle/assets/p.png', '/b.textbundle', true],
  ['image', '/b.textbundle/assets/p.png', '/home/u/p.png', '/b.textbundle', false],
  ['image', '/b.textbundle/assets/p.png', '/b.textbundle-x/p.png', '/b.textbundle', false],
  ['embed', '/b.textbundle/../n.md', '/n.md', '/b.textbundle', false],
];

test('a bundle carries only files that its references show, and a bundle\'s own only from inside it', () => {
  for (const [kind, abs, real, root, carried] of CARRY_CASES)
    assert.equal(mayCarry({ kind, abs }, real, root), carried, `${kind} ${abs} -> ${real} in ${root}`);
  assert.equal(bundleFolderOf('/x/Recv.TextBundle'), '/x/Recv.TextBundle');
  assert.equal(bundleFolderOf('/x/notes'), null);
  assert.equal(bundleFolderOf(null), null);
  assert.equal(refusedNote([]), '');
  assert.equal(refusedNote(['/home/u/.ssh/id_rsa', '../n.txt']), '；未打包 2 个引用：/home/u/.ssh/id_rsa、../n.txt');
});

test('a path lies inside a folder only below it', () => {
  const cases = [
    ['/b/text.md', '/b', true],
    ['/b/text.md', '/b/', true],
    ['/b/x/y', '/b', true],
    ['/b', '/b', false],
    ['/bb/text.md', '/b', false],
    ['/text.md', '/', true],
    ['/b/t', '', false],
    [null, '/b', false],
    ['/b/t', null, false],
    ['b/t', 'b', false],
  ];
  for (const [real, root, inside] of cases) assert.equal(isInsideFolder(real, root), inside, `${real} in ${root}`);
});

test('rewriteRefsInSegment', () => {
  const names = new Map([
    ['pic.png', 'pic.png'],
    ['b/pic.png', 'pic-2.png'],
    ['report.pdf', 'report.pdf'],
    ['my pic.png', 'my pic.png'],
    ['a(1).png', 'a(1).png'],
  ]);
  const rows = [
    ['![[pic.png#part]]', '![[assets/pic.png]]'],
    ['![[ pic.png | 40 ]]', '![[ pic.png | 40 ]]'],
    ["![a](<pic.png> 't')", "![a](assets/pic.png 't')"],
    ['![](b/pic.png) and ![x](pic.png#frag)', '![](assets/pic-2.png) and ![x](assets/pic.png)'],
    ['[report](report.pdf)', '[report](assets/report.pdf)'],
    // A name with a space or a parenthesis stays whole in angle brackets.
    ["![a](<my pic.png> 't') ![b]( <my pic.png#x> )", "![a](<assets/my pic.png> 't') ![b](<assets/my pic.png> )"],
    ['![a](<a(1).png>)', '![a](<assets/a(1).png>)'],
    ['![a](<other pic.png>) ![](my)', '![a](<other pic.png>) ![](my)'],
    ['![](https://x/pic.png) ![](other.png)', '![](https://x/pic.png) ![](other.png)'],
    ['![[other.png]]', '![[other.png]]'],
  ];
  for (const [segment, want] of rows) assert.equal(rewriteRefsInSegment(segment, names), want, segment);
});

test('rewriteAssetRefs leaves frontmatter, fences and code spans alone', () => {
  const names = new Map([['pic.png', 'pic.png']]);
  const text = [
    '---',
    'cover: ![](pic.png)',
    '---',
    '![](pic.png) `![](pic.png)` ![[pic.png]]',
    '```',
    '![](pic.png)',
    '```',
    '~~~md',
    '![](pic.png)',
    '~~~',
    'end ![](pic.png)',
  ].join('\n');
  const want = text.split('\n');
  want[3] = '![](assets/pic.png) `![](pic.png)` ![[assets/pic.png]]';
  want[10] = 'end ![](assets/pic.png)';
  assert.equal(rewriteAssetRefs(text, names), want.join('\n'));
  assert.equal(rewriteAssetRefs(text, new Map()), text);
  // An unclosed frontmatter fence skips nothing.
  assert.equal(rewriteAssetRefs('---\n![](pic.png)', names), '---\n![](assets/pic.png)');
});

test('bundleInfoJson: keys in order, two-space indent, no final newline, sourceURL only with a name', () => {
  const withName = bundleInfoJson('笔记.md');
  assert.equal(
    withName,
    [
      '{',
      '  "version": 2,',
      '  "type": "net.daringfireball.markdown",',
      '  "transient": false,',
      '  "creatorURL": "https://nibrel.quarn.ai",',
      '  "creatorIdentifier": "ai.quarn.nibrel",',
      '  "ai.quarn.nibrel": {',
      '    "version": 1',
      '  },',
      '  "sourceURL": "笔记.md"',
      '}',
    ].join('\n'),
  );
  const untitled = JSON.parse(bundleInfoJson(null));
  assert.equal('sourceURL' in untitled, false);
  assert.deepEqual(Object.keys(untitled), ['version', 'type', 'transient', 'creatorURL', 'creatorIdentifier', 'ai.quarn.nibrel']);
});

test('what pandoc reads: a metadata block before the text where the output needs one', () => {
  const cjkLatex = [
    '---',
    'lang: zh-CN',
    'babel-lang: chinese-simplified',
    "mainfont: 'Noto Serif CJK SC'",
    "sansfont: 'Noto Sans CJK SC'",
    "monofont: 'Noto Sans Mono CJK SC'",
    '---',
    '',
    '',
  ].join('\n');
  for (const [format, name, text, want] of [
    // Other formats, and LaTeX without CJK writing, get the text unchanged.
    ['rst', 'a', '中文 $x$\n', '中文 $x$\n'],
    ['rtf', 'a', '中文\n', '中文\n'],
    ['latex', 'a', 'plain $x$\n', 'plain $x$\n'],
    ['latex', 'a', '中文\n', `${cjkLatex}中文\n`],
    ['epub', '算法笔记', '# 第一章\n', "---\ntitle: '算法笔记'\nlang: zh-CN\n---\n\n# 第一章\n"],
    ['epub', 'notes', 'text\n', "---\ntitle: 'notes'\nlang: en\n---\n\ntext\n"],
    // The name is text, not markup.
    ['epub', "it's *a_b*", 'text\n', "---\ntitle: 'it\\''s \\*a\\_b\\*'\nlang: en\n---\n\ntext\n"],
    // What the frontmatter says is left to it, and the rest goes at its top (a
    // byte-order mark goes, so that pandoc still finds it).
    ['epub', 'a', '\uFEFF---\ntitle: 书名\n---\n', '---\nlang: zh-CN\ntitle: 书名\n---\n'],
    ['epub', 'a', '---\ntitle: x\nlang: fr\n---\n', '---\ntitle: x\nlang: fr\n---\n'],
    ['latex', 'a', '---\r\nlang: zh-TW\r\nmainfont: 楷体\r\n---\r\n中文\r\n', "---\r\nsansfont: 'Noto Sans CJK SC'\nmonofont: 'Noto Sans Mono CJK SC'\nlang: zh-TW\r\nmainfont: 楷体\r\n---\r\n中文\r\n"],
  ])
    assert.equal(pandocInput(format, name, text), want, `${format} ${name}`);
});
