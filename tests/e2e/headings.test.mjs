// Headings and their extras in the real window: the outline lists the
// headings (also those the parser reaches after the first screen) and jumps
// to them; fold all and a toggle; "[toc]" links; wiki links that create and
// open notes; footnote references. One program serves every test of this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, stopApp, sleep, readFileSync, existsSync } from './harness.mjs';
import { VIEW, cursorLine, docText, menu, openInTab } from './page_helpers.mjs';

let desktop;
let app;

before(async () => ({ desktop, app } = await startApp()));
after(() => stopApp(app, desktop));

const texts = (css) => app.script(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, css);

// Opens `name` holding `text` in a tab of its own, cursor at the start.
async function open(name, text) {
  desktop.write({ [name]: text });
  await openInTab(app, desktop.path(name));
  await app.waitFor(async () => (await docText(app)) === text, { what: `text of ${name}` });
  await app.click('#editor .cm-content');
}

// Puts the cursor at `pos` (the end by default) without scrolling to it.
const cursorTo = (pos = null) =>
  app.script(`${VIEW} view.dispatch({ selection: { anchor: arguments[0] ?? view.state.doc.length } })`, pos);

// Presses the main button on the element (real pointer input of the web view).
async function press(css) {
  await app.script(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })`, css);
  await app.click(css);
}

test('the outline lists every heading the parser reached, without typing, and a click jumps', async () => {
  const para = 'A paragraph of some words that fills the section with text.\n\n';
  const parts = [];
  for (let i = 1; i <= 120; i++) parts.push(`${i % 10 === 1 ? '#' : '##'} Part ${i}\n\n${para.repeat(4)}`);
  parts.push('> # Quoted\n\nSetext\n===\n');
  const text = parts.join('');
  assert.ok(text.length > 30_000, 'far past the first screen');
  await open('outline.md', text);
  // Hidden, the outline reads and draws nothing; shown, it lists the headings.
  assert.equal(await app.script(`return document.getElementById('panel-outline').hidden`), true);
  assert.equal((await texts('#outline .outline-item')).length, 0, 'nothing drawn while the panel is hidden');
  await app.click('#tab-outline');
  await app.waitFor(async () => (await texts('#outline .outline-item')).length === 120, {
    what: 'all 120 headings in the outline',
    timeout: 20000,
  });
  const items = await texts('#outline .outline-item');
  assert.equal(items[0], 'Part 1');
  assert.equal(items[119], 'Part 120');
  const look = await app.script(
    `const [a, b] = document.querySelectorAll('#outline .outline-item');
     return [a.style.paddingLeft, a.style.fontWeight, b.style.paddingLeft, a.title]`,
  );
  assert.deepEqual(look, ['12px', '600', '26px', 'Part 1']);

  await press('#outline .outline-item:nth-child(100)');
  await app.waitFor(async () => (await cursorLine(app)) === text.slice(0, text.indexOf('## Part 100')).split('\n').length, {
    what: 'the cursor on the heading of Part 100',
  });
  await app.waitFor(() => app.script(`return [...document.querySelectorAll('#editor .cm-line')].some((l) => l.textContent.includes('Part 100'))`), {
    what: 'Part 100 drawn',
  });

  // A document without headings.
  await open('plain.md', 'no headings here');
  await app.waitFor(async () => (await app.text('#outline')) === '当前文档没有标题', { what: 'the empty text' });
  assert.ok(await app.script(`return document.getElementById('outline').classList.contains('empty')`));
});

test('in big-document mode the outline shows no headings, and an edit adds none', async () => {
  const body = Array.from({ length: 38_000 }, (_, i) => `第 ${i} 行 ${'x'.repeat(72)}`).join('\n');
  const text = `# 大文档\n\n${body}\n\n## 末尾\n`;
  assert.ok(text.length > 3_000_000);
  const path = desktop.path('big-outline.md');
  desktop.write({ 'big-outline.md': text });
  await openInTab(app, path);
  await app.waitFor(() => app.script(`${VIEW} return view.state.doc.length === arguments[0]`, text.length), { what: 'the big document', timeout: 30000 });
  if (await app.script(`return document.getElementById('panel-outline').hidden`)) await app.click('#tab-outline');
  const outline = () => app.script(`const o = document.getElementById('outline'); return [o.className, o.textContent]`);
  await sleep(800);
  assert.deepEqual(await outline(), ['empty', '当前文档没有标题']);
  await app.click('#editor .cm-content');
  app.key('ctrl+Home');
  app.type('# Hi');
  app.key('Return');
  await app.waitFor(() => app.script(`${VIEW} return view.state.doc.sliceString(0, 10) === '# Hi\\n# 大文档'`), { what: 'the typed heading', timeout: 30000 });
  await sleep(800);
  assert.deepEqual(await outline(), ['empty', '当前文档没有标题']);
});

test('the outline of a long document lists the headings the parser has not reached', async () => {
  // The parser stops some 100,000 characters past the view; this text goes on far beyond.
  const para = 'Words of a paragraph that make the document long, over and over again.\n\n';
  const fence = '```\n# a comment in code\n```\n\n';
  const parts = [];
  for (let i = 1; i <= 2000; i++) parts.push(`## Part ${i}\n\n${para.repeat(4)}${i % 50 === 0 ? fence : ''}`);
  const text = parts.join('');
  assert.ok(text.length > 500_000);
  await open('long-outline.md', text);
  await app.click('#tab-outline');
  await app.waitFor(async () => (await texts('#outline .outline-item')).length === 2000, {
    what: 'all 2,000 headings in the outline',
    timeout: 20000,
  });
  const items = await texts('#outline .outline-item');
  assert.deepEqual([items[0], items[1999]], ['Part 1', 'Part 2000']);
  assert.ok(!items.includes('a comment in code'));
  await press('#outline .outline-item:nth-child(1999)');
  await app.waitFor(async () => (await cursorLine(app)) === text.slice(0, text.indexOf('## Part 1999')).split('\n').length, {
    what: 'the cursor on the heading of Part 1999',
  });
});

test('fold all, then a toggle unfolds that section; a toggle folds it again', async () => {
  const text = '# One\n\nfirst body\n\n## Sub\n\nsub body\n\n# Two\n\nsecond body\n';
  await open('fold.md', text);
  const shown = async (needle) =>
    app.script(`return [...document.querySelectorAll('#editor .cm-line')].some((l) => l.textContent.includes(arguments[0]))`, needle);
  await app.waitFor(() => app.script(`return document.querySelectorAll('#editor .cm-fold-toggle').length === 3`), {
    what: 'three toggles',
  });
  await menu(app, 'fold_all');
  await app.waitFor(async () => !(await shown('first body')) && !(await shown('second body')), { what: 'both sections folded' });
  assert.equal(await app.script(`return document.querySelectorAll('#editor .cm-fold-toggle.is-folded').length`), 2);
  assert.equal(await app.script(`return document.querySelector('#editor .cm-fold-toggle').title`), '展开');

  await app.script(
    `document.querySelector('#editor .cm-fold-toggle').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }))`,
  );
  await app.waitFor(async () => (await shown('first body')) && (await shown('sub body')), { what: 'the first section unfolded' });
  assert.equal(await shown('second body'), false, 'the other section stays folded');

  await app.script(
    `document.querySelector('#editor .cm-fold-toggle').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }))`,
  );
  await app.waitFor(async () => !(await shown('first body')), { what: 'folded again by its toggle' });
  await menu(app, 'unfold_all');
  await app.waitFor(async () => (await shown('first body')) && (await shown('second body')), { what: 'everything unfolded' });
  assert.equal(await docText(app), text, 'folding never changes the text');
});

test('"[toc]" shows the headings as links that jump', async () => {
  const filler = 'words\n\n'.repeat(60);
  const text = `---\ntitle: Guide\ntags: a, b\n---\n\n[TOC]\n\n# Intro\n\n${filler}## Details **here**\n\n${filler}# End\n\nlast`;
  await open('toc.md', text);
  await cursorTo();
  // The top of the document in view, however the opening scrolled.
  const atTop = () => app.script(`document.querySelector('#editor .cm-scroller').scrollTop = 0`);
  await app.waitFor(async () => (await atTop(), await texts('#editor .cm-md-toc-item')).length === 3, { what: 'three entries' });
  assert.deepEqual(await texts('#editor .cm-md-toc-item'), ['Intro', 'Details here', 'End']);
  assert.equal(await app.text('#editor .cm-md-toc-title'), '目录');
  assert.equal(await app.script(`return document.querySelectorAll('#editor .cm-md-toc-item')[1].style.paddingLeft`), '18px');
  assert.deepEqual(await texts('#editor .cm-md-frontmatter .fm-key'), ['title', 'tags']);
  assert.deepEqual(await texts('#editor .cm-md-frontmatter .fm-val'), ['Guide', 'a, b']);

  await app.script(
    `document.querySelectorAll('#editor .cm-md-toc-item')[2].dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }))`,
  );
  const endLine = text.split('\n').indexOf('# End') + 1;
  await app.waitFor(async () => (await cursorLine(app)) === endLine, { what: 'the cursor on # End' });

  // Typed into a heading, and a letter taken off again: the contents follow each key.
  app.key('End');
  app.type('ing');
  await app.waitFor(async () => (await atTop(), (await texts('#editor .cm-md-toc-item'))[2] === 'Ending'), { what: 'the entry retitled' });
  await cursorTo(text.indexOf('# End') + 8);
  app.key('BackSpace');
  await app.waitFor(async () => (await atTop(), (await texts('#editor .cm-md-toc-item'))[2] === 'Endin'), { what: 'a letter off the entry' });
  assert.deepEqual(await texts('#editor .cm-md-toc-item'), ['Intro', 'Details here', 'Endin']);
});

test('a "[toc]" finished by typing is drawn once the cursor leaves its line', async () => {
  const text = '# First\n\n[to\n\n## Second\n\nlast';
  await open('toc-typed.md', text);
  await cursorTo(text.indexOf('[to') + 3);
  app.type('c]');
  await app.waitFor(async () => (await docText(app)).includes('\n[toc]\n'), { what: 'the line typed' });
  app.key('ctrl+End');
  await app.waitFor(async () => (await texts('#editor .cm-md-toc-item')).length === 2, { what: 'the contents drawn' });
  assert.deepEqual(await texts('#editor .cm-md-toc-item'), ['First', 'Second']);
});

test('a wiki link to a missing note creates it beside the document; a note made outside opens intact', async () => {
  desktop.write({ 'notes/other/keep.md': '' });
  await open('notes/index.md', 'See [[New Note]] and [[Later|later one]].\n\nend\n');
  await cursorTo();
  await app.waitFor(async () => (await texts('#editor .cm-md-wikilink')).length === 2, { what: 'two wiki links' });
  assert.deepEqual(await texts('#editor .cm-md-wikilink'), ['New Note', 'later one']);
  await app.waitFor(() => app.script(`return document.querySelector('#editor .cm-md-wikilink').classList.contains('cm-wl-missing')`), {
    what: 'the missing style',
  });
  assert.equal(await app.script(`return document.querySelector('#editor .cm-md-wikilink').title`), '未找到「New Note」— 点击新建');

  await press('#editor .cm-md-wikilink');
  await app.waitFor(async () => (await app.text('#tabbar .tab.active .tab-name')) === 'New Note.md', { what: 'the new note opened' });
  assert.ok(existsSync(desktop.path('notes/New Note.md')));
  assert.equal(readFileSync(desktop.path('notes/New Note.md'), 'utf8'), '');
  assert.equal(await app.text('#perf'), '已新建 New Note.md');

  // The second link's note appears outside the program after it was drawn as missing.
  await openInTab(app, desktop.path('notes/index.md'));
  await cursorTo();
  desktop.write({ 'notes/Later.md': '# Later\n\nwritten outside\n' });
  await app.waitFor(async () => (await texts('#editor .cm-md-wikilink')).length === 2, { what: 'links drawn again' });
  await app.script(
    `for (const e of document.querySelectorAll('#editor .cm-md-wikilink')) if (e.textContent === 'later one') e.id = 'e2e-later';`,
  );
  await press('#e2e-later');
  await app.waitFor(async () => (await app.text('#tabbar .tab.active .tab-name')) === 'Later.md', { what: 'Later.md opened' });
  await app.waitFor(async () => (await docText(app)) === '# Later\n\nwritten outside\n', { what: 'its text' });
  assert.equal(readFileSync(desktop.path('notes/Later.md'), 'utf8'), '# Later\n\nwritten outside\n', 'the file is intact');
});

test('a footnote reference jumps to its definition; extras render in place', async () => {
  const filler = 'text\n\n'.repeat(80);
  const text = `Claim[^1] with ==mark==, H~2~O, x^2^ and :smile:.\n\n${filler}[^1]: The source.\n`;
  await open('notes.md', text);
  await cursorTo(text.indexOf('\n\n') + 1);
  await app.waitFor(async () => (await texts('#editor .cm-md-fnref')).length === 1, { what: 'the reference drawn' });
  assert.deepEqual(await texts('#editor .cm-md-hl'), ['mark']);
  assert.deepEqual(await texts('#editor sub.cm-md-subsup'), ['2']);
  assert.deepEqual(await texts('#editor sup.cm-md-subsup'), ['2']);
  assert.deepEqual(await texts('#editor .cm-md-emoji'), ['😄']);
  assert.equal(await app.script(`return document.querySelector('#editor .cm-md-fnref').title`), '脚注 1');
  await press('#editor .cm-md-fnref');
  const defLine = text.split('\n').indexOf('[^1]: The source.') + 1;
  await app.waitFor(async () => (await cursorLine(app)) === defLine, { what: 'the cursor on the definition' });
  await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-md-fndef')`), { what: 'the definition styled' });
  await sleep(50);
});
