// How the live preview lays out what it draws, in the real window with the
// pointer and keys of the X server: a wide formula scrolls in its own block,
// a click keeps the clicked text where it was (code headers, images and
// formulas that show their source or are drawn again), embedded notes show
// no blank lines, a broken image shows only its text, links keep the accent
// in the dark theme, the line-number gutter has no fold toggles (and shows in
// every tab, and is gone when line numbers are off), the emoji
// list keeps its table's order, and a zoomed image is resized from the width
// it is drawn at, and the editor's height estimates come from a text line, not
// a code line. One program serves every test of this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startApp, stopApp, sleep } from './harness.mjs';
import { VIEW, docText, menu, openInTab } from './page_helpers.mjs';
import { EMOJI_SHORTCODES } from '../../web/src/editor/emoji_shortcodes.js';

let desktop;
let app;

function mkImage(d, name, w, h) {
  d.write({ [name]: '' });
  execFileSync('convert', ['-size', `${w}x${h}`, 'xc:#3a5cd6', `PNG24:${d.path(name)}`]);
}

before(async () => {
  ({ desktop, app } = await startApp({
    afterFirstStart: true,
    prepare: (d) => {
      mkImage(d, 'pic.png', 320, 200);
      mkImage(d, 'wide.png', 320, 80);
    },
  }));
});
after(() => stopApp(app, desktop));

const FILLER = Array.from({ length: 60 }, (_, i) => `filler line ${i + 1}`).join('\n\n');

// Opens `text` (written to `name` first) with the cursor at its end.
async function open(name, text) {
  desktop.write({ [name]: text });
  await openInTab(app, desktop.path(name));
  await app.waitFor(async () => (await docText(app)) === text, { what: `text of ${name}` });
  await app.script(`${VIEW} view.dispatch({ selection: { anchor: view.state.doc.length } }); view.scrollDOM.scrollTop = 0;`);
}

// Moves the X pointer to a point of the page (client coordinates).
async function pointTo(x, y) {
  const top = await app.script('return window.outerHeight - window.innerHeight');
  desktop.xdotool('mousemove', '--window', app.windowId(), String(Math.round(x)), String(Math.round(y + top)));
}

async function clickAt(x, y) {
  await pointTo(x, y);
  desktop.xdotool('click', '1');
}

// Where character `pos` is on the screen (its left, top and the middle of its height).
const charBox = (pos) =>
  app.script(`${VIEW} const r = view.coordsAtPos(arguments[0], 1); return r && { left: r.left, top: r.top, mid: (r.top + r.bottom) / 2 };`, pos);

const selection = () => app.script(`${VIEW} const s = view.state.selection.main; return { anchor: s.anchor, head: s.head };`);

// Clicks the left part of character `pos`: the cursor goes right before it,
// and the character stays where it was on the screen, right after the click
// and once whatever the click made the editor draw anew has loaded.
async function clickKeepsText(label, pos) {
  const was = await charBox(pos);
  assert.ok(was, `${label}: the target is drawn`);
  await clickAt(was.left + 2, was.mid);
  await app.waitFor(async () => (await selection()).head === pos, { what: `${label}: the cursor at the clicked character` });
  assert.deepEqual(await selection(), { anchor: pos, head: pos }, `${label}: a click, not a selection`);
  for (const when of ['after the click', 'a moment later']) {
    const now = await charBox(pos);
    assert.ok(Math.abs(now.top - was.top) < 2, `${label}, ${when}: the clicked text moved from ${was.top} to ${now.top}`);
    await sleep(1200);
  }
}

test('a display formula wider than the editor scrolls inside its block', async () => {
  const terms = Array.from({ length: 60 }, (_, i) => `x_{${i}}^{${i}}`).join(' + ');
  await open('wide.md', `# Wide\n\ntext\n\n$$\n\\sum ${terms}\n$$\n\n\`\`\`js\nlet a = 1;\n\`\`\`\n\nend\n`);
  await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-math-block .katex')`), { what: 'the formula typeset' });
  const m = await app.script(`const s = document.querySelector('#editor .cm-scroller'), c = document.querySelector('#editor .cm-content');
    const f = document.querySelector('#editor .cm-math-block'), copy = document.querySelector('#editor .cm-code-copy');
    return { scroller: s.clientWidth, scrollWidth: s.scrollWidth, content: c.getBoundingClientRect().width,
      block: f.clientWidth, formula: f.scrollWidth, copyRight: copy.getBoundingClientRect().right, scrollerRight: s.getBoundingClientRect().left + s.clientWidth };`);
  assert.ok(m.content <= m.scroller, `content ${m.content}px in a scroller of ${m.scroller}px`);
  assert.ok(m.scrollWidth <= m.scroller, `the editor scrolls sideways: ${m.scrollWidth}px`);
  assert.ok(m.formula > m.block, `the formula (${m.formula}px) scrolls in its block (${m.block}px)`);
  assert.ok(m.copyRight <= m.scrollerRight, 'the copy button is in view');
});

// The editor estimates the heights of the lines it has not drawn from the
// text size it reads off a short line of bare text; a code line (smaller,
// monospaced) read for it would estimate the whole note anew as the page moves.
test('the text size the editor estimates heights by is a text line\'s, also beside short code lines', async () => {
  await open('code_lines.md', `\`\`\`js\nf(() => {\n  }\n})\n\`\`\`\n\n~~~\n}\n~~~\n\nshort text\n\n${FILLER}\n`);
  await app.waitFor(() => app.script(`return document.querySelectorAll('#editor .cm-md-codeline').length >= 4`), { what: 'the code drawn' });
  const m = await app.script(`${VIEW} const line = [...document.querySelectorAll('#editor .cm-line')].find((l) => l.textContent === 'short text');
    return { read: view.docView.measureTextSize().lineHeight, text: line.getBoundingClientRect().height };`);
  assert.ok(Math.abs(m.read - m.text) < 0.5, `the editor reads a line height of ${m.read}px, a text line is ${m.text}px`);
});

test('a click keeps the clicked text in place and lands on the character under the pointer', async () => {
  // The code block's header is one line, as tall as its fence line.
  const code = `intro\n\n\`\`\`js\nlet a = 1;\nlet b = 2;\n\`\`\`\n\n${FILLER}`;
  await open('code.md', code);
  await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-code-head')`), { what: 'the code header' });
  const heights = await app.script(`const head = document.querySelector('#editor .cm-code-head').closest('.cm-line');
    return [head.getBoundingClientRect().height, head.nextElementSibling.getBoundingClientRect().height];`);
  assert.ok(Math.abs(heights[0] - heights[1]) < 2, `header line ${heights[0]}px, code line ${heights[1]}px`);
  await clickKeepsText('into the code', code.indexOf('b = 2'));

  // Leaving an image's source or a formula's source draws it again above the clicked line.
  const blocks = {
    image: { text: '![pic](pic.png)', source: 'pic](' },
    formula: { text: '$$\n\\frac{a}{b} + \\int_0^1 x\\,dx\n$$', source: 'frac' },
  };
  for (const [label, { text, source }] of Object.entries(blocks)) {
    const doc = `intro\n\n${text}\n\nthe line below\n\n${FILLER}`;
    await open(`${label}.md`, doc);
    await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-md-img img[src^="nibrel-file:"], #editor .cm-math-block .katex')`), {
      what: `the ${label} drawn`,
    });
    await sleep(300);
    // The cursor goes into the source with a click on the drawn block.
    const block = await app.script(`const r = document.querySelector('#editor .cm-md-img, #editor .cm-math-block').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    await clickAt(block.x, block.y);
    await app.waitFor(() => app.script(`return [...document.querySelectorAll('#editor .cm-line')].some((l) => l.textContent.includes(arguments[0]))`, source), {
      what: `the ${label}'s source shown`,
    });
    await sleep(300);
    await clickKeepsText(`below the ${label}`, doc.indexOf('line below'));
    assert.equal(await app.script(`return !!document.querySelector('#editor .cm-md-img, #editor .cm-math-block')`), true, `the ${label} drawn again`);
  }
});

test('an embedded note shows its blocks without blank lines between them', async () => {
  desktop.write({ 'notes.md': '# Notes\n\nfirst paragraph\n\n- one\n- two\n\nsecond paragraph\n' });
  await open('embed.md', 'before\n\n![[notes.md]]\n\nafter\n');
  await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-transclude-body h1')`), { what: 'the note rendered' });
  // The line breaks between the rendered blocks take no room.
  const gaps = await app.script(`const body = document.querySelector('#editor .cm-transclude-body');
    return [...body.childNodes].filter((n) => n.nodeType === 3).map((n) => {
      const r = document.createRange(); r.selectNodeContents(n);
      return [...r.getClientRects()].reduce((h, rect) => h + rect.height, 0);
    });`);
  assert.ok(gaps.length > 0);
  assert.deepEqual(gaps.filter((h) => h > 0), [], 'room taken by the breaks between blocks');
});

test('a missing image shows an empty box with its text, not the web view\'s broken-image frame', async () => {
  await open('broken.md', 'intro\n\n![a missing picture](missing.png)\n\nend\n');
  await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-md-img.broken')`), { what: 'the image marked broken' });
  const shown = await app.script(`const s = document.querySelector('#editor .cm-md-img.broken');
    return { img: s.querySelector('img').getClientRects().length, text: getComputedStyle(s, '::after').content };`);
  assert.deepEqual(shown, { img: 0, text: '"🖼 图片无法加载"' });
});

test('in the dark theme a link is drawn in the accent colour', async () => {
  await open('link.md', 'a [link text](https://example.org) here\n\nend\n');
  // The theme button goes auto, light, dark.
  while ((await app.script('return document.documentElement.dataset.theme')) !== 'dark') await app.click('#btn-theme');
  const colours = await app.script(`const link = document.querySelector('#editor .cm-md-link');
    const walker = document.createTreeWalker(link, NodeFilter.SHOW_TEXT);
    const accent = document.createElement('span'); accent.style.color = 'var(--accent)'; document.body.append(accent);
    const want = getComputedStyle(accent).color; accent.remove();
    const got = [];
    while (walker.nextNode()) got.push(getComputedStyle(walker.currentNode.parentElement).color);
    return { want, got };`);
  assert.ok(colours.got.length > 0);
  assert.deepEqual(colours.got, colours.got.map(() => colours.want));
  await app.click('#btn-theme'); // back to auto
});

test('line numbers show without a fold gutter, also in a tab opened before they were switched on', async () => {
  await open('numbered_later.md', 'one\ntwo\nthree\n');
  await open('lines.md', '# Head\n\n```js\nlet a = 1;\nlet b = 2;\n```\n\nend\n');
  await menu(app, 'toggle_lines');
  await app.waitFor(() => app.script(`return document.getElementById('editor').classList.contains('show-lines')`), { what: 'line numbers on' });
  // The gutters drawn with a width, and the first numbers of the line-number gutter (past its hidden spacer).
  const shown = () =>
    app.script(`return [...document.querySelectorAll('#editor .cm-gutter')].filter((g) => g.getBoundingClientRect().width > 0)
      .map((g) => g.classList.contains('cm-lineNumbers') ? [...g.querySelectorAll('.cm-gutterElement')].filter((e) => e.style.visibility !== 'hidden').map((e) => e.textContent).slice(0, 3).join(' ') : g.className)`);
  const gutters = await shown();
  await open('numbered_later.md', 'one\ntwo\nthree\n');
  const later = await shown();
  await menu(app, 'toggle_lines');
  const off = await app.script(`return document.querySelectorAll('#editor .cm-gutter').length`);
  assert.deepEqual(gutters, ['1 2 3']);
  assert.deepEqual(later, ['1 2 3']);
  assert.equal(off, 0);
});

test('the emoji list keeps the table\'s order', async () => {
  await open('emoji.md', 'start\n\n');
  await app.click('#editor .cm-content');
  app.key('ctrl+End');
  const labels = () =>
    app.script(`return [...document.querySelectorAll('.cm-tooltip-autocomplete li .cm-completionLabel')].slice(0, 5).map((e) => e.textContent)`);
  // The list follows the typed text a moment later: waits for it to show what
  // is expected, and compares what it last showed.
  const shows = async (want, what) => {
    await app.waitFor(async () => JSON.stringify(await labels()) === JSON.stringify(want), { what, timeout: 5000 }).catch(() => {});
    assert.deepEqual(await labels(), want, what);
  };
  const names = Object.keys(EMOJI_SHORTCODES).map((n) => `:${n}:`);
  app.type(':');
  app.key('ctrl+space');
  await shows(names.slice(0, 5), 'everything offered, in order');
  app.type('s');
  await shows(names.filter((n) => n.startsWith(':s')).slice(0, 5), 'what starts as typed, in order');
  app.key('Escape');
});

test('a zoomed image is resized from the width it is drawn at', async () => {
  await open('zoom.md', 'intro\n\n<img src="wide.png" style="zoom: 50%">\n\nend\n');
  await app.waitFor(() => app.script(`const i = document.querySelector('#editor .cm-md-img img'); return i && i.complete && i.naturalWidth > 0`), {
    what: 'the image loaded',
  });
  const handle = await app.script(`const s = document.querySelector('#editor .cm-md-img'), h = s.querySelector('.cm-img-resize').getBoundingClientRect();
    return { drawn: s.getBoundingClientRect().width, x: h.left + h.width / 2, y: h.top + h.height / 2 };`);
  assert.equal(Math.round(handle.drawn), 160);
  await pointTo(handle.x, handle.y);
  await sleep(200);
  desktop.xdotool('mousedown', '1');
  for (let i = 0; i < 4; i++) {
    desktop.xdotool('mousemove_relative', '--', '5', '0');
    await sleep(50);
  }
  desktop.xdotool('mouseup', '1');
  await app.waitFor(async () => /<img width="\d+" src="wide\.png">/.test(await docText(app)), { what: 'the width written' });
  const width = Number(/width="(\d+)"/.exec(await docText(app))[1]);
  assert.ok(Math.abs(width - 180) <= 2, `drawn at 160px and dragged 20px: width ${width}`);
});
