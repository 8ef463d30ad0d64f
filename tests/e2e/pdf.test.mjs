// The page printed to a PDF file by the window's own web view, through the
// command the page's PDF export uses: the file appears on disk with the page's
// text, also in a Chinese locale (where the file printer's name is
// translated), and an impossible path answers the failure text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { withApp, readFileSync, existsSync, join } from './harness.mjs';
import { answerDialogs, menu, waitText } from './page_helpers.mjs';

const MARKER = 'NIBREL-PDF-MARKER-7Q';

// Puts a block with the marker into the export container, the one part of
// the page that the print shows.
const showMarker = (app) =>
  app.script(`const d = document.createElement('div');
    d.id = 'pdf-test-marker';
    d.textContent = arguments[0];
    document.getElementById('export-render').appendChild(d);`, `${MARKER} 你好`);

function pdfText(file) {
  const r = spawnSync('pdftotext', [file, '-'], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// `cjk`: also look for the Chinese text. Outside a Chinese locale the CJK
// glyphs come from fallback fonts that pdftotext does not always map back.
async function printsThePage(app, desktop, { cjk = false } = {}) {
  await showMarker(app);
  const out = desktop.path('导出/文档 1.pdf');
  mkdirSync(join(desktop.work, '导出'), { recursive: true });
  const r = await app.invoke('export_pdf_native_win', { path: out });
  assert.deepEqual(r, { ok: true, value: null });
  assert.ok(existsSync(out), 'the PDF file exists');
  assert.equal(readFileSync(out).subarray(0, 5).toString('latin1'), '%PDF-');
  const text = pdfText(out);
  assert.match(text, new RegExp(MARKER));
  if (cjk) assert.match(text, /你好/);
  const info = spawnSync('pdfinfo', [out], { encoding: 'utf8' }).stdout;
  assert.match(info, /Page size:.*\(A4\)/);
}

test('the page prints to a PDF file', async () => {
  await withApp({}, async (app, desktop) => {
    await printsThePage(app, desktop);

    // A folder that does not exist: the print does not succeed.
    const r = await app.invoke('export_pdf_native_win', { path: desktop.path('no/such/folder/x.pdf') });
    assert.deepEqual(r, { ok: false, error: 'PrintToPdf 未成功' });

    // The other platform's road always sends the page to the print dialog.
    const f = await app.invoke('export_pdf', { path: desktop.path('y.pdf'), rect: [0, 0, 800, 600], pages: 1 });
    assert.deepEqual(f, { ok: false, error: 'PRINT_FALLBACK: 本平台走系统打印对话框导出 PDF' });
    assert.ok(!existsSync(desktop.path('y.pdf')));
  });
});

test('the page prints to a PDF file in a Chinese locale', async (t) => {
  // The locale is compiled into a folder of the test's own (LOCPATH), so the
  // machine needs no generated zh_CN locale.
  const locales = join(process.env.TMPDIR || '/tmp', `nibrel-e2e-locale-${process.pid}`);
  mkdirSync(locales, { recursive: true });
  const made = spawnSync('localedef', ['-i', 'zh_CN', '-f', 'UTF-8', join(locales, 'zh_CN.UTF-8')], { encoding: 'utf8' });
  if (!existsSync(join(locales, 'zh_CN.UTF-8'))) {
    t.skip(`localedef could not build zh_CN.UTF-8: ${made.stderr}`);
    return;
  }
  try {
    const env = { LOCPATH: locales, LANG: 'zh_CN.UTF-8', LC_ALL: 'zh_CN.UTF-8', LANGUAGE: 'zh_CN' };
    await withApp({ env }, async (app, desktop) => {
      const translated = spawnSync('sh', ['-c', 'gettext -d gtk30 "Print to File"'], {
        env: { ...desktop.env(), ...env },
        encoding: 'utf8',
      }).stdout;
      assert.notEqual(translated, 'Print to File', 'the file printer has a translated name here');
      await printsThePage(app, desktop, { cjk: true });
    });
  } finally {
    spawnSync('rm', ['-rf', locales]);
  }
});

// Every character of a document comes back from its PDF's text: ideographs
// whose glyph a Kangxi radical shares (一 片 香 气 文), forms that differ by
// region (出 表 列 容), full-width punctuation, code, English and emoji.
const LINES = [
  '导出测试文档',
  '表格的列与内容，一张图片，香气。出入文字',
  'English text, numbers 12345 and symbols.',
  '代码一行 code line',
  '表情 😀🎉 结束',
];

test('the text of an exported PDF is the document\'s text', async () => {
  const doc = `# ${LINES[0]}\n\n${LINES[1]}\n\n${LINES[2]}\n\n\`${LINES[3]}\`\n\n${LINES[4]}\n`;
  await withApp({ files: { '文本.md': doc }, args: ['文本.md'] }, async (app, desktop) => {
    await app.waitFor(async () => (await app.text('#filepath')) === desktop.path('文本.md'), { what: 'the document open' });
    const out = desktop.path('文本.pdf');
    await answerDialogs(app, { save: [out] });
    await menu(app, 'export_pdf', { freshStatus: true });
    await waitText(app, '#perf', '已导出 PDF ✓');
    const text = pdfText(out).replace(/\s+/g, '');
    for (const line of LINES) assert.ok(text.includes(line.replace(/\s+/g, '')), `${line} in the PDF's text: ${text}`);
  });
});

// A print that takes longer than the wait for it to begin (shortened here by
// the test hook) is waited for: the status reports the written file and the
// print dialog never opens.
test('a long PDF export is reported as written, without the print dialog', async () => {
  const doc = Array.from({ length: 4000 }, (_, k) => `段落 ${k} some text to fill the line, 一些文字。`).join('\n\n');
  await withApp(
    {
      files: { 'long.md': doc },
      args: ['long.md'],
      env: { NIBREL_TEST_PRINT_START_WAIT_MS: '1500', NIBREL_TEST_PRINT_DIALOG_TO: '/dev/null/never.pdf' },
    },
    async (app, desktop) => {
      await app.waitFor(async () => (await app.text('#filepath')) === desktop.path('long.md'), { what: 'the document open' });
      const out = desktop.path('long.pdf');
      await answerDialogs(app, { save: [out] });
      await menu(app, 'export_pdf', { freshStatus: true });
      const ended = /^(已导出 PDF ✓|已切换到打印对话框.*|导出失败.*)$/;
      await app.waitFor(async () => ended.test(await app.text('#perf')), { what: 'the export ended', timeout: 180000 });
      assert.equal(await app.text('#perf'), '已导出 PDF ✓');
      const info = spawnSync('pdfinfo', [out], { encoding: 'utf8' }).stdout;
      assert.ok(Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]) > 50, info);
      assert.match(pdfText(out), /段落 3999 /);
    },
  );
});
