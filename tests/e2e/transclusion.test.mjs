// Embedded files and diagrams in the editor, in the real window: a hostile
// Markdown file shown cleaned and its links kept from navigating the page,
// the whole line shown as written under a cursor at its start, an image, a
// CSV table, code with and without its label, the not-found text, and
// diagrams drawn, failing cleanly and redrawn in the dark theme. One program
// serves every test of this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startApp, stopApp, sleep, withApp } from './harness.mjs';
import { VIEW, docText, openInTab, waitText } from './page_helpers.mjs';

let desktop;
let app;

before(async () => {
  ({ desktop, app } = await startApp({
    files: { 'pic.PNG': '' },
    prepare: (d) => execFileSync('convert', ['-size', '40x20', 'xc:#3a5cd6', `PNG24:${d.path('pic.PNG')}`]),
  }));
});

after(() => stopApp(app, desktop));

// Opens `name` holding `text` with the cursor at its end (an empty last line).
async function open(name, text, files = {}) {
  desktop.write({ ...files, [name]: text });
  await openInTab(app, desktop.path(name));
  await app.waitFor(async () => (await docText(app)) === text, { what: `text of ${name}` });
  await app.script(`${VIEW} view.dispatch({ selection: { anchor: view.state.doc.length } }); view.focus();`);
  await sleep(150);
}

const frames = () =>
  app.script(`return [...document.querySelectorAll('#editor .cm-transclude')].map((f) => ({
    head: f.querySelector('.cm-transclude-head').textContent,
    body: f.querySelector('.cm-transclude-body').className,
    text: f.querySelector('.cm-transclude-body').textContent,
  }))`);

const loaded = () =>
  app.waitFor(async () => (await frames()).every((f) => f.text !== '载入中…') && (await frames()).length > 0, {
    what: 'the frames filled',
  });

const HOSTILE = [
  '# 笔记',
  '',
  'A [relative link](other.md), an [anchor](#x) and [a web link](https://example.com/).',
  '',
  '<script>window.__hostile = 1</script>',
  '<img src="x" onerror="window.__hostile = 2"><a href="javascript:window.__hostile = 3">js</a>',
  '<style>#app { display: none }</style><div id="editor">shadow</div><div name="tabbar">n</div>',
  '<form action="x"><input type="text" name="q"><button>go</button></form>',
  '<iframe src="other.md"></iframe><object data="x"></object><embed src="x"><meta http-equiv="refresh" content="0;url=other.md"><base href="http://evil/"><link rel="stylesheet" href="x.css">',
  '<math><semantics><mi>x</mi><annotation encoding="application/x-tex">x_1</annotation></semantics></math>',
  '<svg width="40" height="20"><foreignObject width="40" height="20"><div>标签</div></foreignObject></svg>',
  '',
  '- [ ] task',
  '',
].join('\n');

test('a hostile Markdown file is shown cleaned; its links never navigate the page', async () => {
  const doc = '# 主\n\n![[notes.md]]\n\n- ![[notes.md]]\n\nText ![[notes.md]]\n';
  await open('main.md', doc, { 'notes.md': HOSTILE, 'other.md': '# other' });
  await loaded();
  assert.deepEqual(
    (await frames()).map((f) => [f.head, f.body]),
    [['⧉ notes.md', 'cm-transclude-body']],
    'only the top-level line embeds',
  );
  const seen = await app.script(`const b = document.querySelector('#editor .cm-transclude-body');
    return {
      h1: b.querySelector('h1')?.textContent,
      bad: [...b.querySelectorAll('script, style, form, input:not([type=checkbox]), button, iframe, object, embed, meta, base, link')].map((e) => e.tagName),
      handlers: [...b.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name))).length,
      jsLinks: [...b.querySelectorAll('a')].filter((a) => /^javascript:/i.test(a.getAttribute('href') || '')).length,
      shadow: document.getElementById('editor').tagName + (b.querySelector('[id="editor"], [name="tabbar"]') ? ' shadowed' : ''),
      annotation: b.querySelector('annotation')?.textContent,
      foreign: b.querySelector('svg foreignObject')?.textContent,
      checkbox: b.querySelectorAll('input[type=checkbox][disabled]').length,
      appShown: getComputedStyle(document.getElementById('app')).display !== 'none',
    };`);
  assert.deepEqual(seen, {
    h1: '笔记',
    bad: [],
    handlers: 0,
    jsLinks: 0,
    shadow: 'DIV',
    annotation: 'x_1',
    foreign: '标签',
    checkbox: 1,
    appShown: true,
  });
  assert.equal(await app.script('return window.__hostile ?? null'), null);

  // Clicks on its links: the page stays and so does every tab.
  const tabsNow = () => app.script(`return [...document.querySelectorAll('#tabbar .tab')].map((t) => t.title)`);
  const tabs = await tabsNow();
  const href = await app.script('return location.href');
  for (const link of ['other.md', '#x']) {
    await app.click(`#editor .cm-transclude-body a[href="${link}"]`);
    await sleep(400);
  }
  assert.equal(await app.script('return location.href'), href);
  assert.deepEqual(await tabsNow(), tabs);
  assert.equal(await docText(app), doc);

  // The cursor on the line shows the line itself.
  await app.script(`${VIEW} view.dispatch({ selection: { anchor: view.state.doc.line(3).from + 5 } })`);
  await app.waitFor(async () => (await frames()).length === 0, { what: 'the raw line' });
  assert.deepEqual(
    await app.script(`return [...document.querySelectorAll('#editor .cm-line')].map((l) => l.textContent).slice(0, 4)`),
    ['主', '', '![[notes.md]]', ''],
  );
});

test('the cursor at the very start of an embed line shows the whole line as written', async () => {
  await open('start.md', '![[notes.md]]\n\nend\n', { 'notes.md': '# 笔记\n' });
  await loaded();
  app.key('ctrl+Home');
  await app.waitFor(async () => (await frames()).length === 0, { what: 'the raw line' });
  assert.equal(await app.script(`${VIEW} return view.state.selection.main.head`), 0);
  assert.equal(await app.script(`return document.querySelector('#editor .cm-line').textContent`), '![[notes.md]]');
});

test('an embed written with spaces inside its brackets shows the note in the editor and in the reading view', async () => {
  await open('spaced.md', '# 主\n\n![[ spaced-note.md ]]\n\n![[ gone.md ]]\n\nend\n', { 'spaced-note.md': '# 被嵌入\n\n嵌入的正文\n' });
  await loaded();
  assert.deepEqual(
    (await frames()).map((f) => [f.head, f.text]),
    [
      ['⧉ spaced-note.md', '被嵌入\n嵌入的正文\n'],
      ['⧉ gone.md', '找不到文件：gone.md'],
    ],
  );
  await app.click('#btn-reading');
  await waitText(app, '#perf', '阅读模式（Esc 退出）');
  const shown = await app.script(`const v = document.getElementById('reading-view');
    return { h1: [...v.querySelectorAll('h1')].map((h) => h.textContent), text: v.textContent };`);
  assert.deepEqual(shown.h1, ['主', '被嵌入']);
  assert.match(shown.text, /嵌入的正文/);
  assert.match(shown.text, /（找不到嵌入文件：gone\.md）/);
  app.key('Escape');
  await app.waitFor(() => app.script(`return !document.getElementById('app').classList.contains('reading')`), { what: 'the reading view closed' });
});

test('an image, a CSV table, code with and without its label, and missing files', async () => {
  const doc = ['![[pic.PNG]]', '![[data.csv]]', '![[query.sql]]', '![[run.log]]', '![[missing.md]]', '![[notes]]', ''].join('\n\n');
  await open('kinds.md', doc, {
    'data.csv': 'a,b\n1,2\n',
    'query.sql': 'select * from t where a < 1 & b > "x";\n',
    'run.log': 'started\n',
  });
  await loaded();
  const f = await frames();
  assert.deepEqual(
    f.map((x) => [x.head, x.body]),
    [
      ['⧉ pic.PNG', 'cm-transclude-body'],
      ['⧉ data.csv', 'cm-transclude-body'],
      ['⧉ query.sql · sql', 'cm-transclude-body'],
      ['⧉ run.log', 'cm-transclude-body'],
      ['⧉ missing.md', 'cm-transclude-body cm-transclude-err'],
      ['⧉ notes', 'cm-transclude-body cm-transclude-err'],
    ],
  );
  assert.equal(f[4].text, '找不到文件：missing.md');
  assert.equal(f[5].text, '找不到文件：notes');
  const seen = await app.script(`const bodies = document.querySelectorAll('#editor .cm-transclude-body');
    const img = bodies[0].querySelector('img');
    return {
      img: img && { alt: img.alt, src: img.src.slice(0, 24) },
      th: [...bodies[1].querySelectorAll('th')].map((c) => c.textContent),
      td: [...bodies[1].querySelectorAll('td')].map((c) => c.textContent),
      code: bodies[2].querySelector('pre.cm-transclude-code > code')?.textContent,
    };`);
  assert.deepEqual(seen, {
    img: { alt: 'pic.PNG', src: 'nibrel-file://localhost/' },
    th: ['a', 'b'],
    td: ['1', '2'],
    code: 'select * from t where a < 1 & b > "x";\n',
  });
  await app.waitFor(() => app.script(`return document.querySelector('#editor .cm-transclude img').naturalWidth === 40`), {
    what: 'the image loaded',
  });
});

// A long note to embed: numbered parts, each with a fence holding a blank line, a loose list and a link to a label defined at the end.
const LONG_PARTS = 4000;
const LONG_NOTE =
  Array.from({ length: LONG_PARTS }, (_, n) => `## Part ${n}\n\nmarker-${n} with **bold** and a [link][home].\n\n\`\`\`\ncode ${n}\n\nstill code ${n}\n\`\`\`\n\n- one\n\n- two ${n}\n`).join('\n') +
  '\n[home]: https://example.com/home\n';

test('a long embedded note is drawn in pieces: a key typed meanwhile goes in, what is on the screen comes first and stays in place, and all of it is shown', async () => {
  await open('long.md', '# 长\n\n![[big.md]]\n\nafter\n', { 'big.md': LONG_NOTE });
  await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-transclude-body h2')`), { what: 'the first part drawn', timeout: 60000 });
  app.type('z');
  const typed = await app.waitFor(
    () => app.script(`${VIEW} return view.state.doc.toString().endsWith('after\\nz') && { pending: document.querySelectorAll('#editor .cm-transclude-pending').length }`),
    { what: 'the key typed' },
  );
  assert.ok(typed.pending > 0, 'the key went in before the whole note was drawn');

  // The middle of the frame on the screen: its parts are drawn before those above them.
  const onScreen = `const screen = document.querySelector('#editor .cm-scroller').getBoundingClientRect();
    const shown = [...document.querySelectorAll('#editor .cm-transclude-body h2')].filter((h) => { const r = h.getBoundingClientRect(); return r.top >= screen.top && r.bottom <= screen.bottom; });
    const pending = [...document.querySelectorAll('#editor .cm-transclude-pending')];
    return { first: shown[0]?.textContent ?? null, top: shown[0] && shown[0].getBoundingClientRect().top - screen.top, above: pending.filter((p) => p.getBoundingClientRect().bottom <= screen.top).length };`;
  await app.script(`const s = document.querySelector('#editor .cm-scroller'); const f = document.querySelector('#editor .cm-transclude'); s.scrollTop = f.offsetTop + f.offsetHeight / 2;`);
  const middle = await app.waitFor(async () => {
    const now = await app.script(onScreen);
    return now.first && now;
  }, { what: 'parts on the screen drawn' });
  assert.ok(Number(/\d+/.exec(middle.first)[0]) > 100, `a part from the middle on the screen: ${middle.first}`);
  assert.ok(middle.above > 0, 'drawn before the parts above it');
  await app.waitFor(() => app.script(`return document.querySelectorAll('#editor .cm-transclude-pending').length === 0`), { what: 'the whole note drawn', timeout: 60000 });
  const after = await app.script(onScreen);
  assert.equal(after.first, middle.first, 'the parts drawn above left the screen where it was');
  assert.ok(Math.abs(after.top - middle.top) < 60, `at about the same height: ${middle.top} then ${after.top}`);

  const shown = await app.script(`const b = document.querySelector('#editor .cm-transclude-body');
    return { text: b.textContent, codes: b.querySelectorAll('pre code').length, lists: b.querySelectorAll('ul').length, links: [...b.querySelectorAll('a')].filter((a) => a.getAttribute('href') === 'https://example.com/home').length };`);
  const markers = [...shown.text.matchAll(/marker-(\d+)/g)].map((m) => Number(m[1]));
  assert.deepEqual(markers, Array.from({ length: LONG_PARTS }, (_, n) => n), 'every part once, in order');
  assert.deepEqual([shown.codes, shown.lists, shown.links], [LONG_PARTS, LONG_PARTS, LONG_PARTS], 'no fence or list cut, every link to its label');
  assert.match(shown.text, new RegExp(`still code ${LONG_PARTS - 1}`));
});

// The block widgets of a note and their lines, first and last; a table is never entered by the arrows (it moves as one unit).
const MOVES_NOTE = ['top', '', '[toc]', '', '# Head', '', '![[a.md]]', '', '![[b.md]]', '', '```mermaid', 'graph TD', '  A --> B', '```', '', '$$', 'x^2', '$$', '', '| a | b |', '| --- | --- |', '| 1 | 2 |', '', 'end', ''].join('\n');
const MOVES_BLOCKS = [
  [3, 3, '.cm-md-toc-wrap'],
  [7, 7, '.cm-transclude-wrap'],
  [9, 9, '.cm-transclude-wrap'],
  [11, 14, '.cm-mermaid'],
  [16, 18, '.cm-math-block'],
  [20, 22, '.cm-md-table'],
];

test('the arrow keys through embeds, a diagram, a formula and a table of contents: the block under the cursor shows its source, every other one is drawn', async () => {
  await open('moves.md', MOVES_NOTE, { 'a.md': '# A\n\ntext a\n', 'b.md': 'text b\n' });
  await loaded();
  const seen = () =>
    app.script(`${VIEW}
      const drawn = [...document.querySelectorAll(arguments[0])].map((el) => view.state.doc.lineAt(view.posAtDOM(el)).number).sort((a, b) => a - b);
      return { line: view.state.doc.lineAt(view.state.selection.main.head).number, drawn };`, MOVES_BLOCKS.map(([, , css]) => `#editor ${css}`).join(', '));
  const want = (line) => MOVES_BLOCKS.filter(([first, last, css]) => css === '.cm-md-table' || line < first || line > last).map(([first]) => first);
  const visited = new Set();
  const step = async (key) => {
    app.key(key);
    await sleep(60);
    const now = await app.waitFor(async () => {
      const s = await seen();
      return JSON.stringify(s.drawn) === JSON.stringify(want(s.line)) && s;
    }, { what: `the blocks drawn around the cursor after ${key}; last ${JSON.stringify(await seen())}` });
    visited.add(now.line);
    return now.line;
  };
  // Down and Up pass a drawn block by as one unit; Right at the end of the
  // line before it (Left at the start of the line after it) enters it.
  const firsts = new Set(MOVES_BLOCKS.map(([first]) => first));
  const lasts = new Set(MOVES_BLOCKS.map(([, last]) => last));
  let line = await step('ctrl+Home');
  for (let i = 0; i < 60 && line < 24; i++) line = firsts.has(line + 1) ? (await step('End'), await step('Right')) : await step('Down');
  for (let i = 0; i < 60 && line > 1; i++) line = lasts.has(line - 1) ? (await step('Home'), await step('Left')) : await step('Up');
  for (const [first, last, css] of MOVES_BLOCKS.slice(0, -1)) {
    assert.ok([...visited].some((line) => line >= first && line <= last), `the cursor was in ${css} at line ${first}`);
  }
  assert.equal(await docText(app), MOVES_NOTE, 'the text is unchanged');
});

const diagrams = () =>
  app.script(`return [...document.querySelectorAll('#editor .cm-mermaid')].map((d) => ({
    err: d.classList.contains('cm-mermaid-err'),
    text: d.textContent,
    svg: !!d.querySelector('svg'),
    id: d.querySelector('svg')?.id ?? null,
    style: d.querySelector('svg style')?.textContent ?? '',
  }))`);

const leftovers = () => app.script(`return [...document.body.children].filter((e) => /mmd-/.test(e.id)).map((e) => e.id)`);

test('diagrams draw, a broken one says so and leaves nothing behind, a theme switch redraws them dark', async () => {
  const doc = ['x', '```mermaid', 'graph TD', '  A[开始] --> B[结束]', '```', '', '~~~Mermaid', 'graph TD', '  A -->', '~~~', '', 'end', ''].join('\n');
  await open('diagrams.md', doc);
  await app.waitFor(async () => (await diagrams()).length === 2 && (await diagrams()).every((d) => d.svg || d.err), {
    what: 'two diagrams drawn',
    timeout: 20000,
  });
  let [good, bad] = await diagrams();
  assert.equal(good.svg, true);
  assert.match(good.text, /开始/);
  assert.deepEqual([bad.err, bad.text, bad.svg], [true, '⚠ 图表语法有误', false]);
  assert.deepEqual(await leftovers(), []);
  assert.equal(await docText(app), doc, 'the source is unchanged');

  // A click on a diagram shows its source with the cursor at the block's start.
  await app.click('#editor .cm-mermaid:not(.cm-mermaid-err)');
  await app.waitFor(async () => (await diagrams()).length === 1, { what: 'the source shown' });
  assert.equal(await app.script(`${VIEW} return view.state.selection.main.head`), doc.indexOf('```'));
  await app.script(`${VIEW} view.dispatch({ selection: { anchor: view.state.doc.length } })`);
  await app.waitFor(async () => (await diagrams()).filter((d) => d.svg).length === 1, { what: 'drawn again' });

  // Dark theme: every diagram is drawn again in it.
  const light = (await diagrams())[0];
  for (let i = 0; i < 3 && (await app.script(`return document.documentElement.dataset.theme`)) !== 'dark'; i++) {
    await app.click('#btn-theme');
    await sleep(200);
  }
  assert.equal(await app.script(`return document.documentElement.dataset.theme`), 'dark');
  await app.waitFor(async () => {
    const [d] = await diagrams();
    return d?.svg && d.id !== light.id;
  }, { what: 'redrawn dark' });
  [good, bad] = await diagrams();
  assert.notEqual(good.style, light.style, "the dark theme's colours");
  assert.match(good.style, /#1f2020|#333|dark/i);
  assert.equal(bad.err, true);
  assert.deepEqual(await leftovers(), []);
});

test('an embedded note whose parser or cleaner cannot be loaded shows the failure', async () => {
  await withApp({ files: { 'host.md': '# 主\n\n![[inner.md]]\n\nend\n', 'inner.md': '# 内\n' }, afterFirstStart: true }, async (app2, desktop2) => {
    // The cleaner's library reads this while it loads; here the read fails, so its load does.
    await app2.script(`Object.defineProperty(window, 'HTMLTemplateElement', { configurable: true, get() { throw new Error('模块载入失败'); } })`);
    await openInTab(app2, desktop2.path('host.md'));
    const body = () => app2.script(`const b = document.querySelector('#editor .cm-transclude-body'); return b && [b.className, b.textContent]`);
    await app2.waitFor(async () => (await body())?.[1] !== undefined && (await body())[1] !== '载入中…', { what: 'the frame to leave 载入中…' });
    assert.deepEqual(await body(), ['cm-transclude-body cm-transclude-err', '无法显示 inner.md：模块载入失败']);
  });
});
