// The live preview in the real window: markup hides away from the cursor and
// shows under it, bracketed text keeps its brackets unless it is a link, task
// boxes and image handles change the source, formulas are typeset, code
// headers copy, and a big document is drawn where the user jumps to. One
// program serves every test of this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, renameSync, symlinkSync } from 'node:fs';
import { startApp, stopApp, sleep, readFileSync } from './harness.mjs';
import { VIEW, docText, menu, openAtEnd, openInTab } from './page_helpers.mjs';

let desktop;
let app;

before(async () => ({ desktop, app } = await startApp({ prepare: (d) => mkImage(d, 'img/logo.png', 60, 30) })));
after(() => stopApp(app, desktop));

function mkImage(d, name, w, h) {
  d.write({ [name]: '' });
  execFileSync('convert', ['-size', `${w}x${h}`, 'xc:#3a5cd6', `PNG24:${d.path(name)}`]);
}

// What each drawn line shows (hidden syntax is gone, widgets add their text).
const lines = () => app.script(`return [...document.querySelectorAll('#editor .cm-line')].map((l) => l.textContent)`);

const lineOf = async (start) => (await lines()).find((l) => l.startsWith(start));

const open = (name, text) => openAtEnd(app, desktop, name, text);

// Waits until the drawn text shows `css`: on a busy machine the parser may
// reach the end of even a short text only after the first drawing, and the
// preview draws the rest when it does.
async function drawn(css) {
  await app.waitFor(() => app.script(`return !!document.querySelector(arguments[0])`, css), { what: `${css} drawn` });
}

async function select(...ranges) {
  await app.script(
    `${VIEW} const ranges = arguments[0];
    const Selection = view.state.selection.constructor;
    view.dispatch({ selection: Selection.create(ranges.map(([a, h]) => Selection.range(a, h ?? a))) });`,
    ranges,
  );
  await sleep(100);
}

// Presses, drags and releases the mouse on an element with real pointer
// input of the web view (not script events).
async function drag(css, dx) {
  await app.pointer([
    { type: 'pointerMove', origin: await app.origin(css), x: 0, y: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', origin: 'pointer', x: Math.round(dx / 2), y: 0, duration: 100 },
    { type: 'pointerMove', origin: 'pointer', x: dx - Math.round(dx / 2), y: 0, duration: 100 },
    { type: 'pointerUp', button: 0 },
  ]);
}

test('markup hides away from the cursor and shows under it; a second cursor reveals its own', async () => {
  const text = '# Title\n\nsome **bold** text\n\n- item\n- [ ] task\n\n> quoted\n\nend';
  await open('marks.md', text);
  await drawn('#editor .cm-md-quoteline');
  assert.deepEqual(await lines(), ['Title', '', 'some bold text', '', '• item', ' task', '', 'quoted', '', 'end']);
  assert.equal(await app.script(`return document.querySelector('#editor .cm-md-h1')?.textContent`), 'Title');
  assert.equal(await app.script(`return document.querySelectorAll('#editor .cm-md-task').length`), 1);

  app.key('ctrl+Home', 'Down', 'Down', 'Right', 'Right', 'Right', 'Right', 'Right', 'Right', 'Right');
  await app.waitFor(async () => (await lines())[2] === 'some **bold** text', { what: 'bold shown as source' });
  assert.equal((await lines())[0], 'Title', 'the heading stays drawn');
  assert.ok(await app.script(`return !!document.querySelector('#editor .cm-md-strong')`), 'the bold style stays');
  app.key('ctrl+End');
  await app.waitFor(async () => (await lines())[2] === 'some bold text', { what: 'bold hidden again' });

  // Two cursors: one on the heading, one on the task line.
  await select([2], [text.indexOf('task') + 1]);
  const shown = await lines();
  assert.equal(shown[0], '# Title');
  assert.equal(shown[5], '- [ ] task');
  assert.equal(shown[2], 'some bold text', 'lines no cursor touches stay drawn');
});

// Per word of the first line: whether it is drawn underlined and whether in
// another colour than the line's own text.
const linkLook = (words) =>
  app.script(
    `const line = document.querySelector('#editor .cm-line');
    const plain = getComputedStyle(line).color;
    const look = {};
    const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const word = node.textContent;
      if (!arguments[0].includes(word)) continue;
      let underlined = false;
      for (let el = node.parentElement; el !== line; el = el.parentElement)
        if (getComputedStyle(el).textDecorationLine.includes('underline')) underlined = true;
      look[word] = { underlined, coloured: getComputedStyle(node.parentElement).color !== plain };
    }
    return look;`,
    words,
  );

test('bracketed text keeps its brackets unless the document defines it as a link', async () => {
  const text = 'see [draft], [site](https://example.com) and [ref] ([#2166]).\n\n[ref]: https://example.com/r\n\nend';
  await open('brackets.md', text);
  await drawn('#editor .cm-md-link');
  assert.equal((await lines())[0], 'see [draft], site and ref ([#2166]).');
  assert.deepEqual(
    await app.script(`return [...document.querySelectorAll('#editor .cm-line')][0].querySelectorAll('.cm-md-link').length`),
    2,
    'the inline and the defined link are styled, "[draft]" is not',
  );
  // Text that is no link is drawn as the text around it, its brackets included.
  const link = { underlined: true, coloured: true };
  const plain = { underlined: false, coloured: false };
  assert.deepEqual(await linkLook(['draft', '#2166', '[', 'site', 'ref']), {
    draft: plain,
    '#2166': plain,
    '[': plain,
    site: link,
    ref: link,
  });
});

// Ctrl+S, then the text of the file `name`.
async function saved(name) {
  await app.script('document.getElementById("perf").textContent = ""');
  app.key('ctrl+s');
  await app.waitFor(async () => (await app.text('#perf')) === '已保存 ✓', { what: `${name} saved` });
  return readFileSync(desktop.path(name), 'utf8');
}

const completionShown = () => app.script(`return !!document.querySelector('#editor .cm-tooltip-autocomplete')`);

test('the fence language list opens on an opening fence only; a name typed in another case stays as typed', async () => {
  await open('fences.md', '');
  app.type('```mermaid');
  app.key('Escape', 'Return');
  app.type('graph LR');
  app.key('Return');
  app.type('A --> B');
  app.key('Return');
  app.type('```');
  await sleep(500);
  assert.equal(await completionShown(), false, 'no list on the closing fence');
  app.key('Return');
  app.type('尾');
  await app.waitFor(async () => (await docText(app)).endsWith('尾'), { what: 'the last key in' });
  assert.equal(await saved('fences.md'), '```mermaid\ngraph LR\nA --> B\n```\n尾');
  // "python" accepted from the list as "Python" keeps its small p
  app.key('Return', 'Return');
  app.type('```python');
  await app.waitFor(
    () => app.script(`return document.querySelector('#editor .cm-tooltip-autocomplete [aria-selected] .cm-completionLabel')?.textContent === 'Python'`),
    { what: 'Python chosen in the language list' },
  );
  // The list takes no key in its first 75 ms, so that a quick Enter after the
  // name is a new line; a person sees it first.
  await sleep(200);
  app.key('Return');
  await app.waitFor(async () => !(await completionShown()), { what: 'the list accepted' });
  assert.equal(await saved('fences.md'), '```mermaid\ngraph LR\nA --> B\n```\n尾\n\n```python');
});

test('a task box click toggles the source and one undo reverts it', async () => {
  await open('tasks.md', '- [ ] first\n- [x] second\n\nend');
  await drawn('#editor .cm-line:nth-child(2) .cm-md-task');
  await app.click('#editor .cm-md-task');
  await app.waitFor(async () => (await docText(app)).startsWith('- [x] first'), { what: 'first box ticked' });
  assert.equal(await app.script(`return document.querySelector('#editor .cm-md-task').checked`), true);
  await app.script(`document.querySelectorAll('#editor .cm-md-task')[1].scrollIntoView()`);
  await app.click('#editor .cm-line:nth-child(2) .cm-md-task');
  await app.waitFor(async () => (await docText(app)) === '- [x] first\n- [ ] second\n\nend', { what: 'second box cleared' });
  app.key('ctrl+z');
  await app.waitFor(async () => (await docText(app)) === '- [x] first\n- [x] second\n\nend', { what: 'one undo' });
  app.key('ctrl+z');
  await app.waitFor(async () => (await docText(app)) === '- [ ] first\n- [x] second\n\nend', { what: 'second undo' });
});

test('a local image shows; a drag of its handle writes the width back', async () => {
  const text = '![logo|120](img/logo.png)\n\n<img src="img/logo.png" style="zoom: 50%">\n\nend';
  await open('images.md', text);
  await drawn('#editor .cm-line:nth-child(3) .cm-md-img');
  await app.waitFor(
    () => app.script(`const i = document.querySelector('#editor .cm-md-img img'); return i && i.complete && i.naturalWidth > 0 && i.src.startsWith('nibrel-file://localhost/')`),
    { what: 'the image shown through the local-file scheme' },
  );
  assert.equal(await app.script(`return document.querySelector('#editor .cm-md-img img').style.width`), '120px');
  assert.equal(await app.script(`return document.querySelectorAll('#editor .cm-md-img')[1].querySelector('img').style.zoom`), '50%');

  await app.script(`document.querySelector('#editor .cm-md-img').dispatchEvent(new MouseEvent('mouseover', { bubbles: true }))`);
  await drag('#editor .cm-md-img .cm-img-resize', 80);
  await app.waitFor(async () => /^!\[logo\|\d+\]\(img\/logo\.png\)\n/.test(await docText(app)), { what: 'the new width in the text' });
  const width = Number(/^!\[logo\|(\d+)\]/.exec(await docText(app))[1]);
  assert.ok(width >= 190 && width <= 210, `width ${width} after a drag of 80px from 120px`);

  await drag('#editor .cm-md-img .cm-img-resize', -400);
  await app.waitFor(async () => (await docText(app)).startsWith('![logo|40](img/logo.png)'), { what: 'at least 40' });

  await drag('#editor .cm-md-img:nth-of-type(1) .cm-img-resize', 0);
  const tags = () => app.script(`return document.querySelectorAll('#editor .cm-md-img').length`);
  assert.equal(await tags(), 2);
  await app.script(`document.querySelectorAll('#editor .cm-md-img')[1].scrollIntoView()`);
  await drag('#editor .cm-line:nth-child(3) .cm-img-resize', 30);
  await app.waitFor(async () => /\n<img width="\d+" src="img\/logo\.png">\n/.test(await docText(app)), {
    what: 'the tag with its width and no style',
  });
  app.key('ctrl+z');
  await app.waitFor(async () => (await docText(app)).includes('<img src="img/logo.png" style="zoom: 50%">'), { what: 'undo of the resize' });

  // An image that cannot be read is marked broken.
  await open('broken.md', '![x](missing.png)\n\nend');
  await app.waitFor(() => app.script(`return document.querySelector('#editor .cm-md-img')?.classList.contains('broken')`), {
    what: 'broken image',
  });
});

// Each picture as its data URL showed it: drawn whatever its name, the web
// view's own look for bytes that are no picture, the broken look for what
// cannot be read; a path's ".." is the system's (through a linked folder).
test('local pictures come through the local-file scheme, refused and drawn as their data URLs were', async () => {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="33" height="22"><rect width="33" height="22" fill="red"/></svg>';
  desktop.write({ 'pics/pic.svg': svg, 'pics/svg.txt': svg, 'pics/text.png': 'not a picture\n', 'pics/deep/inner/x': '' });
  mkImage(desktop, 'pics/png.txt', 60, 30);
  // convert would take the name's "#" and "?" for its own.
  mkImage(desktop, 'pics/odd.png', 61, 30);
  renameSync(desktop.path('pics/odd.png'), desktop.path('pics/图#1?%41.png'));
  mkImage(desktop, 'pics/deep/up.png', 62, 30);
  mkdirSync(desktop.path('pics/folder.png'));
  execFileSync('mkfifo', [desktop.path('pics/fifo.png')]);
  symlinkSync(desktop.path('pics/png.txt'), desktop.path('pics/link.png'));
  symlinkSync(desktop.path('pics/none.png'), desktop.path('pics/dangling.png'));
  symlinkSync(desktop.path('pics/deep/inner'), desktop.path('pics/inner'));
  const cases = [
    ['pic.svg', { broken: false, width: 33 }],
    ['svg.txt', { broken: false, width: 0 }],
    ['text.png', { broken: false, width: 0 }],
    ['png.txt', { broken: false, width: 60 }],
    ['图#1?%41.png', { broken: false, width: 61 }],
    ['link.png', { broken: false, width: 60 }],
    ['inner/../up.png', { broken: false, width: 62 }],
    ['folder.png', { broken: true, width: 0 }],
    ['fifo.png', { broken: true, width: 0 }],
    ['dangling.png', { broken: true, width: 0 }],
    ['missing.png', { broken: true, width: 0 }],
  ];
  await open('pics/cases.md', cases.map(([src]) => `![](${src})`).join('\n\n') + '\n\n![[link.png]]\n\n![[folder.png]]\n\nend');
  const shown = () =>
    app.script(`return [...document.querySelectorAll('#editor .cm-md-img')].map((s) => {
      const i = s.querySelector('img');
      return { broken: s.classList.contains('broken'), width: i.naturalWidth, done: i.complete && (s.classList.contains('broken') || i.src !== ''), scheme: i.src.startsWith('nibrel-file://localhost/') };
    })`);
  const all = await app.waitFor(async () => {
    const got = await shown();
    return got.length === cases.length && got.every((g) => g.done) && got;
  }, { what: 'every picture loaded or refused' });
  assert.deepEqual(all.map(({ broken, width }) => ({ broken, width })), cases.map(([, want]) => want));
  assert.deepEqual(all.map((g) => g.scheme), cases.map(([, want]) => !want.broken));
  const embeds = await app.waitFor(() =>
    app.script(`const f = [...document.querySelectorAll('#editor .cm-transclude-body')];
      const img = f[0]?.querySelector('img');
      return img?.complete && img.naturalWidth > 0 && f[1].textContent && [img.naturalWidth, img.src.startsWith('nibrel-file://localhost/'), f[1].className, f[1].textContent]`),
  { what: 'the embedded pictures' });
  assert.deepEqual(embeds, [60, true, 'cm-transclude-body cm-transclude-err', '找不到文件：folder.png']);
});

test('a picture changed on disk shows its new content when it is drawn again', async () => {
  mkImage(desktop, 'swap/pic.png', 60, 30);
  await open('swap/swap.md', 'intro\n\n![p](pic.png)\n\n![[pic.png]]\n\nend');
  const widths = () =>
    app.script(`return [...document.querySelectorAll('#editor .cm-md-img img, #editor .cm-transclude-body img')].map((i) => i.complete ? i.naturalWidth : 0)`);
  await app.waitFor(async () => (await widths()).join() === '60,60', { what: 'the first picture drawn twice' });
  // On the picture's line its source shows; the picture is drawn again when the cursor leaves.
  await select([8]);
  await app.waitFor(async () => (await widths()).length === 1, { what: 'the source of the picture shown' });
  mkImage(desktop, 'swap/pic.png', 90, 30);
  await select([0]);
  await app.waitFor(async () => (await widths())[0] === 90, { what: 'the new picture drawn' });
  // An embed is drawn again when its line is edited and left.
  await select([24]);
  await app.waitFor(async () => (await widths()).length === 1, { what: 'the embed shown as written' });
  await select([0]);
  await app.waitFor(async () => (await widths()).join() === '90,90', { what: 'the new picture embedded' });
});

test('a formula is typeset and a click on it shows its source', async () => {
  await open('math.md', 'The area is $\\pi r^2$.\n\n$$\n\\int_0^1 x\\,dx\n$$\n\nA \\$5 note and `$x$` code.\n\nend');
  await drawn('#editor .cm-math-block .katex-display');
  assert.ok(await app.script(`return !!document.querySelector('#editor .cm-math-inline .katex')`));
  assert.ok(await app.script(`return !!document.querySelector('#editor .cm-math-block .katex-display')`));
  assert.equal(await app.script(`return document.querySelectorAll('#editor .cm-math-inline').length`), 1, 'no formula from \\$ or code');
  await app.click('#editor .cm-math-inline');
  await app.waitFor(async () => (await lines())[0] === 'The area is $\\pi r^2$.', { what: 'inline source' });
  await app.click('#editor .cm-math-block');
  await app.waitFor(async () => (await lines()).includes('\\int_0^1 x\\,dx'), { what: 'block source' });
  assert.equal(await app.script(`return document.querySelectorAll('#editor .cm-math-block').length`), 0);
});

test('the copy button puts the code on the clipboard', async () => {
  await open('code.md', 'intro\n\n```js\nlet a = 1;\nlet b = 2;\n```\n\nend');
  await drawn('#editor .cm-code-copy');
  assert.equal(await app.text('#editor .cm-code-lang'), 'js');
  assert.equal(await app.text('#editor .cm-code-copy'), '复制');
  await app.click('#editor .cm-code-copy');
  await app.waitFor(async () => (await app.text('#editor .cm-code-copy')) === '已复制', { what: '已复制' });
  assert.ok(await app.script(`return document.querySelector('#editor .cm-code-copy').classList.contains('copied')`));
  await app.click('#editor .cm-line:last-child');
  app.key('ctrl+End', 'Return', 'ctrl+v');
  await app.waitFor(async () => (await docText(app)).endsWith('end\nlet a = 1;\nlet b = 2;'), { what: 'the pasted code' });
  await app.waitFor(async () => (await app.text('#editor .cm-code-copy')) === '复制', { what: 'the button back to 复制' });
});

test('in source mode the highlighting follows a fence typed over the text below, and its removal', async () => {
  const text = 'top\n\nsome *em* text\n\n# Head\n\nlast';
  await open('fence-typed.md', text);
  await menu(app, 'toggle_source');
  await app.waitFor(() => app.script(`return !document.querySelector('#editor .cm-md-hidden, #editor .cm-math-inline')`), { what: 'source mode' });
  // The emphasis's and the heading's drawn style, as the page shows them.
  const styles = () =>
    app.script(`${VIEW} const text = view.state.doc.toString();
      const at = (s, d) => { const { node, offset } = view.domAtPos(text.indexOf(s) + d); const el = node.nodeType === 3 ? node.parentElement : node.childNodes[offset]?.parentElement ?? node; return getComputedStyle(el); };
      return { em: at('*em*', 2).fontStyle, head: at('Head', 1).fontWeight };`);
  await app.waitFor(async () => (await styles()).em === 'italic', { what: 'the emphasis highlighted' });
  const { head } = await styles();
  assert.ok(Number(head) >= 600, `the heading bold (${head})`);
  app.key('ctrl+Home');
  app.type('```');
  app.key('Return');
  await app.waitFor(async () => (await docText(app)).startsWith('```\ntop'), { what: 'the fence typed' });
  await app.waitFor(async () => ((s) => s.em === 'normal' && s.head === '400')(await styles()), { what: 'the text below drawn as code' });
  for (let i = 0; i < 4; i++) app.key('BackSpace');
  await app.waitFor(async () => (await docText(app)) === text, { what: 'the fence taken away' });
  await app.waitFor(async () => (await styles()).em === 'italic', { what: 'the emphasis highlighted again' });
  assert.equal((await styles()).head, head);
  await menu(app, 'toggle_source');
});

test('a 1 MB document jumped to its end is drawn there without a click', async () => {
  const para = 'Some words of a paragraph with `code` and [a link](https://example.com) in it.\n\n';
  const body = para.repeat(Math.ceil(1_000_000 / para.length));
  const text = `# Start\n\n${body}## Tail heading\n\n- [ ] tail task\n\n**strong tail**\n\nlast`;
  desktop.write({ 'big.md': text });
  await openInTab(app, desktop.path('big.md'));
  await app.waitFor(async () => (await app.script(`${VIEW} return view.state.doc.length`)) === text.length, {
    what: 'the big text',
  });
  await app.click('#editor .cm-content');
  app.key('ctrl+End');
  await app.waitFor(
    async () => (await lineOf('Tail heading')) !== undefined && (await lineOf('strong tail')) === 'strong tail',
    { what: 'the end of the document drawn', timeout: 20000 },
  );
  assert.ok(await app.script(`return !!document.querySelector('#editor .cm-md-h2')`));
  assert.ok(await app.script(`return !!document.querySelector('#editor .cm-md-task')`));
});
