// A document rendered piece by piece against the same passes run over the
// whole text in one go: the pieces joined are the same HTML.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { applyImageSizes, applyInlineExtras, codeHtml, openElements, protectCode, protectMath, restorePlaceholders } from '../src/export/render_model.js';
import { FIRST_PART, PART, laterKey, renderPieces, renderPiecesToPost } from '../src/export/render_pieces_model.js';
import { markdownToHtml } from '../src/core/markdown.js';
import { richNote } from '../../bench/lib/rich_corpus.mjs';

const typeset = (tex, display) => {
  if (tex === 'THROW') throw new Error('no');
  return `<M d="${display}">${tex}</M>`;
};
const diagram = (code) => (code.includes('BAD') ? null : `<svg>${code.length}</svg>`);
const images = (html) => html.replaceAll('src="pic.png"', 'src="data:image/png;base64,AA"');

// The pipeline over the whole text at once.
function whole(text) {
  const entries = [];
  let t = protectCode(text, entries).text;
  if (text.includes('$')) t = protectMath(t, entries, typeset);
  const html = markdownToHtml(applyInlineExtras(t), { footnotes: true });
  const diagrams = [];
  const htmls = entries.map((e) => {
    if (e.type === 'math') return e.html;
    if (e.type !== 'mermaid') return codeHtml(e);
    const svg = diagram(e.code);
    return svg === null ? codeHtml({ ...e, type: 'code', lang: '' }) : `<div class="mermaid-fig" data-diagram="${diagrams.push(svg) - 1}"></div>`;
  });
  return { html: images(applyImageSizes(restorePlaceholders(html, entries, htmls))), diagrams };
}

async function inPieces(text, current) {
  const pieces = [];
  let diagrams = [];
  let breaths = 0;
  const engines = { typeset: text.includes('$') ? typeset : null, diagram, images, current, breathe: async () => breaths++ };
  await renderPieces(text, (p) => { pieces.push(p.html); diagrams = p.diagrams; }, engines);
  return { pieces, html: pieces.join(''), diagrams, breaths };
}

const README = readFileSync(new URL('../node_modules/d3-sankey/node_modules/d3-shape/README.md', import.meta.url), 'utf8');
const filler = (n) => Array.from({ length: n }, (_, i) => `Paragraph ${i} with *some* words, ==marked== and $x_${i}$ math.`).join('\n\n');
const FAR = filler(400);

test('the pieces joined are the whole rendering', async () => {
  const cases = [
    ['rich note', richNote(200_000)],
    ['README twice', `${README}\n\n${README}`],
    ['a definition at the end used at the top', `See [the ref][r] and [r].\n\n${FAR}\n\n[r]: https://example.org "T"\n`],
    ['a definition in a quote at the end', `[q]\n\n${FAR}\n\n> [q]:\n> https://q.example\n`],
    ['a definition in a list item at the end', `[l]\n\n${FAR}\n\n- [l]: https://l.example\n`],
    ['definitions with an escaped bracket and a title on the next line, at the end',
      `[e\\]x] [t]\n\n${FAR}\n\n[e\\]x]: https://e.example\n\n[t]: https://t.example\n  "the title"\n`],
    ['footnotes defined at the end, one of several paragraphs and code', `[^1] and [^2] and [^1], [^none]\n\n${FAR}\n\n[^1]: The first note, with a [link](https://x.example) and $x$.\n\n[^2]: two words\n\n    more of it\n\n    \`\`\`js\n    code ==x==\n    \`\`\`\n\n[^unused]: never referred to\n`],
    ['footnotes defined in a list at the top, referred to past a cut', `- [^a]: in a list\n\n${filler(60)}\n\n[^a] ${FAR}\n\n[^b]\n\n[^b]: b`],
    ['fences in list items and quotes, past cuts', `${filler(60)}\n\n${'1. 设置为 `ON`：\n\n   ```sql title="s"\n   SET x = ON; -- $y$\n\n   SELECT 1;\n   ```\n\n> ```\n> q ==z==\n>\n> ```\n\n~~~\ntilde\n~~~\n\n'.repeat(200)}`],
    ['a fence and a formula with blank lines, past a cut', `${filler(60)}\n\n\`\`\`js\na\n\n\n${'b $x$ ==y==\n\n'.repeat(3000)}\`\`\`\n\n$$\nx\n\n${'y\n\n'.repeat(9000)}$$\n\n${filler(60)}`],
    ['a stray fence marker', `${filler(60)}\n\nuse \`\`\`js x to start one\n\n${FAR}`],
    ['a stray $$', `${filler(60)}\n\ncosts $$ and more\n\n${FAR}`],
    ['raw HTML open across blocks', `${filler(60)}\n\n<details>\n<summary>more</summary>\n\n${filler(200)}\n\n</details>\n\n<div>\n\n${filler(100)}\n\nno close\n`],
    ['an open comment', `${filler(60)}\n\n<!-- open\n\n${filler(200)}`],
    ['a placeholder written in the text', `${filler(60)}\n\n%%NIBRELTOK3%% and \`code\`\n\n${FAR}`],
    ['diagrams that draw and that do not, images', `${'```mermaid\ngraph TD\n  A --> B\n```\n\n![p|20](pic.png)\n\n```mermaid\nBAD\n```\n\n'.repeat(300)}`],
    ['lists and quotes over blank lines', `${filler(60)}\n\n${'- item\n\n  more of it\n\n- next\n\n> quote\n\n> [!NOTE]\n> callout\n\n'.repeat(400)}`],
    ['CRLF in an embedded part', `${filler(60)}\r\n\r\n${'line\r\n\r\n'.repeat(800)}`],
    ['$THROW$ and an empty text', `${filler(80)}\n\n$THROW$ and $$THROW$$\n\n${FAR}`],
    ['empty', ''],
  ];
  for (const [name, text] of cases) {
    const want = whole(text);
    const got = await inPieces(text);
    assert.equal(got.html, want.html, name);
    assert.deepEqual(got.diagrams, want.diagrams, name);
    // Only the last piece may leave an element open (one that the text never closes).
    for (const piece of got.pieces.slice(0, -1)) assert.deepEqual(openElements(piece), [], `${name}: a piece leaves an element open`);
  }
});

test('with math slots each formula is listed once, and the slots filled give the whole rendering', async () => {
  const text = `${richNote(100_000)}\n\n$THROW$ and $$THROW$$\n\n$x$ in \`$y$\`\n`;
  const pieces = [];
  let maths = [];
  const engines = { typeset, diagram, images, breathe: async () => {}, mathSlots: true };
  await renderPieces(text, (p) => { pieces.push(p.html); maths = p.maths; }, engines);
  assert.equal(new Set(maths).size, maths.length, 'a formula listed twice');
  const filled = pieces.join('').replace(/<span data-nibrel-math="(\d+)"><\/span>/g, (m, k) => maths[k]);
  assert.equal(filled, whole(text).html);
  assert.ok(maths.length > 0 && maths.length < 10, `${maths.length} formulas listed`);
  // where a slot cannot go (an image's alt, a link's title), the TeX as text
  const inTags = [];
  await renderPieces('![a $x<1$](p.png) [l](u "t $y$") and $z$\n', (p) => inTags.push(p.html), { ...engines, typeset });
  assert.equal(inTags.join(''), '<p><img src="p.png" alt="a x&lt;1"> <a href="u" title="t y">l</a> and <span data-nibrel-math="0"></span></p>\n');
});

test('a long text comes in many pieces, the first one small', async () => {
  const got = await inPieces(richNote(200_000));
  assert.ok(got.pieces.length > 5, `${got.pieces.length} pieces`);
  assert.ok(got.breaths >= got.pieces.length);
  // Its footnote lines hold "]:" but define nothing: the first piece does not wait for the end.
  assert.ok(got.pieces[0].length < FIRST_PART * 4, `first piece ${got.pieces[0].length}`);
  const readme = await inPieces(`${README}\n\n${README}`);
  assert.ok(readme.pieces[0].length < FIRST_PART * 4, `first piece ${readme.pieces[0].length}`);
});

test('a rendering no longer wanted stops', async () => {
  let asked = 0;
  const got = await inPieces(FAR, () => ++asked < 3);
  assert.ok(got.html.length < whole(FAR).html.length / 2);
});

test('openElements', () => {
  const cases = [
    ['<p>a</p><br><img src="x"><hr/>', []],
    ['<details><summary>s</summary>', ['details']],
    ['</details>', []],
    ['<div a=">"><span>', ['div', 'span']],
    ['<div><span></div>', []],
    ['<!-- x --> <!-- open', ['!--']],
    ['<svg><path d="M0"/></svg>', []],
  ];
  for (const [html, want] of cases) assert.deepEqual(openElements(html), want, html);
  assert.deepEqual(openElements('</div>', ['div']), []);
});

// The reading view's rendering in a worker (`renderPiecesToPost`) against
// the same rendering on the page: the pieces put together as the page puts
// them (each piece's diagrams and formulas appended to the lists, its
// images embedded, a piece of list items at the end of the list before it)
// are the same HTML and lists, and with the slots filled the whole rendering.
const LIST_CLOSE = '</ol>\n</section>\n';

async function posted(text) {
  const out = { html: '', diagrams: [], maths: [], pieces: [] };
  await renderPiecesToPost(text, (p) => {
    out.pieces.push(p);
    out.diagrams.push(...p.diagrams);
    out.maths.push(...p.maths);
    const html = images(p.html);
    if (!p.listItems) out.html += html;
    else {
      assert.ok(out.html.endsWith(LIST_CLOSE), 'list items after no list');
      out.html = out.html.slice(0, -LIST_CLOSE.length) + html + LIST_CLOSE;
    }
  }, { breathe: async () => {} });
  return out;
}

test('the worker\'s pieces put together are the reading view\'s rendering on the page, and the whole', async () => {
  const notes = Array.from({ length: 300 }, (_, i) => `[^f${i}]: Note ${i}, with $x_${i}$, \`c${i}\` and a [link](https://n.example/${i}).`).join('\n\n');
  const cases = [
    ['rich note', richNote(300_000)],
    ['README twice', `${README}\n\n${README}`],
    ['many footnotes, defined at the end', `${Array.from({ length: 300 }, (_, i) => `Text [^f${i}] and [^f${(i * 7) % 300}].`).join('\n\n')}\n\n${FAR}\n\n${notes}\n`],
    ['a footnote holding open HTML', `a [^o] and [^p]\n\n${FAR}\n\n[^o]: <div>open\n\n[^p]: after it\n`],
    ['open HTML before the footnotes', `a [^o]\n\n${FAR}\n\n<div>\n\nnever closed\n\n[^o]: note\n`],
    ['reference links defined at the end', `See [the ref][r], [r] and [s].\n\n${FAR}\n\n[r]: https://example.org "T"\n[s]: <https://s.example>\n`],
    ['nested lists over blank lines', `${filler(60)}\n\n${'- one\n\n  - two\n\n    1. three\n\n       more\n\n- four\n\n'.repeat(300)}`],
    ['fences with blank lines', `${filler(60)}\n\n${'```js\na\n\n\nb $x$\n\n```\n\n~~~\n\n~~~\n\n'.repeat(300)}`],
    ['$$ blocks', `${filler(60)}\n\n${'$$\nx\n\n= y\n$$\n\n$$ a $$ and $b$\n\n'.repeat(400)}`],
    ['html blocks', `${filler(60)}\n\n${'<details>\n<summary>s</summary>\n\ntext ==x==\n\n</details>\n\n<div a="1">\n<p>raw</p>\n</div>\n\n'.repeat(300)}`],
    ['tables', `${filler(60)}\n\n${'| a | b |\n| --- | ---: |\n| `x\\|y` | $z$ |\n| **b** | ![p](pic.png) |\n\n'.repeat(400)}`],
    ['diagrams and images', `${'```mermaid\ngraph TD\n  A --> B\n```\n\n![p|20](pic.png)\n\n'.repeat(300)}`],
    ['empty', ''],
  ];
  const reading = { typeset: laterKey, diagram: (code) => ({ code }), images, mathSlots: true, breathe: async () => {} };
  for (const [name, text] of cases) {
    const got = await posted(text);
    const onPage = [];
    let lists = { diagrams: [], maths: [] };
    await renderPieces(text, (p) => { onPage.push(p.html); lists = p; }, { ...reading, typeset: text.includes('$') ? laterKey : null });
    assert.equal(got.html, onPage.join(''), name);
    assert.deepEqual(got.diagrams, lists.diagrams, name);
    assert.deepEqual(got.maths, lists.maths, name);
    // with the slots filled, the whole rendering
    const filled = got.html.replace(/<span data-nibrel-math="(\d+)"><\/span>/g, (m, k) => typeset(got.maths[k].slice(1), got.maths[k][0] === 'D'));
    const want = whole(text);
    assert.equal(filled, want.html, `${name}: whole`);
    assert.deepEqual(want.diagrams, got.diagrams.map((d) => diagram(d.code)), `${name}: diagrams`);
    for (const piece of got.pieces.slice(0, -1)) assert.deepEqual(openElements(piece.html), [], `${name}: a piece leaves an element open`);
  }
});

test('a long list of footnotes comes in pieces of list items', async () => {
  const text = `${Array.from({ length: 2000 }, (_, i) => `t [^n${i}]`).join('\n\n')}\n\n${Array.from({ length: 2000 }, (_, i) => `[^n${i}]: note ${i}`).join('\n\n')}\n`;
  const got = await posted(text);
  const items = got.pieces.filter((p) => p.listItems);
  assert.ok(items.length > 5, `${items.length} pieces of list items`);
  for (const p of items) {
    assert.match(p.html, /^<li id="footnote-/);
    assert.ok(p.html.length < PART * 2, `a piece of ${p.html.length}`);
  }
  // on the page, where nothing asks for them in parts, one piece as before
  const onPage = [];
  await renderPieces(text, (p) => onPage.push(p), { typeset: null, diagram, images, breathe: async () => {} });
  assert.ok(!onPage.some((p) => p.listItems));
  assert.ok(onPage.at(-1).html.startsWith('<hr data-footnotes>') && onPage.at(-1).html.endsWith(LIST_CLOSE));
});
