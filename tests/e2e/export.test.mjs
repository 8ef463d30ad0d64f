// HTML and PDF export in the real window, with the files checked by outside
// tools: Python's html.parser for the HTML page; pdftotext, pdfinfo and
// pdfimages for the PDF. The save dialog's answer comes from a stand-in on
// the page's native channel; the exports, the render and the print are real.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { Desktop, failing, launchAfterFirstStart, stopApp, withApp, existsSync, join, readFileSync, sleep } from './harness.mjs';
import { menu, patchChannel, tabs, waitText } from './page_helpers.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGM4ISeHFTEMLQkAkL9BAbKfPiIAAAAASUVORK5CYII=',
  'base64',
);

const NAME = '报告 & <x>.md';
const DOC = [
  '# 导出标题',
  '',
  '正文 ENGLISH-MARKER 与中文。Inline $a^2+b^2$ here.',
  '',
  '![图](截图.png)',
  '',
  '![key](secret.txt)',
  '',
  '[relative](other.md)',
  '',
].join('\n');

const FILES = { [NAME]: DOC, '截图.png': PNG, 'secret.txt': 'TOP-SECRET-KEY', 'other.md': '# other' };

// What Python's html.parser sees in a file: tags in order, title text, style count, data.
const PARSE = `
import json, sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []; self.title = ''; self.in_title = False; self.text = []; self.srcs = []; self.decl = None
    def handle_decl(self, d): self.decl = d
    def handle_starttag(self, t, a):
        self.tags.append(t)
        if t == 'title': self.in_title = True
        if t == 'img': self.srcs.append(dict(a).get('src', ''))
    def handle_endtag(self, t):
        if t == 'title': self.in_title = False
    def handle_data(self, d):
        if self.in_title: self.title += d
        self.text.append(d)
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()
print(json.dumps({'decl': p.decl, 'tags': p.tags, 'title': p.title, 'srcs': [s[:30] for s in p.srcs], 'text': ''.join(p.text)}))
`;

function parseHtml(file) {
  const r = spawnSync('python3', ['-c', PARSE, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

const run = (cmd, args) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${cmd}: ${r.stderr}`);
  return r.stdout;
};

// Stand-ins on the native channel: the save dialog answers the queued paths;
// the native print can be made to fail or to wait. Every command is recorded.
async function setStub(app, values) {
  if (!(await app.script('return !!window.__exportStub')))
    await patchChannel(
      app,
      `window.__exportStub = { save: [], pdf: 'real', delay: 0, calls: [] };`,
      `const s = window.__exportStub;
      s.calls.push(msg.cmd);
      if (msg.cmd === 'shell:dialog.save' && s.save.length) return Promise.resolve({ ok: true, json: JSON.stringify(s.save.shift()) });
      if (msg.cmd === 'export_pdf_native_win' && s.pdf === 'fail') return Promise.resolve({ ok: false, error: 'PrintToPdf 未成功' });
      if (msg.cmd === 'export_pdf_native_win' && s.delay) return new Promise((r) => setTimeout(r, s.delay)).then(() => post(msg));
      return post(msg);`,
    );
  await app.script('Object.assign(window.__exportStub, arguments[0])', values);
}

function chineseLocale() {
  const dir = join(process.env.TMPDIR || '/tmp', `nibrel-e2e-export-locale-${process.pid}`);
  mkdirSync(dir, { recursive: true });
  spawnSync('localedef', ['-i', 'zh_CN', '-f', 'UTF-8', join(dir, 'zh_CN.UTF-8')]);
  if (!existsSync(join(dir, 'zh_CN.UTF-8'))) return { dir, env: null };
  return { dir, env: { LOCPATH: dir, LANG: 'zh_CN.UTF-8', LC_ALL: 'zh_CN.UTF-8', LANGUAGE: 'zh_CN' } };
}

test('HTML and PDF export: the files, two PDF exports at once, the print dialog road', async (t) => {
  const locale = chineseLocale();
  const desktop = await Desktop.start();
  let app;
  try {
    await failing(desktop, 'export', async () => {
      desktop.write(FILES);
      const fallbackPdf = desktop.path('fallback.pdf');
      const env = { ...(locale.env ?? {}), NIBREL_TEST_PRINT_DIALOG_TO: fallbackPdf };
      app = await launchAfterFirstStart(desktop, { args: [NAME], env });
      await app.waitFor(async () => (await tabs(app)).some((x) => x.name === NAME), { what: 'the document open' });

      // ---- HTML
      const htmlOut = desktop.path('out.html');
      await setStub(app, { save: [htmlOut] });
      await menu(app, 'export_html');
      await waitText(app, '#perf', '已导出 HTML ✓');
      const text = readFileSync(htmlOut, 'utf8');
      assert.ok(text.startsWith('<!doctype html>\n'));
      assert.ok(!text.endsWith('\n'));
      const page = parseHtml(htmlOut);
      assert.equal(page.decl, 'doctype html');
      assert.equal(page.title, '报告 & <x>');
      assert.equal(page.tags.filter((x) => x === 'style').length, 1);
      assert.equal(page.tags.filter((x) => x === 'script' || x === 'link').length, 0);
      assert.deepEqual(page.srcs, ['data:image/png;base64,iVBORw0K', 'secret.txt']);
      assert.ok(!text.includes('TOP-SECRET-KEY') && !text.includes(Buffer.from('TOP-SECRET-KEY').toString('base64')));
      assert.ok(page.tags.includes('math'), 'math as MathML');
      // Without KaTeX's style sheet its HTML rendering would show beside the MathML.
      assert.doesNotMatch(text, /katex-html/);
      assert.equal((page.text.match(/a2\+b2/g) ?? []).length, 1, `math shown once: ${page.text}`);
      const calls = await app.script('return window.__exportStub.calls');
      assert.ok(calls.includes('read_image_data_url'));

      // ---- PDF, with a visible toast that stays out of the print
      await app.script(`const t = document.getElementById('update-toast'); t.textContent = 'TOAST-MARKER'; t.classList.remove('hidden');`);
      const pdfOut = desktop.path('导出.pdf');
      await setStub(app, { save: [pdfOut] });
      await menu(app, 'export_pdf');
      await waitText(app, '#perf', '已导出 PDF ✓');
      const pdfText = run('pdftotext', [pdfOut, '-']);
      assert.match(pdfText, /ENGLISH-MARKER/);
      if (locale.env) assert.match(pdfText, /导出标题/);
      else t.diagnostic('no zh_CN locale: CJK text not checked');
      assert.doesNotMatch(pdfText, /TOAST-MARKER/);
      assert.doesNotMatch(pdfText, /TOP-SECRET-KEY/);
      assert.match(run('pdfinfo', [pdfOut]), /Page size:.*\(A4\)/);
      const images = run('pdfimages', ['-list', pdfOut]).trim().split('\n').slice(2);
      assert.ok(images.some((line) => /\s8\s+8\s/.test(line)), `the 8x8 image: ${images.join('\n')}`);
      // The container is emptied after its export.
      await app.waitFor(() => app.script('return document.getElementById("export-render").childElementCount === 0'), {
        what: 'the container emptied',
      });

      // ---- two PDF exports started together both complete; a relative link in
      // the container does not navigate the page while it holds the document
      const first = desktop.path('one.pdf');
      const second = desktop.path('two.pdf');
      const href = await app.script('return location.href');
      const before = await tabs(app);
      await setStub(app, { save: [first, second], delay: 1500 });
      await menu(app, 'export_pdf');
      await menu(app, 'export_pdf');
      await app.waitFor(() => app.script('return !!document.querySelector("#export-render a[href]")'), {
        what: 'the container filled',
      }).catch(async (e) => {
        throw new Error(`${e.message}: ${await app.text('#perf')} ${await app.script('return document.getElementById("export-render").innerHTML.slice(0, 300) + JSON.stringify([window.__exportStub.save, window.__exportStub.calls])')}`);
      });
      await app.script('document.querySelector("#export-render a[href]").click()');
      await sleep(300);
      assert.equal(await app.script('return location.href'), href);
      assert.deepEqual(await tabs(app), before);
      await app.waitFor(() => existsSync(first) && existsSync(second), { what: 'both PDF files', timeout: 20000 });
      await waitText(app, '#perf', '已导出 PDF ✓');
      for (const f of [first, second]) assert.match(run('pdftotext', [f, '-']), /ENGLISH-MARKER/);

      // ---- the native print fails: the print dialog (skipped by the test hook) prints A4
      await setStub(app, { save: [desktop.path('never.pdf')], pdf: 'fail', delay: 0 });
      await menu(app, 'export_pdf');
      await waitText(app, '#perf', '已切换到打印对话框，选「打印到文件」即可保存');
      await app.waitFor(() => existsSync(fallbackPdf) && readFileSync(fallbackPdf).length > 0, { what: 'the dialog print' });
      await sleep(500);
      assert.match(run('pdfinfo', [fallbackPdf]), /Page size:.*\(A4\)/);
      const dialogText = run('pdftotext', [fallbackPdf, '-']);
      assert.match(dialogText, /ENGLISH-MARKER/);
      assert.doesNotMatch(dialogText, /TOAST-MARKER/);
      assert.ok(!existsSync(desktop.path('never.pdf')));

      // ---- the rendering fails: its error, no print and no print dialog
      const callsBefore = (await app.script('return window.__exportStub.calls')).length;
      await setStub(app, { save: [desktop.path('broken.pdf')], pdf: 'real' });
      await app.script(`document.getElementById('export-render').replaceChildren = () => { throw new Error('渲染出错'); };`);
      await menu(app, 'export_pdf');
      await waitText(app, '#perf', '导出失败：渲染出错');
      await sleep(500);
      const printed = (await app.script('return window.__exportStub.calls')).slice(callsBefore);
      assert.ok(!printed.includes('export_pdf_native_win') && !printed.some((c) => /print/i.test(c)), printed.join(' '));
      assert.ok(!existsSync(desktop.path('broken.pdf')));
      await app.script(`delete document.getElementById('export-render').replaceChildren;`);

      // ---- a cancelled dialog: no text, nothing written
      await setStub(app, { save: [null], pdf: 'real' });
      await app.script(`document.getElementById('perf').textContent = ''`);
      await menu(app, 'export_html');
      await sleep(500);
      assert.equal(await app.text('#perf'), '');
    });
  } finally {
    await stopApp(app, desktop);
    spawnSync('rm', ['-rf', locale.dir]);
  }
});

// A full disk under a Word, TextPack or HTML export over an older file: the
// export fails with the system's text and the older file stays as it was.
// Mounting the small disk needs root; elsewhere the test is skipped.
test('exports onto a full disk keep the file they would replace', async (t) => {
  const desktop = await Desktop.start();
  const disk = join(desktop.work, 'small');
  mkdirSync(disk);
  if (spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=3m', 'tmpfs', disk]).status !== 0) {
    await desktop.stop();
    t.skip('cannot mount a tmpfs');
    return;
  }
  let app;
  try {
    // A text that does not compress much, far larger than the room left.
    let seed = 1;
    const words = Array.from({ length: 40000 }, () => ((seed = (seed * 48271) % 2147483647) % 1e6).toString(36));
    desktop.write({ 'big.md': `# 大文稿\n\n${words.join(' ')}\n` });
    const olds = { 'old.docx': 'an older Word file', 'old.textpack': 'an older pack', 'old.html': 'an older page' };
    for (const [name, text] of Object.entries(olds)) writeFileSync(join(disk, name), text);
    writeFileSync(join(disk, 'filler'), Buffer.alloc(3 * 1024 * 1024 - 64 * 1024));
    app = await launchAfterFirstStart(desktop, { args: ['big.md'] });
    await waitText(app, '#perf', /^读盘/);
    for (const [id, name] of [['export_docx', 'old.docx'], ['export_textpack', 'old.textpack'], ['export_html', 'old.html']]) {
      await setStub(app, { save: [join(disk, name)], pdf: 'real' });
      await app.script(`document.getElementById('perf').textContent = ''`);
      await menu(app, id);
      await waitText(app, '#perf', /^导出失败：/, `${id} to fail`);
      assert.match(await app.text('#perf'), /No space left on device \(os error 28\)/, id);
    }
    for (const [name, text] of Object.entries(olds)) assert.equal(readFileSync(join(disk, name), 'utf8'), text, name);
    assert.deepEqual(readdirSync(disk).sort(), ['filler', 'old.docx', 'old.html', 'old.textpack']);
  } finally {
    await stopApp(app);
    spawnSync('umount', ['-l', disk]);
    await desktop.stop();
  }
});

// A long document of headings, tables, code, formulas and a missing picture,
// exported to PDF and read back page by page: no page ends with a heading, no
// table row or code line is drawn on two pages (pdftotext then finds its text
// twice), the PDF's Title is the document's name, and the missing picture
// shows its alt text. The TextBundle folder dialog opens in the document's folder.
test('PDF pages: headings with what follows, rows and lines whole, the title, a missing picture', async () => {
  const blocks = [];
  for (let k = 1; k <= 24; k++) {
    blocks.push(`## 小节标题 H${k}`, '');
    blocks.push(`正文段落 P${k} ${'内容文字 text '.repeat(6 + (k % 5) * 9)}`, '');
    if (k % 3 === 0) blocks.push('| 列一 | 列二 |', '|---|---|', ...Array.from({ length: 12 }, (_, r) => `| R${k}x${r} 单元 | 第二格 ${r} |`), '');
    if (k % 3 === 1) blocks.push('```', ...Array.from({ length: 10 }, (_, r) => `C${k}y${r} = compute(${'x'.repeat(20 + r)})`), '```', '');
    if (k % 3 === 2) blocks.push(`$$\\sum_{i=1}^{${k}} i^2$$`, '');
  }
  blocks.push('![缺失的插图 ALT-MARKER](nowhere/missing.png)', '');
  await withApp({ files: { '分页 报告.md': blocks.join('\n') }, args: ['分页 报告.md'] }, async (app, desktop) => {
    await app.waitFor(async () => (await app.text('#filepath')) === desktop.path('分页 报告.md'), { what: 'the document open' });
    const out = desktop.path('分页.pdf');
    await setStub(app, { save: [out] });
    await menu(app, 'export_pdf', { freshStatus: true });
    // Sixteen pages of formulas and tables take a while on a loaded machine.
    await app.waitFor(async () => (await app.text('#perf')) === '已导出 PDF ✓', { what: 'the PDF written', timeout: 120000 });

    const info = run('pdfinfo', [out]);
    assert.match(info, /^Title:\s+分页 报告$/m);
    const pages = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
    assert.ok(pages >= 4, `${pages} pages`);
    const lines = [];
    for (let p = 1; p <= pages; p++) {
      const text = run('pdftotext', ['-f', String(p), '-l', String(p), '-layout', out, '-']).split('\n').map((l) => l.trim()).filter(Boolean);
      if (p < pages) assert.doesNotMatch(text.at(-1), /小节标题 H\d+|列一\s+列二/, `page ${p} ends with a heading or a table's head`);
      lines.push(...text);
    }
    const all = lines.join('\n');
    const markers = all.match(/\b[RC]\d+[xy]\d+\b/g) ?? [];
    const twice = markers.filter((m, i) => markers.indexOf(m) !== i);
    assert.deepEqual(twice, [], 'rows and code lines drawn on two pages');
    assert.equal(markers.filter((m) => m.startsWith('R')).length, 8 * 12, 'every table row');
    assert.equal(markers.filter((m) => m.startsWith('C')).length, 8 * 10, 'every code line');
    assert.match(all, /缺失的插图 ALT-MARKER/);

    // The folder dialog of a TextBundle opens in the document's folder.
    await patchChannel(
      app,
      'window.__opened = [];',
      `if (msg.cmd === 'shell:dialog.open') { window.__opened.push(msg.args); return Promise.resolve({ ok: true, json: 'null' }); }
      return post(msg);`,
    );
    await menu(app, 'import_textbundle');
    await app.waitFor(() => app.script('return window.__opened.length === 1'), { what: 'the folder dialog' });
    const [args] = await app.script('return window.__opened');
    assert.equal(args.directory, true);
    assert.equal(args.defaultPath, desktop.work);
  });
});
