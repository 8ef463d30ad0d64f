// Formulas in the real window: where the editor finds them (as the reading
// view does), what the extras around them draw, and where an edited line's
// formulas are painted. One program serves every test of this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { failing, startApp, stopApp, sleep, join, OUT } from './harness.mjs';
import { docText, openAtEnd, waitText } from './page_helpers.mjs';

let desktop;
let app;

before(async () => ({ desktop, app } = await startApp()));
after(() => stopApp(app, desktop));

const open = (name, text) => openAtEnd(app, desktop, name, text);

const lines = () => app.script(`return [...document.querySelectorAll('#editor .cm-line')].map((l) => l.textContent)`);

// The TeX of the typeset formulas in the editor under `css`.
const typeset = (css) =>
  app.script(`return [...document.querySelectorAll(arguments[0])].map((e) => e.querySelector('annotation')?.textContent ?? null)`, css);

const NOTE = [
  '勾股定理：$a^2$加$b^2$等于$c^2$。',
  '',
  '套餐价格从$5涨到$10，\\$5 和 \\$10。',
  '',
  '$$I(x)=-\\log p$$',
  '',
  '> $$H=-\\sum p\\log p$$',
  '',
  '熵的定义如下，$$',
  'H(X)=-\\sum_x p(x)\\log p(x)',
  '$$',
  '',
  '之后的正文 $x$。',
  '',
  '## 标题',
  '',
  '另一段，$$',
  'y=1',
  '$$',
  '',
  'end',
].join('\n');

test('formulas are found where the reading view finds them; no extra reaches into one', () =>
  failing(desktop, 'formulas-found', async () => {
    await open('note.md', NOTE);
    // Once the typesetter is in, every formula drawn from then on is typeset.
    await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-math-inline .katex')`), { what: 'formulas typeset' });
    await sleep(500);
    assert.deepEqual(await typeset('#editor .cm-math-inline'), ['a^2', 'b^2', 'c^2', 'x']);
    assert.equal(await app.script(`return document.querySelectorAll('#editor sup.cm-md-subsup').length`), 0, 'no superscript');
    // display formulas: on one line (also in a quote) and opened at the end of a text line
    assert.deepEqual(await typeset('#editor .cm-math-block'), [
      'I(x)=-\\log p',
      'H=-\\sum p\\log p',
      'H(X)=-\\sum_x p(x)\\log p(x)',
      'y=1',
    ]);
    assert.equal(await app.script(`return document.querySelectorAll('#editor .katex-error').length`), 0, 'no formula error');
    const shown = await lines();
    assert.ok(shown.includes('套餐价格从$5涨到$10，$5 和 $10。'), `prices as written, escapes hidden: ${shown}`);
    assert.ok(shown.includes('熵的定义如下，') && shown.includes('另一段，'), `the "$$" ending a text line hidden with its formula: ${shown}`);
    assert.ok(shown.some((l) => l.startsWith('之后的正文 ')), 'prose after a formula');
    assert.equal(await app.text('#editor .cm-md-h2'), '标题', 'the heading between two formulas is a heading');
    // the reading view shows the prices alike
    await app.click('#btn-reading');
    await waitText(app, '#perf', '阅读模式（Esc 退出）');
    await app.waitFor(() => app.script(`return !!document.querySelector('#reading-view .katex')`), { what: 'reading view typeset' });
    const reading = await app.text('#reading-view');
    assert.ok(reading.includes('套餐价格从$5涨到$10，$5 和 $10。'), reading);
    assert.equal(await app.script(`return document.querySelectorAll('#reading-view .katex-error').length`), 0);
    app.key('Escape');
    await app.waitFor(() => app.script(`return !document.getElementById('app').classList.contains('reading')`), { what: 'reading view left' });
    // a click on the formula in the quote shows its source
    // (A formula's MathML, with its TeX, comes a frame or a few after its drawing.)
    await app.waitFor(
      () =>
        app.script(`const e = [...document.querySelectorAll('#editor .cm-math-block')].find((e) => e.querySelector('annotation')?.textContent.startsWith('H='));
          if (e) e.id = 'quoted-formula';
          return !!e;`),
      { what: 'the quoted formula' },
    );
    await app.click('#quoted-formula');
    await app.waitFor(async () => (await lines()).some((l) => l.endsWith('$$H=-\\sum p\\log p$$')), { what: 'the quoted formula\'s source' });
  }));

test('prices typed with real keys stay text', () =>
  failing(desktop, 'formulas-prices', async () => {
    await open('prices.md', '开头\n\nend');
    app.key('ctrl+Home', 'End', 'Return');
    app.type('价格从$5涨到$10');
    await app.waitFor(async () => (await docText(app)).includes('价格从$5涨到$10'), { what: 'typed' });
    app.key('ctrl+End');
    await sleep(500);
    assert.equal(await app.script(`return document.querySelectorAll('#editor .cm-math-inline').length`), 0);
    assert.ok((await lines()).includes('价格从$5涨到$10'));
  }));

// The screen's pixels of the editor line holding `start`, as a PNG file.
async function lineShot(start, name) {
  const box = await app.script(
    `const line = [...document.querySelectorAll('#editor .cm-line')].find((l) => l.textContent.startsWith(arguments[0]));
     const r = line.getBoundingClientRect();
     return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height), top: window.outerHeight - window.innerHeight };`,
    start,
  );
  const geometry = desktop.xdotool('getwindowgeometry', '--shell', app.windowId());
  const at = Object.fromEntries(geometry.split('\n').map((l) => l.split('=')));
  const file = join(OUT, `${name}.png`);
  execFileSync('import', ['-window', 'root', '-crop', `${box.w}x${box.h}+${Number(at.X) + box.x}+${Number(at.Y) + box.top + box.y}`, '+repage', file], {
    env: desktop.env(),
  });
  return file;
}

test('formulas after an edited one are painted where they are laid out', () =>
  failing(desktop, 'formulas-paint', async () => {
    mkdirSync(OUT, { recursive: true });
    const text = '时间复杂度 $n$ 的算法，记为 $T(n)$，其中 $n$ 是规模。\n\n第二行';
    await open('paint.md', text);
    await app.waitFor(async () => (await typeset('#editor .cm-math-inline')).length === 3, { what: 'typeset' });
    // into the first formula with real keys: it shows its source, two letters go in
    app.key('ctrl+Home', 'Right', 'Right', 'Right', 'Right', 'Right', 'Right', 'Right', 'Right');
    app.type('ab');
    await app.waitFor(async () => (await docText(app)).startsWith('时间复杂度 $nab$'), { what: 'typed into the formula' });
    app.key('ctrl+End');
    await app.waitFor(async () => (await typeset('#editor .cm-math-inline'))[0] === 'nab', { what: 'the formula drawn again' });
    await sleep(800);
    const painted = await lineShot('时间复杂度', 'formulas-paint-after-edit');
    // the same line painted from scratch
    await app.script(`document.getElementById('editor').style.display = 'none'`);
    await sleep(300);
    await app.script(`document.getElementById('editor').style.display = ''`);
    await sleep(800);
    const fresh = await lineShot('时间复杂度', 'formulas-paint-fresh');
    const diff = spawnSync('compare', ['-metric', 'AE', '-fuzz', '10%', painted, fresh, 'null:'], { encoding: 'utf8' });
    assert.equal(diff.stderr.trim().split(' ')[0], '0', `pixels painted elsewhere than laid out (${painted} vs ${fresh})`);
  }));

test('a screen of formulas drawn at once is typeset within a few frames, each with its MathML, a repeated one drawn alike everywhere', () =>
  failing(desktop, 'formulas-many', async () => {
    // More formulas than one frame's typesetting: distinct ones, and one repeated on every line.
    const text = Array.from({ length: 400 }, (_, i) => `第 ${i} 行 $a_{${i}}+b^{${i}}$ 与 $\\frac{1}{2}$，然后 $c_${i % 10}$。`).join('\n\n');
    await open('many.md', text);
    const state = () =>
      app.script(`const els = [...document.querySelectorAll('#editor .cm-math-inline')];
        return { drawn: els.length, raw: els.filter((e) => !e.querySelector('.katex')).length,
          withoutMathML: els.filter((e) => e.querySelector('.katex') && !e.querySelector('.katex-mathml')).length,
          halves: new Set(els.filter((e) => e.querySelector('annotation')?.textContent === '\\\\frac{1}{2}').map((e) => e.innerHTML)).size };`);
    for (const move of ['ctrl+End', 'ctrl+Home']) {
      app.key(move);
      await app.waitFor(async () => {
        const s = await state();
        return s.drawn > 30 && s.raw === 0 && s.withoutMathML === 0;
      }, { what: `every formula typeset, with its MathML for screen readers, after ${move}`, timeout: 10000 });
      // The repeated formula is drawn alike everywhere (copies of the one typeset first).
      assert.equal((await state()).halves, 1, move);
    }
  }));

test('formulas paged into view are drawn typeset in the frame of the key, never as their TeX first', () =>
  failing(desktop, 'formulas-paged', async () => {
    // Distinct formulas on every line: a page of them is more than one frame's typesetting.
    const text = Array.from({ length: 600 }, (_, i) => `第 ${i} 行 $x_{${i}}^{2}+\\sqrt{${i}}$ 与 $\\frac{${i}}{${i + 1}}$ 和 $e^{${i}\\pi}$。`).join('\n\n');
    await open('paged.md', text);
    app.key('ctrl+Home');
    await app.waitFor(
      () => app.script(`const els = [...document.querySelectorAll('#editor .cm-math-inline')]; return els.length > 30 && els.every((e) => e.querySelector('.katex'))`),
      { what: 'the first page typeset' },
    );
    // KaTeX's font faces are loaded before the paging: a face first met by a
    // formula paged into view would load in that key's frames, and laying the
    // whole page out again then held them.
    await app.waitFor(
      () => app.script(`return [...document.fonts].filter((f) => f.family.includes('KaTeX_')).every((f) => f.status === 'loaded')`),
      { what: 'every KaTeX font face loaded before the paging' },
    );
    // After each frame's drawing (the editor's measure is a frame callback too): the formulas drawn as their TeX.
    await app.script(`window.__raw = []; window.__rawOn = true;
      const tick = () => setTimeout(() => {
        window.__raw.push([...document.querySelectorAll('#editor .cm-math-inline')].filter((e) => !e.querySelector('.katex')).length);
        if (window.__rawOn) requestAnimationFrame(tick);
      }, 0);
      requestAnimationFrame(tick);`);
    for (let i = 0; i < 3; i++) {
      await sleep(3000);
      app.key('Next');
    }
    await sleep(1000);
    const raw = await app.script(`window.__rawOn = false; return window.__raw`);
    assert.ok(raw.length > 30, `frames seen: ${raw.length}`);
    assert.deepEqual(raw.filter((n) => n > 0), [], 'formulas drawn as TeX while paging');
  }));
