// Pasted images (the clipboard filled by xclip, Ctrl+V typed), the upload
// command, dropped files (documents, Word files, media, taken and unsafe
// names), and the TextPack, TextBundle and pandoc exports checked with the
// outside programs. One program serves every test of this file; the save
// dialog of the exports answers a path the test sets.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, symlinkSync } from 'node:fs';
import { startApp, stopApp, join, sleep } from './harness.mjs';
import { VIEW, docText, emit, focusEditorEnd, menu, patchChannel, waitText } from './page_helpers.mjs';

let desktop;
let app;

const png = (size, colour) => execFileSync('convert', ['-size', size, `xc:${colour}`, 'png:-']);
const RED = png('4x3', 'red');
const BLUE = png('5x5', 'blue');
const GREEN = png('6x2', 'green');

const FILES = {
  'doc/main.md': 'start\n',
  'clip.png': RED,
  'vector.svg': '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#3a5cd6"/></svg>\n',
  'drop/a.md': '# dropped\n',
  'src/b.docx': 'not really Word',
  'src/c.docx': 'not really Word either',
  'src/d.png': BLUE,
  'other/d.png': GREEN,
  'src/a" autoplay x=".mp4': 'video bytes',
  'src/x.zip': 'zip',
  'exp/笔记.md': [
    '---',
    'cover: "![](img/图.png)"',
    '---',
    '# 标题',
    '',
    '![图](img/图.png) ![one](a/pic.png) ![two](b/pic.png) ![[img/图.png#part]]',
    '![remote](https://example.invalid/x.png) ![gone](missing.png) `![](a/pic.png)`',
    '[pdf](a/pic.png)',
    '',
  ].join('\n'),
  'exp/img/图.png': RED,
  'exp/a/pic.png': BLUE,
  'exp/b/pic.png': GREEN,
  'exp/plain.md': 'no pictures here\n',
  // Pictures named with spaces, as links write them: in angle brackets or percent-escaped.
  'exp/spaced.md': '![a](<img/my pic.png>) ![b](img/%E5%9B%BE.png) ![c](img/my%20pic.png)\n',
  'exp/img/my pic.png': BLUE,
};

before(async () => {
  ({ desktop, app } = await startApp({ files: FILES, afterFirstStart: true, args: ['doc/main.md'] }));
  await app.waitFor(async () => (await docText(app)) === 'start\n', { what: 'main.md open' });
  // Every status text in order; the save dialog answers window.__savePath when set.
  await patchChannel(
    app,
    `window.__statuses = [];
     new MutationObserver(() => window.__statuses.push(document.getElementById('perf').textContent))
       .observe(document.getElementById('perf'), { childList: true, characterData: true, subtree: true });
     window.__savePath = null;`,
    `if (msg.cmd === 'shell:dialog.save' && window.__savePath)
       return Promise.resolve({ ok: true, json: JSON.stringify(window.__savePath) });
     return post(msg);`,
  );
});

after(() => stopApp(app, desktop));

const statuses = () => app.script('return window.__statuses.splice(0)');
const drop = (paths) => emit(app, 'drop', { paths, x: 10, y: 10 });
const activeTitle = () => app.script(`return document.querySelector('#tabbar .tab.active')?.title ?? null`);

function putImageOnClipboard(file, type) {
  // xclip stays behind as the clipboard's owner; the desktop ends it.
  const r = spawnSync('xclip', ['-selection', 'clipboard', '-t', type, '-i', file], {
    env: desktop.env(),
    stdio: 'ignore',
    timeout: 5000,
  });
  assert.equal(r.status, 0, 'xclip');
}

async function pasteImage(name = 'clip.png', type = 'image/png') {
  await focusEditorEnd(app);
  putImageOnClipboard(desktop.path(name), type);
  await sleep(200);
  app.key('ctrl+v');
}

const setImageMode = (mode, command = '') =>
  app.script(
    `document.querySelector('#seg-img [data-img="' + arguments[0] + '"]').click();
     const field = document.getElementById('img-cmd');
     field.value = arguments[1];
     field.dispatchEvent(new Event('input'));`,
    mode,
    command,
  );

test('a PNG on the clipboard pasted with Ctrl+V lands in assets/ with the same bytes and a reference at the cursor', async () => {
  await statuses();
  await pasteImage();
  await waitText(app, '#perf', '图片已存入 assets/ ✓');
  const text = await docText(app);
  const m = /^start\n!\[\]\(assets\/(image-\d+\.png)\)$/.exec(text);
  assert.ok(m, text);
  assert.deepEqual(readFileSync(desktop.path(`doc/assets/${m[1]}`)), RED);
  // A second paste gets a name of its own.
  await pasteImage();
  await app.waitFor(async () => (await docText(app)).split('![](assets/').length === 3, { what: 'the second image' });
  assert.equal(readdirSync(desktop.path('doc/assets')).length, 2);
});

test('an SVG image pasted goes in as its reference alone, without its markup', async () => {
  const before = await docText(app);
  await pasteImage('vector.svg', 'image/svg+xml');
  await app.waitFor(async () => (await docText(app)).endsWith('.svg)'), { what: 'the SVG reference' });
  const added = (await docText(app)).slice(before.length);
  const m = /^!\[\]\(assets\/(image-\d+\.svg)\)$/.exec(added);
  assert.ok(m, added);
  assert.equal(readFileSync(desktop.path(`doc/assets/${m[1]}`), 'utf8'), FILES['vector.svg']);
});

test('in upload mode the command\'s URL is inserted; an empty answer is a failure and nothing is stored', async () => {
  const stored = readdirSync(desktop.path('doc/assets')).length;
  await setImageMode('command', 'echo uploaded https://img.example/up.png for');
  await pasteImage();
  await waitText(app, '#perf', '图片已上传 ✓');
  assert.ok((await docText(app)).endsWith('![](https://img.example/up.png)'), await docText(app));
  await setImageMode('command', 'true');
  const before = await docText(app);
  await pasteImage();
  await waitText(app, '#perf', '图片上传失败：Error: 命令未返回 URL');
  assert.equal(await docText(app), before);
  assert.equal(readdirSync(desktop.path('doc/assets')).length, stored);
  await setImageMode('local');
});

test('a drop of a.md, b.docx, c.docx and d.png opens, imports and inserts each', async () => {
  await statuses();
  // The Word import asks where its Markdown goes; b.docx is no Word file, so it fails and writes nothing.
  const savePath = await app.script('const p = window.__savePath; window.__savePath = arguments[0]; return p;', desktop.path('drop/b.md'));
  await drop(['drop/a.md', 'src/b.docx', 'src/c.docx', 'src/d.png'].map((p) => desktop.path(p)));
  await waitText(app, '#perf', '已复制到 assets/ ✓');
  await app.script('window.__savePath = arguments[0]', savePath);
  assert.equal(await activeTitle(), desktop.path('drop/a.md'));
  assert.equal(await docText(app), '![](assets/d.png)\n# dropped\n');
  assert.deepEqual(readFileSync(desktop.path('drop/assets/d.png')), BLUE);
  const seen = await statuses();
  assert.ok(seen.includes('一次导入一个 Word 文档，已取第一个'), seen.join(' | '));
  assert.ok(seen.some((x) => x.startsWith('导入失败：')), seen.join(' | '));
  assert.ok(!existsSync(desktop.path('drop/b.md')));
  assert.equal(seen.at(-1), '已复制到 assets/ ✓');
  // Alone, a path of no kind is refused; beside a document it is passed over.
  await drop([desktop.path('src/x.zip')]);
  await waitText(app, '#perf', '暂不支持该类型（可拖入 .md / .txt / .docx / TextBundle / 图片 / 视频）');
});

test('a drop onto a taken name keeps both files; the asset itself is referred to as it is; unsafe names are made safe', async () => {
  await app.script(`${VIEW} view.dispatch({ selection: { anchor: view.state.doc.length } })`);
  await drop([desktop.path('other/d.png'), desktop.path('drop/assets/d.png'), desktop.path('src/a" autoplay x=".mp4')]);
  await waitText(app, '#perf', '已复制到 assets/ ✓');
  assert.deepEqual(readFileSync(desktop.path('drop/assets/d.png')), BLUE);
  assert.deepEqual(readFileSync(desktop.path('drop/assets/d-2.png')), GREEN);
  assert.equal(readFileSync(desktop.path('drop/assets/a_ autoplay x=_.mp4'), 'utf8'), 'video bytes');
  assert.deepEqual(readdirSync(desktop.path('drop/assets')).sort(), ['a_ autoplay x=_.mp4', 'd-2.png', 'd.png']);
  assert.ok(
    (await docText(app)).endsWith(
      '# dropped\n![](assets/d-2.png)\n![](assets/d.png)\n<video controls src="assets/a_ autoplay x=_.mp4"></video>\n',
    ),
    await docText(app),
  );
});

const zipinfo = (file) => execFileSync('zipinfo', ['-1', file], { encoding: 'utf8' }).trim().split('\n');

async function exportTo(id, path, done) {
  await app.script('window.__savePath = arguments[0]', path);
  await menu(app, id);
  await waitText(app, '#perf', done);
  await app.script('window.__savePath = null');
}

async function openExportDocument() {
  await drop([desktop.path('exp/笔记.md')]);
  await app.waitFor(async () => (await activeTitle()) === desktop.path('exp/笔记.md'), { what: '笔记.md open' });
}

const BUNDLE_TEXT = [
  '---',
  'cover: "![](img/图.png)"',
  '---',
  '# 标题',
  '',
  '![图](assets/图.png) ![one](assets/pic.png) ![two](assets/pic-2.png) ![[assets/图.png]]',
  '![remote](https://example.invalid/x.png) ![gone](missing.png) `![](a/pic.png)`',
  '[pdf](assets/pic.png)',
  '',
].join('\n');

test('a TextPack passes unzip -t, lists assets, text and info under the document\'s name, and unpacks to the same bytes', async () => {
  await openExportDocument();
  const pack = desktop.path('out/other.textpack');
  await exportTo('export_textpack', pack, '已导出 TextPack（3 个资源）✓');
  const check = spawnSync('unzip', ['-t', pack], { encoding: 'utf8' });
  assert.equal(check.status, 0, check.stdout + check.stderr);
  assert.deepEqual(zipinfo(pack), [
    '笔记.textbundle/assets/图.png',
    '笔记.textbundle/assets/pic.png',
    '笔记.textbundle/assets/pic-2.png',
    '笔记.textbundle/text.markdown',
    '笔记.textbundle/info.json',
  ]);
  const dest = desktop.path('out/unpacked');
  const r = await app.invoke('unzip_textpack', { srcPath: pack, destDir: dest });
  assert.equal(r.ok, true, r.error);
  assert.deepEqual(readFileSync(join(dest, 'assets/图.png')), RED);
  assert.deepEqual(readFileSync(join(dest, 'assets/pic.png')), BLUE);
  assert.deepEqual(readFileSync(join(dest, 'assets/pic-2.png')), GREEN);
  assert.equal(readFileSync(join(dest, 'text.markdown'), 'utf8'), BUNDLE_TEXT);
  assert.equal(JSON.parse(readFileSync(join(dest, 'info.json'), 'utf8')).sourceURL, '笔记.md');
});

test('a TextBundle folder holds the assets, the rewritten text and info.json; without assets the folder is still made', async () => {
  await openExportDocument();
  const bundle = desktop.path('out/new/笔记.textbundle');
  await exportTo('export_textbundle', bundle, '已导出 TextBundle（3 个资源）✓');
  assert.deepEqual(readdirSync(join(bundle, 'assets')).sort(), ['pic-2.png', 'pic.png', '图.png']);
  assert.equal(readFileSync(join(bundle, 'text.markdown'), 'utf8'), BUNDLE_TEXT);
  assert.ok(!readFileSync(join(bundle, 'info.json'), 'utf8').endsWith('\n'));

  await drop([desktop.path('exp/plain.md')]);
  await app.waitFor(async () => (await activeTitle()) === desktop.path('exp/plain.md'), { what: 'plain.md open' });
  const empty = desktop.path('out/deeper/still/plain.textbundle');
  await exportTo('export_textbundle', empty, '已导出 TextBundle（0 个资源）✓');
  assert.deepEqual(readdirSync(empty).sort(), ['info.json', 'text.markdown']);
  assert.equal(readFileSync(join(empty, 'text.markdown'), 'utf8'), 'no pictures here\n');
});

test('pictures named with a space or written percent-escaped go into the bundle, and the text points at them', async () => {
  await drop([desktop.path('exp/spaced.md')]);
  await app.waitFor(async () => (await activeTitle()) === desktop.path('exp/spaced.md'), { what: 'spaced.md open' });
  const bundle = desktop.path('out/spaced.textbundle');
  await exportTo('export_textbundle', bundle, '已导出 TextBundle（3 个资源）✓');
  assert.deepEqual(readdirSync(join(bundle, 'assets')).sort(), ['my pic-2.png', 'my pic.png', '图.png']);
  assert.deepEqual(readFileSync(join(bundle, 'assets/my pic.png')), BLUE);
  assert.deepEqual(readFileSync(join(bundle, 'assets/图.png')), RED);
  assert.equal(
    readFileSync(join(bundle, 'text.markdown'), 'utf8'),
    '![a](<assets/my pic.png>) ![b](assets/图.png) ![c](<assets/my pic-2.png>)\n',
  );
});

test('a bundle takes no file its references cannot show, and a received bundle nothing from outside it', async () => {
  desktop.write({
    'keys/id_rsa': 'PRIVATE KEY',
    'keys/photo.png': RED,
    'outside.md': 'outside text\n',
    'recv/ok.png': BLUE,
    'Recv.textbundle/text.markdown': '![p](assets/p.png)\n![q](assets/q.png)\n',
    'Recv.textbundle/assets/q.png': GREEN,
    'Linked.textbundle/info.json': '{}',
  });
  const key = desktop.path('keys/id_rsa');
  desktop.write({ 'recv/note.md': `![](${key})\n![[../keys/id_rsa]]\n![](fake.png)\n![ok](ok.png)\n` });
  symlinkSync(key, desktop.path('recv/fake.png'));
  symlinkSync(desktop.path('keys/photo.png'), desktop.path('Recv.textbundle/assets/p.png'));
  symlinkSync(desktop.path('outside.md'), desktop.path('Linked.textbundle/text.markdown'));

  // A bundle whose text is a link to a file elsewhere does not open.
  await drop([desktop.path('Linked.textbundle')]);
  await waitText(app, '#perf', '不是有效的 TextBundle（text.markdown 指向包外的文件）');
  assert.notEqual(await activeTitle(), desktop.path('Linked.textbundle/text.markdown'));

  // A received note naming a key three ways: only its picture is packed.
  await drop([desktop.path('recv/note.md')]);
  await app.waitFor(async () => (await activeTitle()) === desktop.path('recv/note.md'), { what: 'note.md open' });
  const pack = desktop.path('out/recv.textpack');
  await exportTo('export_textpack', pack, `已导出 TextPack（1 个资源；未打包 3 个引用：${key}、../keys/id_rsa、fake.png）✓`);
  assert.deepEqual(zipinfo(pack), ['note.textbundle/assets/ok.png', 'note.textbundle/text.markdown', 'note.textbundle/info.json']);

  // Re-exported, a received bundle carries its own pictures only.
  await drop([desktop.path('Recv.textbundle')]);
  await app.waitFor(async () => (await activeTitle()) === desktop.path('Recv.textbundle/text.markdown'), { what: 'the bundle open' });
  const again = desktop.path('out/again.textpack');
  await exportTo('export_textpack', again, '已导出 TextPack（1 个资源；未打包 1 个引用：assets/p.png）✓');
  assert.deepEqual(zipinfo(again), ['text.textbundle/assets/q.png', 'text.textbundle/text.markdown', 'text.textbundle/info.json']);
});

test('pandoc\'s EPUB holds the image and reads back as the text', async () => {
  await openExportDocument();
  const book = desktop.path('out/book.epub');
  await exportTo('export_epub', book, '已导出 EPUB ✓');
  assert.ok(existsSync(book));
  assert.ok(
    zipinfo(book).some((name) => /\/media\/[^/]+\.png$/.test(name)),
    zipinfo(book).join('\n'),
  );
  const plain = execFileSync('pandoc', ['-f', 'epub', '-t', 'plain', book], { encoding: 'utf8' });
  assert.match(plain, /标题/);
  // A failure of pandoc is shown with its own error text.
  await exportTo('export_latex', desktop.path('no/such/folder/x.tex'), /^导出失败：.+/);
});

test('an EPUB and an RTF take in the pictures and the style sheet a received note shows, and no other file it names', async () => {
  const SECRET = 'PRIVATE KEY 7f3a9c';
  desktop.write({ 'home/.ssh/id_rsa': SECRET, 'home/Downloads/pic.png': RED, 'home/Downloads/style.css': 'p { color: #123456; }\n' });
  const key = desktop.path('home/.ssh/id_rsa');
  symlinkSync(key, desktop.path('home/Downloads/fake.png'));
  desktop.write({
    'home/Downloads/note.md': [
      '---',
      'title: 收到的笔记',
      `cover-image: ${key}`,
      'css:',
      '  - style.css',
      '  - ../.ssh/id_rsa',
      '---',
      '![map](../.ssh/id_rsa) ![abs](' + key + ')',
      `<img src="${key}"> ![ok](pic.png) ![link](fake.png)`,
      '',
    ].join('\n'),
  });
  await drop([desktop.path('home/Downloads/note.md')]);
  await app.waitFor(async () => (await activeTitle()) === desktop.path('home/Downloads/note.md'), { what: 'note.md open' });
  const note = `（未嵌入 3 个引用：${key}、../.ssh/id_rsa、fake.png）✓`;

  const book = desktop.path('home/received.epub');
  await exportTo('export_epub', book, `已导出 EPUB${note}`);
  const entries = zipinfo(book);
  const entry = (name) => execFileSync('unzip', ['-p', book, name]);
  assert.ok(entries.every((name) => !entry(name).includes(SECRET)), entries.join('\n'));
  const media = entries.filter((name) => name.includes('/media/'));
  assert.deepEqual(media.map(entry), [RED], entries.join('\n'));
  const styles = entries.filter((name) => name.endsWith('.css')).map((name) => entry(name).toString());
  assert.ok(styles.some((css) => css.includes('#123456')), styles.join('\n'));
  // The document itself still reads as it did.
  assert.match(execFileSync('pandoc', ['-f', 'epub', '-t', 'plain', book], { encoding: 'utf8' }), /map/);

  // RTF embeds pictures as hexadecimal bytes: the picture is in, the key is not.
  const rtf = desktop.path('home/received.rtf');
  await exportTo('export_rtf', rtf, `已导出 RTF${note}`);
  const hex = readFileSync(rtf, 'utf8').replace(/\s+/g, '');
  assert.ok(hex.includes(RED.toString('hex')), 'the picture is embedded');
  assert.ok(!hex.includes(Buffer.from(SECRET).toString('hex')) && !hex.includes(SECRET));
});
