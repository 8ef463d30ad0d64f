// The live preview's decisions on fixed editor states: what is hidden,
// replaced, marked and given line classes where, and the math pairing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState, Text } from '@codemirror/state';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { parsedWhole } from './parsed_state.js';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { buildPreviewItems, touches } from '../src/live_preview/preview_model.js';
import { calloutType } from '../src/live_preview/callout_model.js';
import {
  findFenceLines,
  findInlineMath,
  findMathBlocks,
  isInsideCode,
  updateFenceLines,
} from '../src/live_preview/math_model.js';
import { formulasAround, inlineMathRanges, mathBlockField } from '../src/live_preview/math.js';
import { definedLabels, findDefinitionLines } from '../src/live_preview/link_refs_model.js';
import { definitionLinesField } from '../src/live_preview/preview_core.js';

// The editor's Markdown: CommonMark with the GitHub extensions.
const lang = markdown({ base: markdownLanguage });

// A state of `doc` whose selection is `sel`: positions (cursors) or
// [anchor, head] pairs. By default one cursor at the very end.
function stateOf(doc, sel = [doc.length]) {
  const ranges = sel.map((s) => (Array.isArray(s) ? EditorSelection.range(s[0], s[1]) : EditorSelection.cursor(s)));
  return EditorState.create({
    doc,
    selection: EditorSelection.create(ranges),
    extensions: [lang, EditorState.allowMultipleSelections.of(true)],
  });
}

function itemsOf(doc, sel) {
  const state = stateOf(doc, sel);
  const tree = ensureSyntaxTree(state, state.doc.length, 5000);
  return buildPreviewItems(state, tree, [{ from: 0, to: state.doc.length }]);
}

const token = (w) => {
  switch (w.type) {
    case 'task':
      return w.checked ? '[☑]' : '[☐]';
    case 'bullet':
      return '•';
    case 'rule':
      return '<hr>';
    case 'callout':
      return `<${w.callout}>`;
    case 'codeHeader':
      return `<code ${w.lang || '-'}: ${JSON.stringify(w.code)}>`;
    case 'embed':
      return `<embed ${w.name}>`;
    case 'image':
      return `<img ${w.src} ${JSON.stringify(w.alt)}${w.zoom ? ` zoom ${w.zoom}` : ''}>`;
    default:
      return `<${w.type}>`;
  }
};

// The text as the preview shows it: hidden ranges gone, widgets as tokens.
function shown(doc, sel) {
  const replaced = itemsOf(doc, sel)
    .filter((i) => i.hide || i.widget)
    .sort((a, b) => a.from - b.from);
  let out = '';
  let pos = 0;
  for (const r of replaced) {
    assert.ok(r.from >= pos, `overlapping replacements at ${r.from} of ${JSON.stringify(doc)}`);
    assert.ok(!doc.slice(r.from, r.to).includes('\n'), `replacement across a line break at ${r.from}`);
    out += doc.slice(pos, r.from) + (r.widget ? token(r.widget) : '');
    pos = r.to;
  }
  return out + doc.slice(pos);
}

const marksOf = (doc, sel) =>
  itemsOf(doc, sel)
    .filter((i) => i.mark)
    .map((i) => `${i.mark} ${doc.slice(i.from, i.to)}`);

function lineClassesOf(doc, sel) {
  const lines = doc.split('\n').map(() => []);
  const text = Text.of(doc.split('\n'));
  for (const i of itemsOf(doc, sel)) if (i.line) lines[text.lineAt(i.from).number - 1].push(i.line);
  return lines.map((l) => l.join(' '));
}

// The cursor stays on a line of its own after the fixture ("\n\nend").
const away = (doc) => `${doc}\n\nend`;

test('the touch rule covers every selection range, its ends included', () => {
  const sel = EditorSelection.create([EditorSelection.cursor(3), EditorSelection.range(10, 14)]);
  const rows = [
    [0, 2, false],
    [0, 3, true],
    [3, 5, true],
    [4, 9, false],
    [14, 20, true],
    [15, 20, false],
    [11, 12, true],
  ];
  for (const [from, to, want] of rows) assert.equal(touches(sel, from, to), want, `${from}..${to}`);
});

test('syntax is hidden or drawn while untouched and shows again when touched', () => {
  const bold = away('a **bold** b');
  const rows = [
    // [name, document, selection (default: at the end), shown]
    ['bold, elsewhere', bold, undefined, 'a bold b\n\nend'],
    ['bold, cursor inside', bold, [5], bold],
    ['bold, cursor before the first *', bold, [2], bold],
    ['bold, cursor after the last *', bold, [10], bold],
    ['emphasis and strike', away('*em* ~~gone~~'), undefined, 'em gone\n\nend'],
    ['inline code', away('use `x` here'), undefined, 'use x here\n\nend'],
    ['heading marks and the space', away('# Title'), undefined, 'Title\n\nend'],
    ['heading, cursor on it', away('## Sub'), [1], away('## Sub')],
    ['not a heading', away('#Title'), undefined, away('#Title')],
    ['setext heading', away('Title\n====='), undefined, away('Title\n=====')],
    ['quote with a space', away('> quoted'), undefined, 'quoted\n\nend'],
    ['quote without a space', away('>quoted'), undefined, 'quoted\n\nend'],
    ['quote, cursor on it', away('> quoted'), [3], away('> quoted')],
    ['bullets', away('- a\n* b\n+ c'), undefined, '• a\n• b\n• c\n\nend'],
    ['ordered lists keep their numbers', away('1. item'), undefined, away('1. item')],
    ['task boxes', away('- [ ] todo\n- [x] done\n- [X] big'), undefined, '[☐] todo\n[☑] done\n[☑] big\n\nend'],
    ['task, cursor on its line', away('- [ ] todo\n- [ ] next'), [3], '- [ ] todo\n[☐] next\n\nend'],
    ['rule', away('a\n\n---\n\nb'), undefined, 'a\n\n<hr>\n\nb\n\nend'],
    ['link shows its text only', away('see [site](https://x.org "T") now'), undefined, 'see site "T" now\n\nend'],
    ['link, cursor inside', away('see [site](https://x.org) now'), [6], away('see [site](https://x.org) now')],
    ['bare address stays', away('go https://x.org now'), undefined, away('go https://x.org now')],
    ['autolink keeps its address', away('go <https://x.org> now'), undefined, 'go https://x.org now\n\nend'],
    ['link reference definition', away('[a]: https://x.org'), undefined, '[a] \n\nend'],
    ['footnote definition stays raw', away('[^1]: see [a](b)'), undefined, away('[^1]: see [a](b)')],
    ['image', away('![logo|120](img/logo.png)'), undefined, '<img img/logo.png "logo|120">\n\nend'],
    ['image, cursor on it', away('![a](b.png)'), [2], away('![a](b.png)')],
    ['HTML image tag', away('x <img src="a.png" width="30" height="20"> y'), undefined, 'x <img a.png "|30x20"> y\n\nend'],
    ['HTML image block, zoom', away('<img src="a.png" style="zoom: 50%">'), undefined, '<img a.png "" zoom 50%>\n\nend'],
    ['HTML without an image stays', away('a <b>c</b>'), undefined, away('a <b>c</b>')],
    ['callout', away('> [!warning] Careful'), undefined, '<WARNING> Careful\n\nend'],
    ['not a callout type: an ordinary quote, its brackets kept', away('> [!INFO] x'), undefined, '[!INFO] x\n\nend'],
  ];
  for (const [name, doc, sel, want] of rows) assert.equal(shown(doc, sel), want, name);
});

test('the multi-line guards: nothing is replaced across a line break', () => {
  const rows = [
    ['image alt over two lines', away('![a\nb](x.png)')],
    ['img tag over two lines', away('a <img\nsrc="x.png"> b')],
    ['HTML block over several lines', away('<div>\n<img src="x.png">\n</div>')],
  ];
  for (const [name, doc] of rows) assert.equal(shown(doc), doc, name);
});

test('bracketed text without a destination is a link only when the document defines its label', () => {
  const rows = [
    // [name, first line, the lines after it, the first line shown, its link marks]
    ['undefined shortcut', 'see [1] and [draft]', '', 'see [1] and [draft]', []],
    ['defined shortcut', 'see [Draft] x', '[draft]: /d', 'see Draft x', ['[Draft]']],
    ['case and runs of white space', 'a [Foo \t Bar] b', '[  foo  BAR ]: /u', 'a Foo \t Bar b', ['[Foo \t Bar]']],
    ['full form', '[text][Ref]', '[ref]: /r', 'text', ['[text][Ref]']],
    ['full form: its label decides, not its text', '[text][ref]', '[text]: /t', '[text][ref]', []],
    ['collapsed form', '[Text][]', '[text]: /t', 'Text', ['[Text][]']],
    ['collapsed form, undefined', '[text][]', '', '[text][]', []],
    ['inline links stay links', '[a](https://x.org) [b]() [c][d]', '', 'a b [c][d]', ['[a](https://x.org)', '[b]()']],
    ['definitions in a quote and a list item', '[q] [l]', '> [q]: /q\n\n- [l]: /l', 'q l', ['[q]', '[l]']],
    ['a definition-like line in code defines nothing', '[c]', '```\n[c]: /c\n```', '[c]', []],
    ['a paragraph line "[p]: /p" defines nothing', '[p]\n[p]: /p', '', '[p]', []],
    ['a footnote definition defines no link', '[n] [^n]', '[^n]: note', '[n] ^n', ['[^n]']],
    ['emphasis inside plain brackets', '[**b**]', '', '[b]', []],
  ];
  for (const [name, first, rest, want, links] of rows) {
    const doc = away(rest ? `${first}\n\n${rest}` : first);
    assert.equal(shown(doc).split('\n')[0], want, name);
    const firstLine = doc.split('\n')[0].length;
    const marks = itemsOf(doc).filter((i) => i.mark === 'cm-md-link' && i.from < firstLine);
    assert.deepEqual(marks.map((i) => doc.slice(i.from, i.to)), links, `${name}: link marks`);
  }
  // What is no link is marked as plain text, so that nothing draws it as one.
  const plainRows = [
    ['- fixed ([#2166]) and [draft]', '', ['[#2166]', '[draft]']],
    ['[text][ref]', '[text]: /t', ['[text][ref]']],
    ['[text][] [a](https://x.org) [Draft]', '[draft]: /d', ['[text][]']],
  ];
  for (const [first, rest, want] of plainRows) {
    const doc = away(rest ? `${first}\n\n${rest}` : first);
    const marks = itemsOf(doc).filter((i) => i.mark === 'cm-md-plain');
    assert.deepEqual(marks.map((i) => doc.slice(i.from, i.to)), want, `${first}: plain marks`);
  }
  const defined = away('see [Draft] x\n\n[draft]: /d');
  assert.equal(shown(defined, [6]).split('\n')[0], 'see [Draft] x', 'a touched link shows its brackets');
  assert.equal(shown(away('[t][r]\n\n[R]: /r'), [2]).split('\n')[0], '[t][r]', 'and its label');
});

test('a definition beyond the parsed part of the text counts by its text alone', () => {
  const doc = `see [far]\n\n${'filler text\n\n'.repeat(50)}[far]: /f\n`;
  const state = stateOf(doc, [doc.length]);
  const head = doc.indexOf('filler');
  const partial = markdownLanguage.parser.parse(doc.slice(0, head));
  const items = buildPreviewItems(state, partial, [{ from: 0, to: head }]);
  assert.deepEqual(
    items.filter((i) => i.hide).map((i) => doc.slice(i.from, i.to)),
    ['[', ']'],
  );
});

test('the definition lines follow the edits', () => {
  let state = EditorState.create({ doc: 'see [a]\n\n[a]: /a\n', extensions: [definitionLinesField] });
  const edits = [
    { from: 0, insert: '[b]: /b\n\n' },
    { from: 0, to: 1, insert: '' },
    { from: 0, insert: '[' },
    { from: 26, insert: '\n> [c]: /c' },
  ];
  for (const changes of edits) {
    state = state.update({ changes }).state;
    assert.deepEqual(state.field(definitionLinesField), findDefinitionLines(state.doc), JSON.stringify(state.doc.toString()));
  }
  assert.equal(state.field(definitionLinesField).length, 3);
});

test('letters typed in running text keep the labels a fresh read of the text gives', () => {
  // [text, the letters' place (found in the text), edits there: a string typed or a count taken out before it]
  const cases = [
    ['running text above the definitions', 'see [a] and [b]\n\n[a]: /a\n[b]: /b\n', 'see', ['x', 'yz', -2, 'q']],
    ['running text below them', '[a]: /a\n\nsome [a] text\n', 'some', ['x', -1]],
    ['a title going on to the next line, its closing quote taken out and typed again', '[a]: /url "multi\nline title"\n\nsee [a]\n', 'title"', [-1, 'x', -1, '"']],
    ['a paragraph a definition-looking line continues', 'text\n[a]: /a\n\nsee [a]\n', 'text', ['s', -2]],
    ['a paragraph after a fence holding a definition-looking line', '```\n[a]: /a\n```\n\nsee [a] here\n', 'here', ['x', -3]],
  ];
  const labels = (state, starts) => [...definedLabels(state.doc, syntaxTree(state), starts)].sort();
  for (const [what, doc, near, edits] of cases) {
    const at = doc.indexOf(near) + near.length;
    let state = parsedWhole(EditorState.create({ doc, selection: EditorSelection.cursor(at), extensions: [markdown({ base: markdownLanguage }), definitionLinesField] }));
    labels(state, state.field(definitionLinesField));
    for (const edit of edits) {
      const head = state.selection.main.head;
      const changes = typeof edit === 'string' ? { from: head, insert: edit } : { from: head + edit, to: head };
      const anchor = typeof edit === 'string' ? head + edit.length : head + edit;
      state = parsedWhole(state.update({ changes, selection: { anchor }, userEvent: 'input' }).state);
      const text = JSON.stringify(state.doc.toString());
      assert.deepEqual(state.field(definitionLinesField), findDefinitionLines(state.doc), `${what}: the lines, ${text}`);
      assert.deepEqual(labels(state, state.field(definitionLinesField)), labels(state, findDefinitionLines(state.doc)), `${what}: the labels, ${text}`);
    }
  }
});

test('a touched embed or wiki link shows all its brackets', () => {
  const embed = away('![[notes.md]]');
  const rows = [
    ['cursor at the embed line\'s start', embed, [0], embed],
    ['cursor after the "!"', embed, [1], embed],
    ['an embed line with spaces first', away('  ![[notes.md]]'), [0], away('  ![[notes.md]]')],
    ['cursor just before a wiki link', away('a [[w]] b'), [2], away('a [[w]] b')],
    ['cursor just after a wiki link', away('a [[w]] b'), [7], away('a [[w]] b')],
  ];
  for (const [name, doc, sel, want] of rows) assert.equal(shown(doc, sel), want, name);
  // Untouched: the wiki link is drawn by its own plugin, the embed in running text as one piece.
  assert.equal(shown(away('a [[w]] ![[e.md]]')), 'a [w] <embed e.md>\n\nend');
  assert.equal(shown(away('a ![[e.md|正文]] b')), 'a <embed 正文> b\n\nend');
});

test('fenced code: header, hidden closing fence, line classes', () => {
  const code = away('```js\nlet a;\nlet b;\n```');
  assert.equal(shown(code), '<code js: "let a;\\nlet b;">\nlet a;\nlet b;\n\n\nend');
  assert.deepEqual(lineClassesOf(code), ['cm-md-codeline', 'cm-md-codeline', 'cm-md-codeline', 'cm-md-codeline', '', '']);
  assert.equal(shown(code, [8]), code, 'cursor inside shows the fences');
  assert.equal(shown(away('```\nx\n```')), '<code -: "x">\nx\n\n\nend', 'no language');
  assert.equal(shown(away('~~~ py\nx\n~~~')), '<code py: "x">\nx\n\n\nend', 'tildes');
  assert.equal(shown('```js'), '```js', 'a one-line unclosed fence');
  assert.deepEqual(lineClassesOf('```js'), ['cm-md-codeline']);
  assert.equal(shown('a\n\n```js\nx\n```y', [0]), 'a\n\n<code js: "x\\n```y">\nx\n```y', 'unclosed: the last line stays');
  const mermaid = away('```mermaid\ngraph TD\n```');
  assert.equal(shown(mermaid), mermaid, 'mermaid is left to the diagrams');
  assert.deepEqual(lineClassesOf(mermaid), ['', '', '', '', '']);
});

test('marks and line classes stay whether or not touched', () => {
  const doc = away('# T **b** *e* `c` ~~s~~ [l](u)');
  const want = ['cm-md-h1 # T **b** *e* `c` ~~s~~ [l](u)', 'cm-md-strong **b**', 'cm-md-em *e*', 'cm-md-code `c`', 'cm-md-strike ~~s~~', 'cm-md-link [l](u)'];
  assert.deepEqual(marksOf(doc), want);
  assert.deepEqual(marksOf(doc, [5]), want);
  assert.deepEqual(lineClassesOf(away('### H')), ['cm-md-headline', '', '']);
  assert.deepEqual(lineClassesOf(away('> a\n> b')), ['cm-md-quoteline', 'cm-md-quoteline', '', '']);
  assert.deepEqual(lineClassesOf(away('> [!TIP]\n> b')), [
    'cm-callout-line cm-callout-tip',
    'cm-callout-line cm-callout-tip',
    '',
    '',
  ]);
  assert.deepEqual(calloutType('  >  [!Note] x'), 'NOTE');
  assert.equal(calloutType('> [!info]'), null);
});

test('a multi-line selection and a second cursor reveal their own lines', () => {
  const doc = away('# A\n- b\n- [ ] c\n\n# D');
  assert.equal(shown(doc), 'A\n• b\n[☐] c\n\nD\n\nend');
  assert.equal(shown(doc, [[1, 9]]), '# A\n- b\n- [ ] c\n\nD\n\nend', 'one selection over three lines');
  assert.equal(shown(doc, [0, doc.length - 5]), '# A\n• b\n[☐] c\n\n# D\n\nend', 'two cursors');
});

test('long blocks get line classes on the walked lines only', () => {
  const lines = Array.from({ length: 2000 }, (_, i) => `code ${i}`);
  const doc = `\`\`\`\n${lines.join('\n')}\n\`\`\`\n\nend`;
  const state = stateOf(doc);
  const tree = ensureSyntaxTree(state, state.doc.length, 5000);
  const from = state.doc.line(1000).from;
  const to = state.doc.line(1010).to;
  const items = buildPreviewItems(state, tree, [{ from, to }]);
  const lineItems = items.filter((i) => i.line);
  assert.equal(lineItems.length, 11);
  assert.ok(lineItems.every((i) => i.from >= from && i.from <= to));
  assert.ok(!items.some((i) => i.widget || i.hide), 'fences out of range are not drawn');
});

test('inline formulas: pairing, spaces, escaped dollars', () => {
  const rows = [
    ['The area is $\\pi r^2$.', ['\\pi r^2']],
    ['$a$ and $b$', ['a', 'b']],
    ['$a$$b$', ['a', 'b']],
    ['$ x $', []],
    ['costs $5 and $10', []],
    ['$x\ny$', []],
    ['price \\$5 and $x$', ['x']],
    ['$a \\$ b$', ['a \\$ b']],
    ['$a\\$', []],
    ['$a\\\\$', ['a\\\\']],
    ['\\$x$ $y$', ['y']],
    ['$$', []],
    ['套餐价格从$5涨到$10', []],
    ['$x$2 and $y$', ['y']],
    ['$x$, $y$.', ['x', 'y']],
    ['$$x$$ and $y$', ['y']],
  ];
  for (const [text, want] of rows) assert.deepEqual(findInlineMath(text).map((m) => m.tex), want, text);
  assert.deepEqual(findInlineMath('ab $x$'), [{ from: 3, to: 6, tex: 'x' }]);
});

test('inline formulas are skipped when touched or in code', () => {
  const doc = 'a $x$ `$y$` b\n\n```\n$z$\n```\n\n$w$ end';
  const state = stateOf(doc, [doc.length]);
  const tree = ensureSyntaxTree(state, state.doc.length, 5000);
  const all = [{ from: 0, to: doc.length }];
  assert.deepEqual(inlineMathRanges(state, tree, all).map((m) => m.tex), ['x', 'w']);
  const touched = stateOf(doc, [5]);
  assert.deepEqual(inlineMathRanges(touched, tree, all).map((m) => m.tex), ['w']);
  assert.equal(isInsideCode(tree, doc.indexOf('`$y')), true);
  assert.equal(isInsideCode(tree, doc.indexOf('$x')), false);
});

test('the formulas typeset ahead: those of as much text again below the drawn part, then above it, outside code', () => {
  const lines = [
    'far $p_0$', // 0
    'a $p_1$ `$code$`', // 1
    '$$', // 2-4
    'q',
    '$$',
    'drawn $d_1$ and $d_2$ here', // 5
    'drawn $d_3$ too, more text', // 6
    'e $n_1$ $n_2$', // 7
    '$$', // 8-10
    'x',
    '$$',
    'far $n_3$', // 11
  ];
  const doc = lines.join('\n');
  const state = parsedWhole(EditorState.create({ doc, extensions: [lang, mathBlockField] }));
  const line = (n) => state.doc.line(n + 1);
  const around = (from, to) => formulasAround(state, { from: line(from).from, to: line(to).to }).map((f) => (f.block ? '$$' : '') + f.tex);
  const cases = [
    // Lines 5-6 drawn (53 characters): the text to the end of the line 53 characters on below and above, the nearest first.
    ['the middle drawn', [5, 6], ['n_1', 'n_2', '$$x', 'n_3', '$$q', 'p_1', 'p_0']],
    // The code span's "$code$" is none.
    ['the top drawn', [0, 1], ['$$q', 'd_1', 'd_2']],
    ['the last line drawn (9 characters, back into line 7)', [11, 11], ['$$x', 'n_2', 'n_1']],
    ['everything drawn', [0, 11], []],
  ];
  for (const [what, [from, to], want] of cases) assert.deepEqual(around(from, to), want, what);
});

test('display formulas pair every "$$" outside code top to bottom', () => {
  const blocks = (doc) =>
    findMathBlocks(Text.of(doc.split('\n'))).map((b) => [doc.slice(b.from, b.to), b.tex, b.inline ? 'line' : 'block']);
  const cases = [
    ['lines of their own', '$$\n\\int_0^1 x\\,dx\n$$', [['$$\n\\int_0^1 x\\,dx\n$$', '\\int_0^1 x\\,dx', 'block']]],
    ['nothing between', '$$\n$$', []],
    ['spaces around the fence', 'a\n  $$  \nx\ny\n$$\nb', [['  $$  \nx\ny\n$$', 'x\ny', 'block']]],
    ['two in a row', '$$\na\n$$\n$$\nb\n$$', [['$$\na\n$$', 'a', 'block'], ['$$\nb\n$$', 'b', 'block']]],
    ['the third opens again and stays open', '$$\na\n$$\nb\n$$', [['$$\na\n$$', 'a', 'block']]],
    ['on one line', '$$I(x)=-\\log p$$\nb', [['$$I(x)=-\\log p$$', 'I(x)=-\\log p', 'line']]],
    ['on one line in a quote', '> $$ x $$', [['$$ x $$', 'x', 'line']]],
    [
      'opened at the end of a text line',
      '其中，$$\nx^2\n$$\n\n正文\n\n$$\ny\n$$',
      [['x^2\n$$', 'x^2', 'block'], ['$$\ny\n$$', 'y', 'block']],
    ],
    ['TeX on the fence lines', '$$\\begin{a}\nx\n\\end{a}$$', [['$$\\begin{a}\nx\n\\end{a}$$', '\\begin{a}\nx\n\\end{a}', 'block']]],
    ['text after the closing one: paired, not drawn', '$$\nx\n$$ 是面积\n\n$$\ny\n$$', [['$$\ny\n$$', 'y', 'block']]],
    ['text before and TeX after the opening one', 'a $$x\ny$$\n$$\nz\n$$', [['$$\nz\n$$', 'z', 'block']]],
    ['in fenced code and code spans', '```tex\n$$\n```\n`$$` \\$$\n$$\nz\n$$', [['$$\nz\n$$', 'z', 'block']]],
    ['a longer fence closes only with as long a fence', '````\n```\n$$\n````\n$$\nz\n$$', [['$$\nz\n$$', 'z', 'block']]],
  ];
  for (const [name, doc, want] of cases) assert.deepEqual(blocks(doc), want, name);
});

test('the "$$" lines kept up to date from the changed lines equal a fresh scan', () => {
  let seed = 7;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const pieces = ['$$', '\n', 'x', ' ', '$', '\n$$\n', 'ab\n'];
  let state = EditorState.create({ doc: '$$\na\n$$\n\ntext\n  $$\nb\n$$\n' });
  let fences = findFenceLines(state.doc);
  for (let step = 0; step < 400; step++) {
    const len = state.doc.length;
    const from = rnd(len + 1);
    const to = Math.min(len, from + rnd(4));
    const insert = rnd(3) ? pieces[rnd(pieces.length)] : '';
    const tr = state.update({ changes: { from, to, insert } });
    fences = updateFenceLines(fences, tr.changes, state.doc, tr.state.doc);
    state = tr.state;
    assert.deepEqual(fences, findFenceLines(state.doc), `after step ${step}: ${JSON.stringify(state.doc.toString())}`);
  }
});
