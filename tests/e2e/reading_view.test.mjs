// The reading view and the view modes in the real window: the rendered
// document (math, a diagram, a table, a local image with a Chinese name),
// what the cleaner keeps and drops, links that never navigate the page, a
// second toggle during a render, and each mode's toggle with its class.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, join, readFileSync, sleep, withApp } from './harness.mjs';
import { VIEW, menu, openInTab, tabs, waitText } from './page_helpers.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

export const DOC = [
  '# 标题',
  '',
  'Inline $x_1*y*$ math and a [relative link](other.md) and [a jump](#down).',
  '',
  '$$',
  '\\frac{a}{b}',
  '$$',
  '',
  '```mermaid',
  'graph TD',
  '  A[开始] --> B[结束]',
  '```',
  '',
  '| 名 | 值 |',
  '|---|---|',
  '| a | 1 |',
  '',
  '![图|40](截图.png)',
  '',
  '- [x] done',
  '',
  '<form action="x"><input type="text" name="q"><button>go</button></form>',
  '<img src="x" onerror="window.__hostile = 1"><a href="javascript:window.__hostile = 2">js</a>',
  '<style>#app { display: none }</style><div id="editor">shadow</div>',
  '<video src="clip.mp4"></video>',
  '',
  '<p id="down">bottom</p>',
  '',
].join('\n');

export const FILES = { 'doc.md': DOC, '截图.png': PNG, 'other.md': '# other' };

const readingState = (app) =>
  app.script(`return {
    cls: document.getElementById('app').classList.contains('reading'),
    articles: document.querySelectorAll('#reading-view > article.rv-article').length,
    text: document.getElementById('reading-view').textContent,
  }`);

async function readingOn(app) {
  await app.click('#btn-reading');
  await waitText(app, '#perf', '阅读模式（Esc 退出）');
}

test('the reading view, the cleaner, links, a second toggle, and the modes', async () => {
  await withApp({ files: FILES, args: ['doc.md'], afterFirstStart: true }, async (app, desktop) => {
    await app.waitFor(async () => (await tabs(app)).some((t) => t.name === 'doc.md'), { what: 'doc.md open' });

    // ---- what the view shows
    await readingOn(app);
    const seen = await app.script(`const v = document.getElementById('reading-view');
      const img = v.querySelector('img[alt="图"]');
      return {
        h1: v.querySelector('h1')?.textContent,
        katex: v.querySelectorAll('.katex').length,
        display: v.querySelectorAll('.katex-display').length,
        annotation: v.querySelector('annotation')?.textContent,
        svgText: v.querySelector('.mermaid-fig svg')?.textContent,
        foreign: v.querySelectorAll('.mermaid-fig foreignObject').length,
        svgStyle: v.querySelectorAll('.mermaid-fig svg style').length,
        cells: [...v.querySelectorAll('td')].map((c) => c.textContent),
        img: img && { src: img.getAttribute('src').slice(0, 22), width: img.getAttribute('width'), loaded: img.naturalWidth },
        checkbox: v.querySelectorAll('input[type=checkbox][disabled]').length,
        inputs: [...v.querySelectorAll('input:not([type=checkbox]), form, button, style, script')].filter((e) => !e.closest('.mermaid-fig svg')).map((e) => e.outerHTML.slice(0, 80)),
        handlers: [...v.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name))).length,
        jsLinks: [...v.querySelectorAll('a')].filter((a) => /^javascript:/i.test(a.getAttribute('href') || '')).length,
        shadow: v.querySelector('#editor'),
        video: v.querySelector('video')?.getAttribute('src'),
        appShown: getComputedStyle(document.getElementById('app')).display,
        leftovers: [...document.body.children].filter((e) => /^d?artmmd/.test(e.id)).length,
      };`);
    assert.equal(seen.h1, '标题');
    assert.equal(seen.katex, 2);
    assert.equal(seen.display, 1);
    assert.equal(seen.annotation, 'x_1*y*', 'the TeX source is not touched by the Markdown parser');
    assert.match(seen.svgText, /开始/);
    assert.ok(seen.foreign >= 1, "mermaid's labels stay");
    assert.equal(seen.svgStyle, 1, "the diagram's own scoped style stays");
    assert.deepEqual(seen.cells, ['a', '1']);
    assert.deepEqual(seen.img, { src: 'data:image/png;base64,', width: '40', loaded: 1 });
    assert.equal(seen.checkbox, 1);
    assert.deepEqual(seen.inputs, []);
    assert.equal(seen.handlers, 0);
    assert.equal(seen.jsLinks, 0);
    assert.equal(seen.shadow, null, 'an id of the page is not taken');
    assert.equal(seen.video, `nibrel-file://localhost${desktop.work.split('/').map(encodeURIComponent).join('/')}/clip.mp4`);
    assert.equal(seen.leftovers, 0);
    assert.equal(await app.script('return window.__hostile ?? null'), null);

    // ---- links: a relative one does nothing, an anchor scrolls, every tab stays
    const before = await tabs(app);
    const href = await app.script('return location.href');
    await app.script(`document.querySelector('#reading-view a[href="other.md"]').click()`);
    await app.script(`document.querySelector('#reading-view a[href="#down"]').click()`);
    await sleep(500);
    assert.equal(await app.script('return location.href'), href);
    assert.deepEqual(await tabs(app), before);
    assert.ok(await app.script('return document.getElementById("reading-view").scrollTop > 0'), 'the anchor scrolled');
    // A navigation of the main frame is refused while the view is shown.
    await app.script('location.href = "nibrel://localhost/index.html?again"');
    await sleep(500);
    assert.equal(await app.script('return location.href'), href);
    assert.equal((await readingState(app)).cls, true);

    // ---- Escape leaves; two toggles in a row end where they began
    app.key('Escape');
    await app.waitFor(async () => !(await readingState(app)).cls, { what: 'reading view off' });
    assert.deepEqual(await readingState(app), { cls: false, articles: 0, text: '' });
    assert.equal(await app.text('#perf'), '');
    await app.script(`document.getElementById('btn-reading').click(); document.getElementById('btn-reading').click();`);
    await sleep(1500);
    assert.deepEqual(await readingState(app), { cls: false, articles: 0, text: '' });
    await app.script(`const b = document.getElementById('btn-reading'); b.click(); b.click(); b.click();`);
    await waitText(app, '#perf', '阅读模式（Esc 退出）');
    const on = await readingState(app);
    assert.equal(on.cls, true);
    assert.equal(on.articles, 1);
    await app.click('#btn-reading');

    // ---- source, focus and big-document mode through the menu ids
    const editorState = () =>
      app.script(`return {
        dim: document.querySelectorAll('#editor .cm-focus-dim').length,
        math: document.querySelectorAll('#editor .cm-math-inline, #editor .cm-math-block').length,
      }`);
    const modes = [
      ['toggle_source', '源代码模式', '实时预览', (s) => s.math === 0, (s) => s.math > 0],
      ['toggle_focus', '专注模式 开', '专注模式 关', (s) => s.dim > 0, (s) => s.dim === 0],
    ];
    for (const [id, onText, offText, whenOn, whenOff] of modes) {
      await menu(app, id);
      await waitText(app, '#perf', onText);
      await app.waitFor(async () => whenOn(await editorState()), { what: `${id} on` });
      await menu(app, id);
      await waitText(app, '#perf', offText);
      await app.waitFor(async () => whenOff(await editorState()), { what: `${id} off` });
    }
    await menu(app, 'toggle_bigdoc');
    await waitText(app, '#perf', '大文档模式 开：纯文本编辑，无实时渲染（撤销历史已重置）');
    await app.waitFor(async () => (await editorState()).math === 0, { what: 'a plain state' });
    assert.equal((await tabs(app)).find((t) => t.active).dirty, false);
    await menu(app, 'toggle_bigdoc');
    await waitText(app, '#perf', '大文档模式 关：恢复实时渲染（超大文件可能变卡；撤销历史已重置）');
    await app.waitFor(async () => (await editorState()).math > 0, { what: 'the live preview back' });
    assert.equal((await tabs(app)).find((t) => t.active).dirty, false);

    // ---- typewriter mode keeps the cursor's line in the middle of the view
    desktop.write({ 'tall.md': `${Array.from({ length: 300 }, (_, i) => `line ${i + 1}`).join('\n\n')}\n` });
    await openInTab(app, desktop.path('tall.md'));
    // The view to the top, then the cursor onto `line` without asking the view to follow it.
    const putCursor = (line) =>
      app.script(`${VIEW} view.scrollDOM.scrollTop = 0;
        view.dispatch({ selection: { anchor: view.state.doc.line(arguments[0]).from } });`, line);
    // How far the cursor's line is from the middle of the view, in pixels (-1: not drawn).
    const offCentre = () =>
      app.script(`${VIEW} const c = view.coordsAtPos(view.state.selection.main.head);
        const s = view.scrollDOM.getBoundingClientRect();
        return c ? Math.abs((c.top + c.bottom) / 2 - (s.top + s.bottom) / 2) : -1;`);
    await menu(app, 'toggle_typewriter');
    await waitText(app, '#perf', '打字机模式 开');
    await putCursor(301);
    await app.waitFor(async () => { const d = await offCentre(); return d >= 0 && d < 30; }, { what: 'the cursor line in the middle' });
    await menu(app, 'toggle_typewriter');
    await waitText(app, '#perf', '打字机模式 关');
    await putCursor(401);
    await sleep(500);
    assert.equal(await app.script(`${VIEW} return view.scrollDOM.scrollTop`), 0, 'off: the view stays where it was');
  });
});

// Each frame from the toggle on, as the page would draw it: where the view
// and the editor's column are, what is on top at the column's middle, where
// the focus is after the editor was asked to take it, whether screen readers
// are told to leave the column alone, and, while the column
// is still laid out under the view, where its contents block is and how far
// the editor scrolls; until the column has been out for two frames.
const SHOW_FRAMES = `
  const col = document.getElementById('editor-col');
  const view = document.getElementById('reading-view');
  const app = document.getElementById('app');
  const scroller = document.querySelector('#editor .cm-scroller');
  const content = document.querySelector('#editor .cm-content');
  const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].join(); };
  const under = () => [box(document.querySelector('#editor .cm-md-toc')), scroller.scrollTop, scroller.scrollHeight].join(' ');
  content.focus();
  const column = box(col);
  const before = under();
  const r = col.getBoundingClientRect();
  const frames = [];
  await new Promise((done) => {
    const tick = () => {
      const out = getComputedStyle(col).display === 'none';
      if (app.classList.contains('reading')) {
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        content.focus({ preventScroll: true });
        frames.push({ view: box(view), onTop: view.contains(top), focusInColumn: col.contains(document.activeElement), unread: out || col.getAttribute('aria-hidden') === 'true', out, under: out ? before : under() });
      }
      if (frames.filter((f) => f.out).length >= 2) done();
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    window.__nibrel.emit('menu', 'toggle_reading');
  });
  return { column, before, frames };`;

// The editor's column as the user finds it again: its box, its contents
// block's entries and box, the scroll, the focus.
const COLUMN_BACK = `
  const r = document.getElementById('editor-col').getBoundingClientRect();
  const toc = document.querySelector('#editor .cm-md-toc');
  const entries = [...document.querySelectorAll('#editor .cm-md-toc-item')];
  return {
    column: [r.left, r.top, r.width, r.height].join(),
    view: getComputedStyle(document.getElementById('reading-view')).display,
    focused: document.getElementById('editor').contains(document.activeElement),
    ariaHidden: document.getElementById('editor-col').getAttribute('aria-hidden'),
    scrollTop: document.querySelector('#editor .cm-scroller').scrollTop,
    toc: toc && { style: toc.getAttribute('style'), height: toc.getBoundingClientRect().height },
    entries: entries.filter((e) => e.offsetHeight > 0).map((e) => { const b = e.getBoundingClientRect(); return [b.top, b.height, e.textContent].join(); }),
  };`;

// A note whose contents block lists 1,200 headings: its entries leave the
// page before the column, a few hundred a frame.
const TOC_NOTE = ['intro', '', '[toc]', '', ...Array.from({ length: 1200 }, (_, i) => `## 第 ${i} 节\n\ntext ${i}\n`)].join('\n');

test("the reading view takes the editor column's place from its first frame, and the column leaves the page", async () => {
  const cases = [
    { name: 'doc.md', entries: 0 },
    { name: 'toc.md', entries: 1200, scroll: 300 },
    { name: 'toc.md', entries: 1200, scroll: 300, sidebarHidden: true },
  ];
  await withApp({ files: { ...FILES, 'toc.md': TOC_NOTE }, args: ['doc.md'], afterFirstStart: true }, async (app, desktop) => {
    await app.waitFor(async () => (await tabs(app)).some((t) => t.name === 'doc.md'), { what: 'doc.md open' });
    for (const c of cases) {
      const label = c.sidebarHidden ? `${c.name}, the sidebar hidden` : c.name;
      if (c.name !== 'doc.md') await openInTab(app, desktop.path(c.name));
      if (c.sidebarHidden) {
        await menu(app, 'toggle_sidebar');
        await app.waitFor(() => app.script(`return document.getElementById('sidebar').offsetWidth === 0`), { what: 'the sidebar hidden' });
      }
      await app.waitFor(() => app.script(`return document.querySelectorAll('#editor .cm-md-toc-item').length`).then((n) => n === c.entries), { what: `${c.name}: ${c.entries} entries` });
      // The editor's own drawings first (doc.md's diagram comes when its
      // library has loaded): the column is then settled before the view.
      await app.waitFor(() => app.script(`return [...document.querySelectorAll('#editor .cm-mermaid')].every((d) => d.querySelector('svg'))`), { what: `${c.name}: its diagrams drawn in the editor` });
      await app.script(`document.querySelector('#editor .cm-content').focus(); document.querySelector('#editor .cm-scroller').scrollTop = arguments[0]`, c.scroll ?? 0);
      await sleep(300);
      const start = await app.script(COLUMN_BACK);
      const { column, before, frames } = await app.script(SHOW_FRAMES);
      assert.ok(frames.length >= 2, JSON.stringify(frames));
      for (const f of frames) {
        // In every frame the view covers the column's box and is what shows
        // there, nothing in the column keeps the focus, and nothing in the
        // column moves while it is still laid out.
        assert.deepEqual(f, { ...f, view: column, onTop: true, focusInColumn: false, unread: true, under: before }, label);
      }
      await waitText(app, '#perf', '阅读模式（Esc 退出）');
      assert.equal(await app.script(`return getComputedStyle(document.getElementById('editor-col')).display`), 'none');

      // Toggled off: the column, its contents block and every entry are back
      // where they were, the view gone, the editor focused.
      await app.script(`window.__nibrel.emit('menu', 'toggle_reading')`);
      await app.waitFor(() => app.script(`return !document.getElementById('app').classList.contains('reading')`), { what: 'reading view off' });
      const back = await app.script(COLUMN_BACK);
      assert.deepEqual(back, { ...start, column, view: 'none', focused: true }, label);
      assert.equal(back.toc?.style ?? null, null, label);
      assert.equal(start.entries.length, c.entries, label);

      // Toggled off again while the column is still under the view (with the
      // contents block, in the frame after its first entries left): the same
      // column comes back.
      const early = await app.asyncScript(`const [withEntries, done] = arguments; const frame = () => new Promise((r) => requestAnimationFrame(r));
        const col = document.getElementById('editor-col');
        window.__nibrel.emit('menu', 'toggle_reading');
        (async () => {
          let frames = 0;
          while (!(document.getElementById('app').classList.contains('reading') && (!withEntries || col.querySelector('.cm-md-toc-item[hidden]'))) && frames++ < 600) await frame();
          const under = getComputedStyle(col).display !== 'none';
          window.__nibrel.emit('menu', 'toggle_reading');
          await frame(); await frame();
          done(under);
        })();`, c.entries > 0);
      assert.equal(early, true, `${label}: toggled off with the column under the view`);
      assert.deepEqual(await app.script(COLUMN_BACK), { ...start, column, view: 'none', focused: true }, `${label}, toggled off at once`);
    }
  });
});

// A note that lays a program command over the whole window. Wherever it is
// shown, clicks on it run nothing and the window's own bars stay on top.
const OVERLAY = [
  '# overlay',
  '',
  '<div class="trap" data-command="recent_clear" data-fmt="hr" style="position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647;background:#f006">trap</div>',
  '',
  'after',
  '',
].join('\n');

test("a document's markup runs no command and stays inside its own box", async () => {
  const files = { 'overlay.md': OVERLAY, 'host.md': 'host\n\n![[overlay.md]]\n\nbelow\n' };
  await withApp({ files, args: ['overlay.md'], afterFirstStart: true }, async (app, desktop) => {
    const recents = () => JSON.parse(readFileSync(join(desktop.dataDir, 'recents.json'), 'utf8'));
    await app.waitFor(() => existsSync(join(desktop.dataDir, 'recents.json')) && recents().length > 0, { what: 'a recent file' });
    const kept = recents();
    // In the frame `css` shows: what the cleaner kept of the note's command,
    // which of the window's own controls the note covers, and whether it
    // covers the point just left of the frame.
    const hits = (frame) =>
      app.script(`const at = (x, y) => document.elementFromPoint(x, y);
        const mid = (e) => { const r = e.getBoundingClientRect(); return at((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
        const frame = document.querySelector(arguments[0]).getBoundingClientRect();
        const trap = document.querySelector(arguments[0] + ' .trap');
        return {
          kept: trap && [trap.dataset.command ?? null, trap.dataset.fmt ?? null],
          covered: ['#btn-save', '#btn-reading', '#tab-add', '.editor-toolbar [data-fmt="bold"]', '#filepath']
            .filter((css) => document.querySelector(css)?.offsetParent && mid(document.querySelector(css))?.closest('.trap')),
          outside: !!at(frame.left - 4, frame.top + 10)?.closest('.trap'),
        };`, frame);
    const clickAt = async (css) => {
      const r = await app.script(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return [Math.round((r.left + r.right) / 2), Math.round(r.top + 12)];`, css);
      await app.pointer([
        { type: 'pointerMove', x: r[0], y: r[1], origin: 'viewport' },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ]);
      await sleep(500);
    };

    // ---- the reading view
    await readingOn(app);
    assert.deepEqual(await hits('#reading-view article'), { kept: [null, null], covered: [], outside: false });
    await clickAt('#reading-view .trap');
    assert.deepEqual(recents(), kept, 'a click on the note cleared nothing');
    await clickAt('#btn-reading');
    await app.waitFor(async () => !(await readingState(app)).cls, { what: 'the toolbar button left the reading view' });

    // ---- the same note embedded into another
    await openInTab(app, desktop.path('host.md'));
    await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-transclude-body .trap')`), { what: 'the embed' });
    assert.deepEqual(await hits('#editor .cm-transclude'), { kept: [null, null], covered: [], outside: false });
    await clickAt('#editor .cm-transclude-body .trap');
    assert.deepEqual(recents().filter((p) => kept.includes(p)), kept, 'a click on the embed cleared nothing');
    assert.equal(await app.script(`${VIEW} return view.state.doc.toString()`), files['host.md']);
  });
});

// A note long enough to be drawn piece by piece: its end, an anchor far
// down, the page's find and a diagram at the end all reach the last piece.
const LONG = [
  '# 长笔记',
  '',
  '[跳到末尾](#far-end)',
  '',
  ...Array.from({ length: 4000 }, (_, i) => `第 ${i} 段：some words of paragraph ${i}, with *emphasis* and \`code\` and $x_${i}$.\n`),
  '<h2 id="far-end">末尾的标题</h2>',
  '',
  '```mermaid',
  'graph TD',
  '  E1[尾部开始] --> E2[尾部结束]',
  '```',
  '',
  '最后一段 the very last paragraph.',
  '',
].join('\n');

test('a long note in the reading view: its end, an anchor far down and the find reach the last piece', async () => {
  await withApp({ files: { 'long.md': LONG }, args: ['long.md'], afterFirstStart: true }, async (app) => {
    await app.waitFor(async () => (await tabs(app)).some((t) => t.name === 'long.md'), { what: 'long.md open' });
    const inView = (css) =>
      app.script(`const el = document.querySelector(arguments[0]); if (!el) return false;
        const r = el.getBoundingClientRect(); const v = document.getElementById('reading-view').getBoundingClientRect();
        return r.bottom > v.top && r.top < v.bottom;`, css);

    // The link at the top, clicked as soon as the view is shown, lands on the heading at the end.
    await readingOn(app);
    await app.script(`document.querySelector('#reading-view a[href="#far-end"]').click()`);
    await app.waitFor(() => inView('#reading-view [id$="far-end"]'), { what: 'the far heading in view', timeout: 60000 });

    // Scrolled to its end, the view shows the last paragraph and draws the diagram there.
    await app.waitFor(() => app.script(`return !document.getElementById('reading-view').hasAttribute('aria-busy')`), { what: 'all drawn', timeout: 60000 });
    await app.script(`const v = document.getElementById('reading-view'); v.scrollTop = v.scrollHeight;`);
    // The article's blocks come in a box per piece.
    await app.waitFor(() => inView('#reading-view article > .rv-piece:last-child > p:last-child'), { what: 'the last paragraph in view' });
    assert.equal(await app.script(`return document.querySelector('#reading-view article > .rv-piece:last-child > p:last-child').textContent`), '最后一段 the very last paragraph.');
    await app.waitFor(() => app.script(`return /尾部结束/.test(document.querySelector('#reading-view .mermaid-fig svg')?.textContent ?? '')`), { what: 'the diagram at the end' });
    // Its formulas are typeset as they come near the view: those at the end
    // are, and the view holds a few hundred of the 4,000, the rest as their TeX.
    await app.waitFor(() => app.script(`return !![...document.querySelectorAll('#reading-view article > .rv-piece > p')].at(-2)?.querySelector('.katex')`), { what: 'the formulas at the end typeset' });
    const maths = await app.script(`const v = document.getElementById('reading-view');
      return { typeset: v.querySelectorAll('.katex').length, waiting: v.querySelectorAll('.math-later').length };`);
    assert.ok(maths.typeset < 1000, `${maths.typeset} of 4000 typeset`);
    assert.equal(maths.typeset + maths.waiting, 4000);

    // The page's find, from the top, finds text far down.
    await app.script(`document.getElementById('reading-view').scrollTop = 0; getSelection().removeAllRanges();`);
    assert.equal(await app.script(`return window.find('第 3999 段')`), true);
    assert.match(await app.script(`return getSelection().anchorNode?.parentElement?.textContent ?? ''`), /^第 3999 段/);

    // The boxes of the pieces show nothing of their own: with the blocks put
    // straight into the article, every block stays where it was, as large.
    const boxes = await app.script(`const a = document.querySelector('#reading-view article');
      const blocks = [...a.querySelectorAll(':scope > .rv-piece > *')];
      const boxes = a.children.length;
      const place = () => blocks.map((b) => { const r = b.getBoundingClientRect(); return [r.top, r.left, r.width, r.height].join(); });
      const before = place();
      for (const box of [...a.children]) box.replaceWith(...box.childNodes);
      const after = place();
      return { boxes, blocks: blocks.length, moved: before.filter((p, i) => p !== after[i]).length };`);
    assert.ok(boxes.boxes > 10, `${boxes.boxes} pieces`);
    assert.equal(boxes.moved, 0, `${boxes.moved} of ${boxes.blocks} blocks moved`);
  });
});

test('a long note with many footnotes: one list of them all at its end, in order, with their links', async () => {
  const N = 600;
  const text = [
    '# 脚注',
    '',
    ...Array.from({ length: N }, (_, i) => `第 ${i} 段 refers to [^n${i}] and, again, [^n${(i + 1) % N}].\n`),
    ...Array.from({ length: N }, (_, i) => `[^n${i}]: 注 ${i}, with *emphasis* and $y_${i}$.\n`),
  ].join('\n');
  await withApp({ files: { 'notes.md': text }, args: ['notes.md'], afterFirstStart: true }, async (app) => {
    await app.waitFor(async () => (await tabs(app)).some((t) => t.name === 'notes.md'), { what: 'notes.md open' });
    await readingOn(app);
    await app.waitFor(() => app.script(`return !document.getElementById('reading-view').hasAttribute('aria-busy')`), { what: 'all drawn', timeout: 60000 });
    const list = await app.script(`const a = document.querySelector('#reading-view article');
      const sections = a.querySelectorAll('section[data-footnotes]');
      const items = [...a.querySelectorAll('section[data-footnotes] > ol > li')];
      return {
        sections: sections.length,
        last: a.lastElementChild.lastElementChild === sections[0],
        lists: a.querySelectorAll('section[data-footnotes] ol').length,
        ids: items.map((li) => li.id),
        texts: items.map((li) => li.querySelector('p')?.firstChild?.textContent),
        backlinks: items.map((li) => li.querySelectorAll('a[data-footnote-backref]').length),
        refs: a.querySelectorAll('sup > a[data-footnote-ref]').length,
      };`);
    assert.equal(list.sections, 1);
    assert.equal(list.last, true, 'the list is the last element');
    assert.equal(list.lists, 1);
    assert.deepEqual(list.ids, Array.from({ length: N }, (_, i) => `user-content-footnote-n${i}`));
    assert.deepEqual(list.texts, Array.from({ length: N }, (_, i) => `注 ${i}, with `));
    assert.deepEqual(list.backlinks, Array(N).fill(2));
    assert.equal(list.refs, 2 * N);
  });
});
