// Documents as real notes and manuals hold them, through the reading view and
// the HTML, PDF and Word exports, each read back with the program made for
// its output: Python's html.parser for the HTML file, pdftotext, pdffonts,
// pdfinfo and pdftoppm for the PDF, pandoc for the Word file. The save
// dialog's answer comes from a stand-in on the page's native channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, statSync } from 'node:fs';
import { Desktop, failing, launchAfterFirstStart, stopApp, existsSync, join, readFileSync } from './harness.mjs';
import { answerDialogs, menu, waitText } from './page_helpers.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGM4ISeHFTEMLQkAkL9BAbKfPiIAAAAASUVORK5CYII=',
  'base64',
);

const FENCE = '```';

// A manual's page: frontmatter after a byte order mark, a fence whose info
// string holds a space, then headings, a picture, a formula and a table
// (with "\|" in a cell's code); a fenced block in a list item and in a
// quote; footnotes.
const MANUAL = [
  '\uFEFF---',
  'title: 数据库手册 FRONT-TITLE',
  'tags: [手册]',
  '---',
  '',
  '# 二叉树',
  '',
  `${FENCE}python title="binary_tree.py"`,
  'class TreeNode:',
  '    """二叉树节点 ==not-marked=="""',
  `${FENCE}`,
  '',
  '## 第一节 FIRST-SECTION',
  '',
  '![图一](pic.png)',
  '',
  '公式 $a^2+b^2$ 在这里。',
  '',
  '| 运算符 | 含义 |',
  '|---|---|',
  '| `a\\|b` | 按位或 PIPE-ROW |',
  '',
  '## 第二节 SECOND-SECTION',
  '',
  '1. 设置为 `ON`：',
  '',
  `   ${FENCE}sql`,
  '   SET GLOBAL x = ON;',
  `   ${FENCE}`,
  '',
  '2. 第二步 STEP-TWO',
  '',
  '> 引用 QUOTE-MARK',
  `> ${FENCE}js`,
  '> let q = 1;',
  `> ${FENCE}`,
  '',
  '正文有脚注[^1]，还有一个[^note]。',
  '',
  '[^1]: 脚注内容 FOOTNOTE-ONE。',
  '[^note]: 第二条脚注 FOOTNOTE-TWO',
  '',
].join('\n');

// What Python's html.parser finds in an HTML file: every element with its
// ancestors' tag names, its attributes and its text.
const PARSE = `
import json, sys
from html.parser import HTMLParser
VOID = {'img', 'br', 'hr', 'meta', 'input', 'col', 'source', 'wbr', 'link'}
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []; self.out = []
    def handle_starttag(self, t, a):
        el = {'tag': t, 'path': [e['tag'] for e in self.stack], 'attrs': dict(a), 'text': ''}
        self.out.append(el)
        if t not in VOID: self.stack.append(el)
    def handle_endtag(self, t):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i]['tag'] == t:
                del self.stack[i:]
                break
    def handle_data(self, d):
        for e in self.stack: e['text'] += d
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()
print(json.dumps(p.out))
`;

function parseHtml(file) {
  const r = spawnSync('python3', ['-c', PARSE, file], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

const run = (cmd, args) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `${cmd}: ${r.stderr}`);
  return r.stdout;
};
const pdfText = (file, page) => run('pdftotext', ['-enc', 'UTF-8', ...(page ? ['-f', `${page}`, '-l', `${page}`] : []), file, '-']);
const pdfPages = (file) => Number(/Pages:\s+(\d+)/.exec(run('pdfinfo', [file]))[1]);

function chineseLocale() {
  const dir = join(process.env.TMPDIR || '/tmp', `nibrel-e2e-documents-locale-${process.pid}`);
  mkdirSync(dir, { recursive: true });
  spawnSync('localedef', ['-i', 'zh_CN', '-f', 'UTF-8', join(dir, 'zh_CN.UTF-8')]);
  if (!existsSync(join(dir, 'zh_CN.UTF-8'))) return { dir, env: {} };
  return { dir, env: { LOCPATH: dir, LANG: 'zh_CN.UTF-8', LC_ALL: 'zh_CN.UTF-8', LANGUAGE: 'zh_CN' } };
}

// The document `name` open in the active tab.
async function open(app, desktop, name) {
  await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, desktop.path(name));
  await app.waitFor(() => app.script(`return document.querySelector('#tabbar .tab.active .tab-name')?.textContent === arguments[0]`, name), {
    what: `${name} open`,
  });
}

// The menu command `id` writing to `out`, done at the status `done`.
async function exportTo(app, id, out, done) {
  await answerDialogs(app, { save: [out] });
  await app.script(`document.getElementById('perf').textContent = ''`);
  await menu(app, id);
  await waitText(app, '#perf', done, `${id} done`);
  return out;
}

// The share of a PDF page's pixels that are dark (each channel under 90), from pdftoppm.
function darkShare(pdf, page, dir) {
  const base = join(dir, `page-${page}`);
  run('pdftoppm', ['-r', '30', '-f', `${page}`, '-l', `${page}`, '-singlefile', pdf, base]);
  const ppm = readFileSync(`${base}.ppm`);
  // P6 <w> <h> 255 then the pixels.
  let at = 0;
  const fields = [];
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(ppm[at]))) at++;
    let f = '';
    while (!/\s/.test(String.fromCharCode(ppm[at]))) f += String.fromCharCode(ppm[at++]);
    fields.push(f);
  }
  const pixels = ppm.subarray(at + 1);
  let dark = 0;
  for (let i = 0; i + 2 < pixels.length; i += 3) if (pixels[i] < 90 && pixels[i + 1] < 90 && pixels[i + 2] < 90) dark++;
  return dark / (pixels.length / 3);
}

// A flowchart of five boxes one under the other, its labels "D<k>-<n>".
const tallDiagram = (k) => [`${FENCE}mermaid`, 'graph TD', ...[1, 2, 3, 4].map((n) => `  A${n}[D${k}-${n} 节点] --> A${n + 1}[D${k}-${n + 1} 节点]`), FENCE].join('\n');

// Diagrams after paragraphs of different lengths, so that some fall across
// a page's foot; a table of 70 rows; a folded block.
const PAGES = [
  ...[1, 2, 3, 4, 5, 6].flatMap((k) => [`段落 ${k} ${'这是一段用来填充页面的中文文字。'.repeat(8 + k * 7)}`, '', tallDiagram(k), '']),
  '| 表头甲 HEAD-A | 表头乙 HEAD-B |',
  '|---|---|',
  ...Array.from({ length: 70 }, (_, r) => `| 行 ROW-${r} | 内容 ${r} |`),
  '',
  '<details>',
  '<summary>展开 SUMMARY-MARK</summary>',
  '',
  '隐藏的内容 HIDDEN-INSIDE',
  '',
  '</details>',
  '',
].join('\n');

// A Chinese note of three pages: sentences of 2,500 characters of common use.
const HANZI =
  '的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理府研';
const CHINESE_NOTE = (() => {
  let seed = 7;
  const next = () => (seed = (seed * 48271) % 2147483647);
  const paragraphs = [];
  for (let p = 0; p < 9; p++) {
    let text = '';
    for (let i = 0; i < 260; i++) text += HANZI[next() % HANZI.length] + (i % 23 === 22 ? '，' : '');
    paragraphs.push(`${text}。`);
  }
  // A diagram with Chinese labels: its labels print from the same face.
  return `# 三页的中文笔记\n\n${paragraphs.join('\n\n')}\n\n${FENCE}mermaid\ngraph LR\n  甲[开始] --> 乙[结束]\n${FENCE}\n`;
})();

let desktop;
let app;
let locale;

test('real documents through the reading view and the exports', async (t) => {
  locale = chineseLocale();
  desktop = await Desktop.start();
  try {
    await failing(desktop, 'documents', async () => {
      desktop.write({ '手册.md': MANUAL, 'pic.png': PNG, '分页.md': PAGES, '图.md': tallDiagram(0), '笔记.md': CHINESE_NOTE });
      app = await launchAfterFirstStart(desktop, { args: ['手册.md'], env: locale.env });
      await app.waitFor(() => app.script(`return document.querySelector('#tabbar .tab.active .tab-name')?.textContent === '手册.md'`), {
        what: 'the manual open',
      });
      for (const [name, body] of SUBTESTS) await t.test(name, body);
    });
  } finally {
    await stopApp(app, desktop);
    spawnSync('rm', ['-rf', locale.dir]);
  }
});

const SUBTESTS = [
  [
    'HTML: fences with an info string, in a list item and a quote; footnotes; no frontmatter; "\\|" in a table cell',
    async () => {
      await open(app, desktop, '手册.md');
      const els = parseHtml(await exportTo(app, 'export_html', desktop.path('手册.html'), '已导出 HTML ✓'));
      const all = (tag) => els.filter((e) => e.tag === tag);
      const texts = (tag) => all(tag).map((e) => e.text.trim());
      assert.deepEqual(texts('h1'), ['二叉树']);
      assert.deepEqual(texts('h2').slice(0, 2), ['第一节 FIRST-SECTION', '第二节 SECOND-SECTION']);
      const body = els.find((e) => e.tag === 'div' && e.attrs.class === 'md-export');
      assert.doesNotMatch(body.text, /FRONT-TITLE|tags:/, 'no frontmatter');
      assert.equal(els.find((e) => e.path.includes('div') && e.tag !== 'div').tag, 'h1', 'the document starts with its heading');
      const pres = all('pre');
      assert.equal(pres.length, 3, pres.map((p) => p.text).join('\n----\n'));
      assert.match(pres[0].text, /class TreeNode:\n {4}"""二叉树节点 ==not-marked=="""/);
      assert.ok(pres[1].path.includes('li') && pres[1].path.includes('ol'), `the SQL inside its item: ${pres[1].path}`);
      assert.equal(pres[1].text, 'SET GLOBAL x = ON;\n');
      assert.ok(pres[2].path.includes('blockquote'), 'the code inside its quote');
      assert.equal(pres[2].text, 'let q = 1;\n');
      assert.equal(all('ol')[0].text.includes('STEP-TWO'), true, 'the list goes on after the code');
      assert.equal(all('img').length, 1);
      assert.ok(all('math').length >= 1);
      assert.deepEqual(all('td').map((e) => e.text.trim()), ['a|b', '按位或 PIPE-ROW']);
      // Footnotes: numbered references and their list at the end.
      const refs = all('a').filter((e) => e.path.includes('sup'));
      assert.deepEqual(refs.map((e) => [e.text, e.attrs.href]), [['1', '#footnote-1'], ['2', '#footnote-note']]);
      const notes = all('li').filter((e) => e.path.includes('section'));
      assert.deepEqual(notes.map((e) => e.text.replace(/\s*↩\s*/g, '').trim()), ['脚注内容 FOOTNOTE-ONE。', '第二条脚注 FOOTNOTE-TWO']);
      assert.deepEqual(notes.map((e) => e.attrs.id), ['footnote-1', 'footnote-note']);
    },
  ],
  [
    'reading view: the same structure',
    async () => {
      await open(app, desktop, '手册.md');
      await menu(app, 'toggle_reading');
      await app.waitFor(() => app.script(`const v = document.getElementById('reading-view'); return !v.hasAttribute('aria-busy') && !!v.querySelector('section.footnotes')`), {
        what: 'the reading view with its footnotes',
      });
      const seen = await app.script(`const v = document.getElementById('reading-view');
        const q = (css) => [...v.querySelectorAll(css)].map((e) => e.textContent.trim());
        return { h2: q('h2'), liPre: q('ol li pre'), quotePre: q('blockquote pre'), td: q('td'), notes: q('section.footnotes li'),
          refs: q('sup a'), text: v.textContent };`);
      await menu(app, 'toggle_reading');
      assert.deepEqual(seen.h2.slice(0, 2), ['第一节 FIRST-SECTION', '第二节 SECOND-SECTION']);
      assert.deepEqual(seen.liPre, ['SET GLOBAL x = ON;']);
      assert.deepEqual(seen.quotePre, ['let q = 1;']);
      assert.equal(seen.td[0], 'a|b');
      assert.deepEqual(seen.refs, ['1', '2']);
      assert.match(seen.notes[0], /^脚注内容 FOOTNOTE-ONE。/);
      assert.doesNotMatch(seen.text, /FRONT-TITLE|tags:/);
    },
  ],
  [
    'PDF: footnotes, no frontmatter, "a|b"',
    async () => {
      await open(app, desktop, '手册.md');
      const text = pdfText(await exportTo(app, 'export_pdf', desktop.path('手册.pdf'), '已导出 PDF ✓'));
      assert.match(text, /FOOTNOTE-ONE/);
      assert.match(text, /SECOND-SECTION/);
      assert.doesNotMatch(text, /FRONT-TITLE|tags:/);
      assert.match(text, /a\|b/);
      assert.doesNotMatch(text, /a\\\|b/);
    },
  ],
  [
    'Word: real footnotes and no frontmatter, as pandoc reads the file',
    async () => {
      await open(app, desktop, '手册.md');
      const md = run('pandoc', ['-f', 'docx', '-t', 'markdown', await exportTo(app, 'export_docx', desktop.path('手册.docx'), '已导出 Word ✓')]);
      assert.match(md, /脚注\[\^1\]，还有一个\[\^2\]。/);
      assert.match(md, /\[\^1\]: 脚注内容 FOOTNOTE-ONE。/);
      assert.match(md, /\[\^2\]: 第二条脚注 FOOTNOTE-TWO/);
      assert.doesNotMatch(md, /FRONT-TITLE|tags:/);
    },
  ],
  [
    'PDF: no diagram is cut by a page break, folded blocks print open',
    async () => {
      await open(app, desktop, '分页.md');
      const pdf = await exportTo(app, 'export_pdf', desktop.path('分页.pdf'), '已导出 PDF ✓');
      const pages = Array.from({ length: pdfPages(pdf) }, (_, i) => pdfText(pdf, i + 1));
      for (let k = 1; k <= 6; k++) {
        const on = [1, 2, 3, 4, 5].map((n) => pages.findIndex((text) => text.includes(`D${k}-${n}`)));
        assert.ok(on.every((p) => p >= 0 && p === on[0]), `diagram ${k} on the pages ${on.map((p) => p + 1)}`);
      }
      assert.match(pages.join(''), /HIDDEN-INSIDE/);
      // The table runs onto a second page. The engine's print does not repeat a table's header
      // group on the pages after its first (the print rules ask for it): not checked here.
      assert.ok(pages.filter((text) => /ROW-\d/.test(text)).length >= 2, 'the table runs onto a second page');
    },
  ],
  [
    'dark theme: the exports draw their diagrams for a white page',
    async () => {
      await open(app, desktop, '图.md');
      await app.click('#btn-settings');
      await app.waitFor(() => app.isShown('#settings-overlay'), { what: 'the settings' });
      await app.click('#seg-theme [data-theme="dark"]');
      app.key('Escape');
      await app.waitFor(async () => !(await app.isShown('#settings-overlay')), { what: 'the settings closed' });
      assert.equal(await app.script('return document.documentElement.dataset.theme'), 'dark');
      // The reading view keeps the window's theme.
      const html = readFileSync(await exportTo(app, 'export_html', desktop.path('图.html'), '已导出 HTML ✓'), 'utf8');
      const style = /<svg[\s\S]*?<style>([\s\S]*?)<\/style>/.exec(html)?.[1] ?? '';
      assert.match(style, /\.node rect[^}]*fill:#ECECFF/i, 'boxes of the light theme');
      assert.doesNotMatch(style, /fill:#ccc/i, 'no light grey labels');
      const pdf = await exportTo(app, 'export_pdf', desktop.path('图.pdf'), '已导出 PDF ✓');
      // Light boxes on white: hardly a dark pixel (dark boxes cover a tenth of the page).
      assert.ok(darkShare(pdf, 1, desktop.work) < 0.01, `dark share ${darkShare(pdf, 1, desktop.work)}`);
      await app.click('#btn-settings');
      await app.click('#seg-theme [data-theme="light"]');
      app.key('Escape');
    },
  ],
  [
    'PDF size: a three-page Chinese note embeds only the glyphs it uses, every character in its text',
    async () => {
      await open(app, desktop, '笔记.md');
      const pdf = await exportTo(app, 'export_pdf', desktop.path('笔记.pdf'), '已导出 PDF ✓');
      assert.ok(pdfPages(pdf) >= 3, `${pdfPages(pdf)} pages`);
      const fonts = run('pdffonts', [pdf]).trim().split('\n').slice(2);
      // name type encoding emb sub uni object ID: every font embedded, as a subset or as the
      // glyphs drawn (Type 3, which holds only those), every one with its characters.
      for (const line of fonts) assert.match(line, /(?:\s+yes\s+yes|Type 3\s.*\s+yes\s+no)\s+yes\s+\d+\s+\d+\s*$/, `a subset: ${line}`);
      const size = statSync(pdf).size;
      assert.ok(size < 300 * 1024, `${size} bytes`);
      const text = pdfText(pdf).replace(/\s+/g, '');
      assert.match(text, /开始/);
      for (const paragraph of CHINESE_NOTE.split('\n\n').slice(1, -1).map((p) => p.trim())) {
        if (text.includes(paragraph)) continue;
        const at = text.indexOf(paragraph.slice(0, 8));
        if (at < 0) assert.fail(`"${paragraph.slice(0, 12)}…" not found in ${text.length} characters: ${text.slice(0, 60)}…${text.slice(-60)}`);
        const k = [...paragraph].findIndex((c, i) => text[at + i] !== c);
        assert.fail(`"${paragraph.slice(0, 12)}…": at ${k} "${paragraph.slice(k, k + 6)}" reads "${text.slice(at + k, at + k + 6)}"`);
      }
    },
  ],
];
