// The Word writer: the parts of a written file read back by outside tools
// (unzip, xmllint, pandoc), and the pure rules as tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bytesToBase64, docxImageSize, markdownToDocx } from '../src/export/word_writer.js';

const has = (cmd) => spawnSync('which', [cmd]).status === 0;
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGM4ISeHFTEMLQkAkL9BAbKfPiIAAAAASUVORK5CYII=', 'base64');

// Images as the page's loader answers them; "big.png" is 1040 x 300.
const loads = [];
async function loadImage(href, dir) {
  loads.push([href, dir]);
  if (href === 'big.png') return { bytes: PNG, mime: 'image/png', width: 1040, height: 300 };
  if (href === 'pic.webp') return { bytes: PNG, mime: 'image/webp', width: 8, height: 8 };
  return null;
}

const DOC = `# One

###### Six **bold** ~~gone~~

1. a
2. b

between

1. c
2. d

later

3. three
4. four

- [x] done
- [ ] open

1. item
   - inner

   | x | y |
   |:-:|--:|
   | 1 | 2 |

   \`\`\`
   code one

   code two
   \`\`\`

   > quoted

| l | c | r |
|---|:-:|--:|
| 1 | 2 | 3 |

![wide](big.png) ![w](pic.webp) ![gone](missing.png)

==a== $x$ H~2~O :smile:
`;

function writeAndUnpack(md, dir) {
  const work = mkdtempSync(join(tmpdir(), 'nibrel-docx-'));
  return markdownToDocx(md, dir, loadImage).then((b64) => {
    const file = join(work, 'out.docx');
    writeFileSync(file, Buffer.from(b64, 'base64'));
    const r = spawnSync('unzip', ['-q', '-o', file, '-d', join(work, 'x')]);
    assert.equal(r.status, 0, String(r.stderr));
    return { work, file, x: join(work, 'x') };
  });
}

const blocks = (json, type) => json.blocks.filter((b) => b.t === type);
const plain = (inlines) =>
  inlines.map((i) => (i.t === 'Str' ? i.c : i.t === 'Space' ? ' ' : i.t === 'Strikeout' ? `~~${plain(i.c)}~~` : Array.isArray(i.c) ? plain(i.c.flat().filter((x) => x && x.t)) : '')).join('');

test('an export read back: well-formed parts, pandoc sees headings, lists, tasks, tables and the image size', { skip: !has('unzip') && 'no unzip' }, async (t) => {
  const { work, file, x } = await writeAndUnpack(DOC, '/docs');
  try {
    if (has('xmllint')) {
      const parts = spawnSync('find', [x, '-name', '*.xml', '-o', '-name', '*.rels'], { encoding: 'utf8' }).stdout.trim().split('\n');
      assert.ok(parts.length > 4);
      const r = spawnSync('xmllint', ['--noout', ...parts], { encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
    } else t.diagnostic('no xmllint');

    // The 1040 x 300 image is written 520 x 150 (EMU: 9525 per pixel); only png is embedded.
    const body = readFileSync(join(x, 'word', 'document.xml'), 'utf8');
    assert.match(body, /<wp:extent cx="4953000" cy="1428750"\/>/);
    assert.deepEqual(readdirSync(join(x, 'word', 'media')).length, 1);
    assert.ok(!body.includes('\n'), 'no line break inside a run');
    assert.deepEqual(loads.map(([, d]) => d), ['/docs', '/docs', '/docs']);

    if (!has('pandoc')) return t.diagnostic('no pandoc');
    const json = JSON.parse(spawnSync('pandoc', ['-f', 'docx', '-t', 'json', file], { encoding: 'utf8' }).stdout);
    assert.deepEqual(blocks(json, 'Header').map((h) => [h.c[0], plain(h.c[2])]), [[1, 'One'], [6, 'Six bold ~~gone~~']]);
    const tables = blocks(json, 'Table');
    const lists = blocks(json, 'OrderedList');
    assert.deepEqual(lists.map((l) => [l.c[0][0], l.c[1].length]), [[1, 2], [1, 2], [3, 2], [1, 1]], 'each list its own numbering, from its start');
    const bullets = blocks(json, 'BulletList').map((l) => l.c.map((item) => plain(item[0].c)));
    assert.deepEqual(bullets[0], ['☑ done', '☐ open']);
    // The item's table, code lines and quote keep their content (pandoc reads
    // indented paragraphs as quotes and ends a list at a table).
    assert.ok(JSON.stringify(lists[3]).includes('inner'));
    const all = JSON.stringify(json);
    for (const part of ['"x"', '"one"', '"two"', '"quoted"']) assert.ok(all.includes(part), part);
    assert.equal(tables.length, 2);
    // Column alignment is the cells' paragraph alignment (pandoc's reader does not take it up).
    const lastTable = body.slice(body.lastIndexOf('<w:tbl>'));
    const jc = [...lastTable.slice(0, lastTable.indexOf('</w:tbl>')).matchAll(/<w:jc w:val="(\w+)"\/>/g)].map((m) => m[1]);
    assert.deepEqual(jc, ['left', 'center', 'right', 'left', 'center', 'right']);
    const text = JSON.stringify(json);
    for (const typed of ['==a==', '$x$', 'H~2~O', ':smile:']) assert.ok(text.includes(JSON.stringify(typed).slice(1, -1)), typed);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test('image size and Base64 in slices', () => {
  for (const [w, h, want] of [
    [1040, 300, [520, 150]],
    [100, 50, [100, 50]],
    [0, 0, [520, 312]],
    [521, 0, [520, 311]],
  ])
    assert.deepEqual(Object.values(docxImageSize(w, h)), want, `${w}x${h}`);
  for (const n of [0, 1, 2, 3, 0x8000, 0x8000 * 2 + 1]) {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 7) & 255);
    assert.equal(bytesToBase64(bytes), Buffer.from(bytes).toString('base64'), `${n} bytes`);
  }
});

// The numbering and style parts of an export, unpacked.
async function parts(md) {
  const { work, x } = await writeAndUnpack(md, null);
  try {
    return { numbering: readFileSync(join(x, 'word', 'numbering.xml'), 'utf8'), styles: readFileSync(join(x, 'word', 'styles.xml'), 'utf8') };
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

test('bullets and numbers at one depth share one indent; Chinese text declares its language and face', { skip: !has('unzip') && 'no unzip' }, async () => {
  const { numbering, styles } = await parts('- a\n  1. b\n     - c\n\n1. d\n   - e\n\n中文\n');
  // Each abstract definition's level indents, by reference of the definitions the paragraphs use.
  const indents = (abstract) => [...abstract.matchAll(/<w:lvl w:ilvl="(\d)"[\s\S]*?<w:ind w:left="(\d+)"/g)].map((m) => [Number(m[1]), Number(m[2])]);
  // The library's own bullets (unused) stand 720 in at level 0; ours 360.
  const ours = (xml) =>
    [...xml.matchAll(/<w:abstractNum [\s\S]*?<\/w:abstractNum>/g)].map((m) => m[0]).filter((a) => indents(a)[0]?.[1] === 360);
  const kinds = (xml) => ours(xml).map((a) => /w:numFmt w:val="(\w+)"/.exec(a)[1]);
  assert.deepEqual(kinds(numbering), ['decimal', 'bullet']);
  for (const a of ours(numbering)) assert.deepEqual(indents(a).slice(0, 3), [[0, 360], [1, 720], [2, 1080]]);
  assert.match(styles, /<w:rPrDefault><w:rPr><w:rFonts w:eastAsia="Noto Sans CJK SC"\/><w:lang w:eastAsia="zh-CN"\/><\/w:rPr><\/w:rPrDefault>/);

  // Without lists or Chinese, neither is written.
  const plain = await parts('just text\n');
  assert.deepEqual(kinds(plain.numbering), ['decimal']);
  assert.doesNotMatch(plain.styles, /eastAsia/);
});
