// A moved selection draws again only the lines (and the nodes around them)
// it touched before or touches now, and an edit only the top-level blocks it
// changed: what the view plugins then hold must be what a build of the whole
// visible part draws, wherever the cursor goes and whatever the edit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ChangeSet, EditorSelection, EditorState } from '@codemirror/state';
import { parsedWhole } from './parsed_state.js';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { definitionLinesField, definitionsTouched, buildPreviewDecorations } from '../src/live_preview/preview_core.js';
import { buildInlineExtras } from '../src/live_preview/inline_extras.js';
import { buildInlineMath } from '../src/live_preview/math.js';
import { highlightMarks } from '../src/editor/basic_setup.js';
import { defaultHighlightStyle, syntaxTree } from '@codemirror/language';
import { highlightTree } from '@lezer/highlight';
import { changedParts, partsToRedraw, redrawParts, redrawTouched, touchedParts } from '../src/editor/visible_parts.js';

const NOTE = [
  '# Title with **bold**',
  '',
  'Text with *em*, `code`, ~~struck~~, a [link](https://example.com) and a [ref][r], ==mark==, H~2~O, x^2^ and :smile:.',
  'A second line with $x^2$ and $$y$$ and [[Wiki|alias]] and ![pic](pic.png).',
  '',
  '> [!NOTE]',
  '> A callout with **bold**[^1].',
  '',
  '- [ ] task one',
  '- [x] task *two*',
  '  - nested `item`',
  '',
  '1. first',
  '2. second',
  '',
  '```js',
  'let a = 1; // **not bold**',
  '```',
  '',
  'Setext heading',
  '===',
  '',
  '---',
  '',
  '| a | b |',
  '| - | - |',
  '| *1* | 2 |',
  '',
  '[r]: https://example.com/r',
  '[^1]: The footnote.',
  '',
  'Last *line*',
].join('\n');

const extensions = [markdown({ base: markdownLanguage }), definitionLinesField, EditorState.allowMultipleSelections.of(true)];
const BUILDS = { preview: buildPreviewDecorations, extras: buildInlineExtras, math: buildInlineMath, highlighting: highlightMarks(defaultHighlightStyle) };

function drawn(set) {
  const out = [];
  for (let c = set.iter(); c.value; c.next()) out.push([c.from, c.to, c.value]);
  return out;
}

function assertSame(got, want, what) {
  const a = drawn(got);
  const b = drawn(want);
  assert.deepEqual(a.map(([f, t]) => [f, t]), b.map(([f, t]) => [f, t]), what);
  a.forEach(([from, , deco], i) => assert.ok(deco.eq(b[i][2]), `${what}: decoration at ${from}`));
}

// A state of `doc` parsed to its end.
function parsed(doc, selection = undefined) {
  return parsedWhole(EditorState.create({ doc, extensions, selection }));
}

// The update of `state` by `spec` ({ startState, state, changes }), the tree after it parsed to the end.
function edited(state, spec) {
  const tr = state.update(spec);
  return { startState: state, state: parsedWhole(tr.state), changes: tr.changes, docChanged: !tr.changes.empty };
}

test('a moved selection redraws the touched parts into what a whole build draws', () => {
  const state = parsed(NOTE);
  const lines = NOTE.split('\n');
  const starts = lines.map((_, i) => lines.slice(0, i).join('\n').length + (i ? 1 : 0));
  const at = (s, k = 0) => NOTE.indexOf(s) + k;
  const moves = [
    ...starts.flatMap((pos, i) => [pos, pos + (lines[i].length >> 1)]),
    ...starts.reverse(),
    [at('*em*'), at('second')],
    [at('callout'), at('nested')],
    [at('let'), at('Setext') + 3],
    [0, NOTE.length],
    [[at('bold'), at('bold')], [at('Wiki'), at('Wiki')], [at('*1*'), at('*1*')]],
    [[at('smile'), at('smile')], [at('not bold'), at('not bold')]],
    at('Last'),
  ];
  // The whole text, and a window cut in the middle of blocks.
  const windows = [[{ from: 0, to: NOTE.length }], [{ from: at('second'), to: at('Setext') }]];
  for (const visible of windows) {
    for (const [name, build] of Object.entries(BUILDS)) {
      let s = state.update({ selection: EditorSelection.cursor(0) }).state;
      let decorations = build(s, visible);
      for (const move of moves) {
        const selection =
          typeof move === 'number'
            ? EditorSelection.cursor(move)
            : Array.isArray(move[0])
              ? EditorSelection.create(move.map(([a, h]) => EditorSelection.range(a, h)))
              : EditorSelection.range(move[0], move[1]);
        const next = s.update({ selection }).state;
        decorations = redrawTouched(decorations, build, s, next, visible);
        assertSame(decorations, build(next, visible), `${name} in ${JSON.stringify(visible)}, selection ${JSON.stringify(move)}`);
        s = next;
      }
    }
  }
});

test('touchedParts: the lines at each end of each range, with the nodes around them but lists and quotes', () => {
  const state = parsed(NOTE);
  const at = (s) => NOTE.indexOf(s);
  const lineOf = (pos) => state.doc.lineAt(pos).number;
  const parts = (...ranges) =>
    touchedParts(state, [EditorSelection.create(ranges.map(([a, h]) => EditorSelection.range(a, h ?? a)))]).map((p) => [lineOf(p.from), lineOf(p.to)]);
  assert.deepEqual(parts([at('2. second') + 4]), [[14, 14]], 'in a list item: its line');
  assert.deepEqual(parts([at('2. second')]), [[14, 14]], 'at an item\'s start: its line');
  assert.deepEqual(parts([at('2. second') - 1]), [[13, 13]], 'at an item\'s end: its line');
  assert.deepEqual(parts([at('task *two*') + 6]), [[10, 10]], 'in a nested emphasis of a task: its line');
  assert.deepEqual(parts([at('callout')]), [[6, 7]], 'in a quote: its paragraph');
  assert.deepEqual(parts([at('let')]), [[16, 18]], 'a fence line: the whole block');
  assert.deepEqual(parts([at('Setext') - 1]), [[19, 19]], 'an empty line: that line');
  assert.deepEqual(parts([at('Setext') - 2]), [[16, 18]], 'the end of a block: that block');
  assert.deepEqual(parts([at('em*')], [at('Last')]), [[3, 4], [32, 32]], 'in a paragraph: the paragraph');
  assert.deepEqual(parts([at('em*'), at('task one')]), [[3, 9]], 'a range: from the part at its start to the part at its end');
});

// Edits as { at: text before which, del: characters deleted, insert }, each
// after the last, with the cursor after the inserted text.
const EDITS = [
  { what: 'a letter in running text', at: ', `code`', insert: 'x' },
  { what: 'a letter inside emphasis', at: 'em*', insert: 'x' },
  { what: 'a closing mark of emphasis typed', at: 'Last *line*', del: 0, insert: '*' },
  { what: 'a fence opened above a paragraph', at: 'Setext heading', insert: '```\n' },
  { what: 'that fence taken away again', at: '```\nSetext heading', del: 4, insert: '' },
  { what: 'a closing fence spoilt', at: '```\n\nSetext', del: 3, insert: '``x' },
  { what: 'the underline of a setext heading taken away', at: '===', del: 3, insert: '' },
  { what: 'a paragraph turned into a setext heading', at: '\n\n---', insert: '\n---' },
  { what: 'a blank line taken out between blocks', at: '\n> [!NOTE]', del: 1, insert: '' },
  { what: 'a blank line put in a paragraph', at: 'A second line', insert: '\n' },
  { what: 'a list item made', at: '1. first', insert: '- ' },
  { what: 'a letter in code', at: 'let a', insert: 'x' },
  { what: 'a quote mark taken away', at: '> A callout', del: 2, insert: '' },
  { what: 'a table\'s delimiter row broken', at: '| - | - |', del: 1, insert: 'x' },
  { what: 'a letter at the very end', at: null, insert: 'x' },
  { what: 'a letter at the very start', at: '# Title', insert: 'x' },
  { what: 'a fence opened at the top, above the window', at: 'x# Title', insert: '~~~\n' },
  { what: 'that fence taken away', at: '~~~\nx# Title', del: 4, insert: '' },
];

test('an edit redraws the blocks it changed into what a whole build draws', () => {
  const windows = [null, (doc) => [{ from: doc.indexOf('second'), to: doc.indexOf('Setext') }]];
  for (const window of windows) {
    for (const [name, build] of Object.entries(BUILDS)) {
      let state = parsed(NOTE);
      const visibleOf = (s) => (window ? window(s.doc.toString()) : [{ from: 0, to: s.doc.length }]);
      let decorations = build(state, visibleOf(state));
      for (const edit of EDITS) {
        const text = state.doc.toString();
        const from = edit.at === null ? text.length : text.indexOf(edit.at);
        assert.ok(from >= 0, edit.what);
        const tr = edited(state, { changes: { from, to: from + (edit.del ?? 0), insert: edit.insert }, selection: { anchor: from + edit.insert.length } });
        const visible = visibleOf(tr.state);
        const what = `${name} in ${window ? 'a window' : 'the whole text'}: ${edit.what}`;
        const parts = partsToRedraw(tr, visibleOf(tr.startState), visible, name === 'preview' ? definitionsTouched : undefined);
        if (parts) decorations = redrawParts(decorations.map(tr.changes), build, tr.state, visible, parts);
        else decorations = build(tr.state, visible);
        assertSame(decorations, build(tr.state, visible), what);
        // Then the cursor leaves the edited block for the top and comes back.
        state = tr.state;
        for (const anchor of [0, from]) {
          const next = state.update({ selection: { anchor } }).state;
          decorations = redrawTouched(decorations, build, state, next, visible);
          assertSame(decorations, build(next, visible), `${what}, then the cursor to ${anchor}`);
          state = next;
        }
      }
    }
  }
});

// Edits that change how fences further down pair up: the blocks below the
// edited one are read anew though their own text stays.
const REPAIRED = [
  { what: 'the opener of a fenced block taken away, with a fenced block below it', note: '```\ncode\n```\n\n# H *x*\n\n```\nb\n```\n\n**after**', at: 0, del: 3, insert: '' },
  { what: 'a closing fence spoilt, with a fenced block below it', note: '```\na\n```\n\ntext *em*\n\n```\nb\n```\n\n# H *x*', at: 6, del: 3, insert: '``x' },
  { what: 'a fence opened above two fenced blocks', note: 'text *em*\n\n```\na\n```\n\n# H *x*\n\n```\nb\n```\n\n- [ ] task', at: 0, insert: '```\n' },
  { what: 'a comment opened above a later comment end', note: 'a *b*\n\nc *d* -->\n\n# H *x*', at: 0, insert: '<!--\n' },
];

test('an edit that changes how the blocks below pair up draws them again', () => {
  for (const [name, build] of Object.entries(BUILDS)) {
    for (const edit of REPAIRED) {
      const state = parsed(edit.note);
      const whole = (s) => [{ from: 0, to: s.doc.length }];
      const tr = edited(state, { changes: { from: edit.at, to: edit.at + (edit.del ?? 0), insert: edit.insert } });
      const parts = partsToRedraw(tr, whole(state), whole(tr.state));
      const decorations = parts ? redrawParts(build(state, whole(state)).map(tr.changes), build, tr.state, whole(tr.state), parts) : build(tr.state, whole(tr.state));
      assertSame(decorations, build(tr.state, whole(tr.state)), `${name}: ${edit.what}`);
    }
  }
});

test('a moved visible part draws what came into view and drops what left it, as a whole build draws', () => {
  const state = parsed(NOTE);
  const at = (s) => NOTE.indexOf(s);
  // Visible parts as the view has them: cut anywhere, split around a block widget.
  const views = [
    [{ from: 0, to: at('A second') }],
    [{ from: at('with *em*'), to: at('- [x]') }],
    [{ from: at('with *em*'), to: at('```js') }, { from: at('Setext'), to: at('| a |') }],
    [{ from: at('Setext') + 3, to: NOTE.length }],
    [{ from: 0, to: NOTE.length }],
    [{ from: at('nested'), to: at('let a') }],
  ];
  for (const [name, build] of Object.entries(BUILDS)) {
    let before = views.at(-1);
    let s = state.update({ selection: { anchor: at('let') } }).state;
    let decorations = build(s, before);
    for (const [i, visible] of views.entries()) {
      // The cursor moves too, every other time.
      const next = i % 2 ? s.update({ selection: { anchor: visible[0].from } }).state : s;
      const update = { startState: s, state: next, changes: ChangeSet.empty(s.doc.length), docChanged: false };
      const parts = partsToRedraw(update, before, visible);
      assert.ok(parts, `${name}: view ${i} drawn in place`);
      decorations = redrawParts(decorations, build, next, visible, parts);
      assertSame(decorations, build(next, visible), `${name}: view ${i}`);
      [s, before] = [next, visible];
    }
  }
});

test('an edit of a line that defines a label, or of the block holding one, draws everything again', () => {
  const state = parsed(NOTE);
  const text = NOTE;
  const cases = [
    { what: 'the label changed', from: text.indexOf('[r]:') + 1, to: text.indexOf('[r]:') + 2, insert: 's', whole: true },
    { what: 'a definition made of a paragraph', from: text.indexOf('Last'), to: text.indexOf('Last'), insert: '[x]: /y\n', whole: true },
    { what: 'text typed before a definition (it joins the paragraph)', from: text.indexOf('[r]:') - 1, to: text.indexOf('[r]:') - 1, insert: 'text', whole: true },
    { what: 'a letter in running text', from: text.indexOf(', `code`'), to: text.indexOf(', `code`'), insert: 'x', whole: false },
  ];
  for (const c of cases) {
    const tr = edited(state, { changes: { from: c.from, to: c.to, insert: c.insert } });
    assert.equal(definitionsTouched(tr, changedParts(tr)), c.whole, c.what);
  }
});

test('the highlighting drawn block by block is what the highlighter gives over the whole tree', () => {
  const state = parsed(NOTE);
  const at = (s) => NOTE.indexOf(s);
  const build = highlightMarks(defaultHighlightStyle);
  const windows = [
    [{ from: 0, to: NOTE.length }],
    [{ from: at('em*'), to: at('task *two*') + 3 }],
    [{ from: at('let a') + 2, to: at('Setext') }, { from: at('| *1*'), to: NOTE.length }],
    [{ from: at('callout') , to: at('callout') }],
  ];
  for (const ranges of windows) {
    const want = [];
    for (const { from, to } of ranges) highlightTree(syntaxTree(state), defaultHighlightStyle, (a, b, cls) => want.push([a, b, cls]), from, to);
    const got = drawn(build(state, ranges)).map(([a, b, mark]) => [a, b, mark.spec.class]);
    assert.deepEqual(got, want, JSON.stringify(ranges));
  }
});

test('a part drawn again that comes out as it was keeps the set itself', () => {
  const state = parsed(NOTE);
  const whole = (s) => [{ from: 0, to: s.doc.length }];
  const at = (s) => NOTE.indexOf(s);
  // Running text away from every construct, the cursor staying clear of them.
  const cases = [
    { what: 'a letter typed in running text', spec: { changes: { from: at('second line') + 2, insert: 'x' }, selection: { anchor: at('second line') + 3 } } },
    { what: 'a letter deleted there', spec: { changes: { from: at('second line') + 2, to: at('second line') + 3 }, selection: { anchor: at('second line') + 2 } } },
  ];
  for (const [name, build] of Object.entries(BUILDS)) {
    const start = state.update({ selection: { anchor: at('second line') + 2 } }).state;
    for (const c of cases) {
      const tr = edited(start, c.spec);
      const mapped = build(start, whole(start)).map(tr.changes);
      const parts = partsToRedraw(tr, whole(start), whole(tr.state), name === 'preview' ? definitionsTouched : undefined);
      assert.ok(parts, `${name}: ${c.what} drawn in place`);
      assert.equal(redrawParts(mapped, build, tr.state, whole(tr.state), parts), mapped, `${name}: ${c.what}`);
    }
    // A move within that text, and across lines of it.
    for (const anchor of [at('second line') + 4, at('A second') + 1]) {
      const next = start.update({ selection: { anchor } }).state;
      const decorations = build(start, whole(start));
      if (name !== 'highlighting') assert.equal(redrawTouched(decorations, build, start, next, whole(start)), decorations, `${name}: the cursor to ${anchor}`);
    }
  }
});
