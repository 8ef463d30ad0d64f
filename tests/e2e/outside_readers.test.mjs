// Exports read back by the programs made for them and Word files from
// elsewhere imported: pandoc's EPUB checked by epubcheck, its LaTeX compiled
// by xelatex and read by pdftotext and pdffonts, its RTF and
// reStructuredText read for their math; the Word export laid out by
// LibreOffice (headless) and read as a PDF; a Word file written as Word
// writes one (notes, styles, sub- and superscript, a linked picture) and the
// program's own export imported.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { existsSync, join, readFileSync, withApp } from './harness.mjs';
import { answerDialogs, menu, openFiles } from './page_helpers.mjs';

const fresh = { freshStatus: true };

const run = (cmd, args, opts = {}) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, ...opts });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stdout}\n${r.stderr}`);
  return r.stdout;
};

async function openDoc(app, desktop, name) {
  await openFiles(app, [desktop.path(name)], fresh);
  await app.waitFor(async () => (await app.text('#filepath')) === desktop.path(name), { what: `${name} open` });
}

// The outside programs and the Word libraries take their time on a loaded machine.
const OUTSIDE_MS = 180000;
// Waits for the status, or for a failure that is not the one awaited.
async function statusIs(app, status) {
  let seen;
  await app.waitFor(
    async () => {
      seen = await app.text('#perf');
      return seen === status || (/失败：/.test(seen) && seen !== status);
    },
    { timeout: OUTSIDE_MS, what: `the status ${status}` },
  );
  assert.equal(seen, status);
}

async function exportAs(app, id, path, status) {
  await answerDialogs(app, { save: [path] });
  await menu(app, id, fresh);
  await statusIs(app, status);
}

// epubcheck is a Java archive: run through java, which needs no binfmt handler for it.
const epubcheck = (book) => spawnSync('java', ['-jar', '/usr/share/java/epubcheck.jar', book], { encoding: 'utf8' });

const BOOK = [
  '# 二叉树',
  '',
  '规模为 $N\\times N$ 的矩阵，遍历一次的代价是 $O(N^2)$。',
  '',
  '$$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$$',
  '',
  '## 遍历',
  '',
  '- 前序遍历：根、左、右',
  '- 中序遍历：左、根、右',
  '',
  '```python',
  'def walk(node):',
  '    return node',
  '```',
  '',
  '价格 $5 与 $10 不是公式。',
  '',
].join('\n');

test('pandoc: math in every format, a LaTeX file xelatex sets in Chinese, an EPUB that epubcheck passes', async () => {
  await withApp(
    { files: { '算法笔记.md': BOOK, 'titled.md': '---\ntitle: 自定义标题\n---\n\n正文。\n', 'out/notes.txt': '' } },
    async (app, desktop) => {
      await openDoc(app, desktop, '算法笔记.md');

      // EPUB: the document's name as its title, Chinese as its language, math as MathML.
      const book = desktop.path('out/算法笔记.epub');
      await exportAs(app, 'export_epub', book, '已导出 EPUB ✓');
      const check = epubcheck(book);
      assert.equal(check.status, 0, `${check.stdout}\n${check.stderr}`);
      const opf = run('unzip', ['-p', book, 'EPUB/content.opf']);
      assert.match(opf, /<dc:title[^>]*>算法笔记<\/dc:title>/);
      assert.match(opf, /<dc:language>zh-CN<\/dc:language>/);
      const chapter = run('unzip', ['-p', book, 'EPUB/text/ch001.xhtml']);
      assert.match(chapter, /<math display="inline"[\s\S]*<annotation encoding="application\/x-tex">N\\times N<\/annotation>/);
      assert.doesNotMatch(chapter, /\$N\\times N\$/);

      // LaTeX: math as math, and xelatex makes a PDF holding the Chinese text.
      const work = mkdtempSync(join(tmpdir(), 'nibrel-tex-'));
      const tex = join(work, 'book.tex');
      await exportAs(app, 'export_latex', tex, '已导出 LaTeX ✓');
      const source = readFileSync(tex, 'utf8');
      assert.ok(source.includes('\\(N\\times N\\)') && !source.includes('\\$N'), source);
      const xelatex = spawnSync('xelatex', ['-interaction=nonstopmode', '-halt-on-error', 'book.tex'], { cwd: work, encoding: 'utf8' });
      const log = readFileSync(join(work, 'book.log'), 'utf8');
      assert.equal(xelatex.status, 0, log.slice(-3000));
      assert.doesNotMatch(log, /Missing character/);
      const text = run('pdftotext', [join(work, 'book.pdf'), '-']).replace(/\s+/g, '');
      for (const part of ['二叉树', '规模为', '的矩阵，遍历一次的代价是', '前序遍历：根、左、右', '价格$5与$10不是公式。'])
        assert.ok(text.includes(part), `${part} in ${text}`);
      assert.match(run('pdffonts', [join(work, 'book.pdf')]), /NotoSerifCJK/);

      // reStructuredText and RTF: the formulas as math, not as dollar text.
      const rst = desktop.path('out/book.rst');
      await exportAs(app, 'export_rst', rst, '已导出 reStructuredText ✓');
      const rstText = readFileSync(rst, 'utf8');
      assert.ok(rstText.includes(':math:`N\\times N`') && rstText.includes('.. math::'), rstText);
      const rtf = desktop.path('out/book.rtf');
      await exportAs(app, 'export_rtf', rtf, '已导出 RTF ✓');
      const rtfText = run('pandoc', ['-f', 'rtf', '-t', 'plain', rtf]);
      assert.match(rtfText, /N\s*×\s*N/);
      assert.doesNotMatch(rtfText, /\$N\\times N\$/);

      // A title in the frontmatter is the book's title.
      await openDoc(app, desktop, 'titled.md');
      const titled = desktop.path('out/titled.epub');
      await exportAs(app, 'export_epub', titled, '已导出 EPUB ✓');
      assert.match(run('unzip', ['-p', titled, 'EPUB/content.opf']), /<dc:title[^>]*>自定义标题<\/dc:title>/);
      assert.equal(epubcheck(titled).status, 0);
    },
  );
});

// LibreOffice, headless, with a profile of its own; answers the converted file's path.
function libreOffice(file, format, work) {
  const profile = `file://${join(work, 'lo-profile')}`;
  run('soffice', [`-env:UserInstallation=${profile}`, '--headless', '--convert-to', format, '--outdir', work, file], { timeout: 600000 });
  const out = join(work, file.replace(/^.*\//, '').replace(/\.[^.]+$/, `.${format}`));
  assert.ok(existsSync(out), out);
  return out;
}

const LISTS = [
  '# 列表',
  '',
  '- 甲一',
  '  1. 甲二',
  '     - 甲三',
  '       1. 甲四',
  '',
  '正文',
  '',
  '1. 乙一',
  '   - 乙二',
  '     1. 乙三',
  '        - 乙四',
  '',
].join('\n');

test('Word export laid out by LibreOffice: one indent per depth whatever the list kind, the Chinese face the file declares', async () => {
  await withApp({ files: { 'lists.md': LISTS } }, async (app, desktop) => {
    await openDoc(app, desktop, 'lists.md');
    const work = mkdtempSync(join(tmpdir(), 'nibrel-lo-'));
    const docx = join(work, 'lists.docx');
    await exportAs(app, 'export_docx', docx, '已导出 Word ✓');
    const pdf = libreOffice(docx, 'pdf', work);
    const left = {};
    for (const [, x, word] of run('pdftotext', ['-bbox', pdf, '-']).matchAll(/<word xMin="([\d.]+)"[^>]*>([^<]*)<\/word>/g)) left[word] = Number(x);
    for (let depth = 1; depth <= 4; depth++) {
      const [a, b] = [`甲${'一二三四'[depth - 1]}`, `乙${'一二三四'[depth - 1]}`];
      assert.ok(a in left && b in left, JSON.stringify(left));
      assert.ok(Math.abs(left[a] - left[b]) < 0.5, `${a} at ${left[a]}, ${b} at ${left[b]}`);
      if (depth > 1) assert.ok(left[a] > left[`甲${'一二三四'[depth - 2]}`] + 5, JSON.stringify(left));
    }
    // The declared East Asian face, not LibreOffice's own default, sets the Chinese.
    assert.match(run('pdffonts', [pdf]), /NotoSansCJK/);
    assert.doesNotMatch(run('pdffonts', [pdf]), /NotoSerifCJK/);
    assert.match(run('unzip', ['-p', docx, 'word/styles.xml']), /<w:lang w:eastAsia="zh-CN"\/>/);
  });
});

// A Word file as Word writes one: a footnote and an endnote, a quote, two
// code paragraphs in Word's "HTML Preformatted" style, sub- and superscript,
// a line starting "===", a picture linked from outside the file.
const WORD_FILE = `
import sys, zipfile
out = sys.argv[1]
NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
def run(text, rpr=''): return f'<w:r><w:rPr>{rpr}</w:rPr><w:t xml:space="preserve">{text}</w:t></w:r>'
def para(inner, style=None): return '<w:p>' + (f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else '') + inner + '</w:p>'
picture = ('<w:r><w:drawing><wp:inline><wp:extent cx="952500" cy="952500"/><wp:docPr id="1" name="p" descr="远程图"/>'
  '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>'
  '<pic:nvPicPr><pic:cNvPr id="1" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link="rIdPic"/></pic:blipFill>'
  '<pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>')
body = ''.join([
  para(run('论文'), 'Heading1'),
  para(run('正文') + '<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="2"/></w:r>'
       + run('，再看尾注') + '<w:r><w:rPr><w:rStyle w:val="EndnoteReference"/></w:rPr><w:endnoteReference w:id="2"/></w:r>' + run('。')),
  para(run('H') + run('2', '<w:vertAlign w:val="subscript"/>') + run('O 与 x') + run('2', '<w:vertAlign w:val="superscript"/>')),
  para(run('引用的一段话'), 'Quote'),
  para(run('SELECT * FROM t'), 'HTMLPreformatted'),
  para(run('    WHERE a_b = 1;'), 'HTMLPreformatted'),
  para(run('=== 分隔')),
  para(picture),
])
def notes(kind, text):
  return (f'<w:{kind}s {NS}><w:{kind} w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:{kind}>'
    f'<w:{kind} w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:{kind}>'
    f'<w:{kind} w:id="2"><w:p><w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:{kind}Ref/></w:r>{run(" " + text)}</w:p></w:{kind}></w:{kind}s>')
style = lambda kind, sid, name, rpr='': f'<w:style w:type="{kind}" w:styleId="{sid}"><w:name w:val="{name}"/>{rpr}</w:style>'
sup = '<w:rPr><w:vertAlign w:val="superscript"/></w:rPr>'
styles = (f'<w:styles {NS}>' + style('paragraph', 'Heading1', 'heading 1') + style('paragraph', 'Quote', 'Quote')
  + style('paragraph', 'HTMLPreformatted', 'HTML Preformatted') + style('character', 'FootnoteReference', 'footnote reference', sup)
  + style('character', 'EndnoteReference', 'endnote reference', sup) + '</w:styles>')
rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  f'<Relationship Id="rIdStyles" Type="{REL}styles" Target="styles.xml"/>'
  f'<Relationship Id="rIdFn" Type="{REL}footnotes" Target="footnotes.xml"/>'
  f'<Relationship Id="rIdEn" Type="{REL}endnotes" Target="endnotes.xml"/>'
  f'<Relationship Id="rIdPic" Type="{REL}image" Target="http://example.com/remote.png" TargetMode="External"/></Relationships>')
ct = 'application/vnd.openxmlformats-officedocument.wordprocessingml.'
types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="xml" ContentType="application/xml"/>'
  f'<Override PartName="/word/document.xml" ContentType="{ct}document.main+xml"/>'
  f'<Override PartName="/word/styles.xml" ContentType="{ct}styles+xml"/>'
  f'<Override PartName="/word/footnotes.xml" ContentType="{ct}footnotes+xml"/>'
  f'<Override PartName="/word/endnotes.xml" ContentType="{ct}endnotes+xml"/></Types>')
root = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  f'<Relationship Id="rId1" Type="{REL}officeDocument" Target="word/document.xml"/></Relationships>')
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
  for name, xml in [('[Content_Types].xml', types), ('_rels/.rels', root), ('word/_rels/document.xml.rels', rels),
                    ('word/document.xml', f'<w:document {NS}><w:body>{body}</w:body></w:document>'), ('word/styles.xml', styles),
                    ('word/footnotes.xml', notes('footnote', '脚注的内容。')), ('word/endnotes.xml', notes('endnote', '尾注的内容。'))]:
    z.writestr(name, '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' + xml)
`;

const CODE = '```sql\nSELECT * FROM users\n    WHERE name = \'a_b\';\n\n=== 结束\n```\n';

test('Word import: notes, code, quotes, sub- and superscript, "===", a picture left out, a corrupt file', async () => {
  await withApp({ files: { 'code.md': `# 代码\n\n${CODE}\n引用：\n\n> 一段引用\n`, 'broken.docx': 'PK\u0003\u0004 not really a Word file', 'in/notes.txt': '' } }, async (app, desktop) => {
    const importInto = async (docx, md, status) => {
      await answerDialogs(app, { open: [desktop.path(docx)], save: [desktop.path(md)] });
      await menu(app, 'import_docx', fresh);
      await statusIs(app, status);
      return existsSync(desktop.path(md)) ? readFileSync(desktop.path(md), 'utf8') : null;
    };
    run('python3', ['-c', WORD_FILE, desktop.path('paper.docx')]);
    const paper = await importInto('paper.docx', 'in/paper.md', '已导入 ✓（1 张图片不在文件内，未导入：http://example.com/remote.png）');
    assert.equal(
      paper,
      [
        '# 论文',
        '',
        '正文[^1]，再看尾注[^2]。',
        '',
        'H~2~O 与 x^2^',
        '',
        '> 引用的一段话',
        '',
        '```',
        'SELECT * FROM t',
        '    WHERE a_b = 1;',
        '```',
        '',
        '\\=\\=\\= 分隔',
        '',
        '[^1]: 脚注的内容。',
        '',
        '[^2]: 尾注的内容。',
        '',
      ].join('\n'),
    );

    // The program's own code paragraphs come back as the block they were.
    await openDoc(app, desktop, 'code.md');
    await exportAs(app, 'export_docx', desktop.path('out/code.docx'), '已导出 Word ✓');
    const back = await importInto('out/code.docx', 'in/code.md', '已导入 ✓');
    assert.ok(back.includes(CODE.replace('```sql', '```')), back);

    assert.equal(await importInto('broken.docx', 'in/broken.md', '导入失败：文件已损坏，或不是 Word 文档（.docx）'), null);
  });
});
