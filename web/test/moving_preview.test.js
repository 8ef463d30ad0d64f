// A moved selection draws again only the top-level blocks it touched before
// or touches now: what the view plugins then hold must be what a build of
// the whole visible part draws, wherever the cursor goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { definitionLinesField, buildPreviewDecorations } from '../src/live_preview/preview_core.js';
import { buildInlineExtras } from '../src/live_preview/inline_extras.js';
import { buildInlineMath } from '../src/live_preview/math.js';
import { redrawTouched, touchedBlocks } from '../src/live_preview/view_decorations.js';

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
const BUILDS = { preview: buildPreviewDecorations, extras: buildInlineExtras, math: buildInlineMath };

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

test('a moved selection redraws the touched blocks into what a whole build draws', () => {
  let state = EditorState.create({ doc: NOTE, extensions });
  ensureSyntaxTree(state, NOTE.length, 5000);
  state = state.update({}).state;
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

test('touchedBlocks: the whole top-level blocks at each end of each range', () => {
  let state = EditorState.create({ doc: NOTE, extensions });
  ensureSyntaxTree(state, NOTE.length, 5000);
  state = state.update({}).state;
  const at = (s) => NOTE.indexOf(s);
  const lineOf = (pos) => state.doc.lineAt(pos).number;
  const parts = (...ranges) =>
    touchedBlocks(state, [EditorSelection.create(ranges.map(([a, h]) => EditorSelection.range(a, h ?? a)))]).map((p) => [lineOf(p.from), lineOf(p.to)]);
  assert.deepEqual(parts([at('2. second')]), [[13, 14]], 'a list item: the whole list');
  assert.deepEqual(parts([at('let')]), [[16, 18]], 'a fence line: the whole block');
  assert.deepEqual(parts([at('Setext') - 1]), [[19, 19]], 'an empty line: that line');
  assert.deepEqual(parts([at('Setext') - 2]), [[16, 18]], 'the end of a block: that block');
  assert.deepEqual(parts([at('em*')], [at('Last')]), [[3, 4], [32, 32]]);
  assert.deepEqual(parts([at('em*'), at('task one')]), [[3, 11]], 'a range: from its first block to its last');
});
