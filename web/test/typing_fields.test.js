// A letter typed in running text maps the preview's block decorations
// through the change instead of building them again: the result must be
// what a build from scratch gives, and every other edit is built again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState } from '@codemirror/state';
import { parsedWhole } from './parsed_state.js';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { isInLineEdit } from '../src/editor/editor_model.js';
import { blockWidgets, livePreviewExtensions } from '../src/live_preview/index.js';
import { joinedSet } from '../src/editor/block_set_model.js';
import { tocField } from '../src/live_preview/toc.js';
import { mathBlockField } from '../src/live_preview/math.js';
import { transclusionField } from '../src/live_preview/transclusion.js';
import { diagramField } from '../src/live_preview/diagrams.js';
import { tableField } from '../src/tables/table_editor.js';
import { definitionLinesField } from '../src/live_preview/preview_core.js';
import { definedLabels } from '../src/live_preview/link_refs_model.js';
import { syntaxTree } from '@codemirror/language';

const NOTE = [
  '---',
  'title: note',
  '---',
  '',
  '[toc]',
  '',
  '# One',
  '',
  'Running text with **bold**, [[Some|alias]] and a formula $x$ here.',
  'second line of the paragraph',
  '',
  'head a b',
  '--- | ---',
  '',
  'plain c | d',
  '',
  '| a | b |',
  '| --- | --- |',
  '| 1 | 2 |',
  'tail row',
  '',
  '$$',
  'E = mc^2',
  '$$',
  '',
  'A formula below $$',
  'F = ma',
  '$$',
  '',
  '```mermaid',
  'graph TD',
  '  A --> B',
  '```',
  '',
  '![[small.md]]',
  '',
  '## Two',
  '',
  'More text.',
  '',
  '- a list item with text',
  '  - a nested item',
  '1. an ordered item',
  '- [ ] an open task',
  '- # A heading item',
  '- cell x | y',
  '  --- | ---',
  '',
  '> A quote line',
  '',
  '> [!NOTE] Callout title',
  '> The callout body',
  '',
  '**Bold** first, then text',
  '2026 was a year',
  '3. numbered, then text',
  '[a link](x.md) first',
  '`code` first, then text',
  '$y$ first, then text',
  '~~gone~~ first, then text',
  '[[Wiki]] first, then text',
  '![a picture](p.png) first, then text',
  '#tag first, then text',
  '😀 emoji first, then text',
  '“Quoted” first, then text',
  '',
  '[label] first, then text',
  '',
  '[ref]: https://e.x/ref',
  '',
  'Uses [ref] here.',
  '',
  '[to]',
  '',
  '```mermai',
  'graph LR',
  '```',
  '',
].join('\n');

const extensions = [markdown({ base: markdownLanguage }), livePreviewExtensions(), EditorState.allowMultipleSelections.of(true)];

// A state of `doc` with the cursor at `pos` (or the selection `pos`) and its whole tree.
function fullState(doc, pos) {
  const selection = typeof pos === 'number' ? EditorSelection.cursor(pos) : pos;
  return parsedWhole(EditorState.create({ doc, selection, extensions }));
}

const FIELDS = {
  toc: (s) => s.field(tocField).decorations,
  // What each field draws once the cursor leaves: a block an edit made
  // under the cursor is shown only then.
  'toc, every block': (s) => s.field(tocField).all,
  'math, every block': (s) => s.field(mathBlockField).all,
  'transclusion, every block': (s) => s.field(transclusionField).all,
  'diagram, every block': (s) => s.field(diagramField).all,
  math: (s) => s.field(mathBlockField).decorations,
  'math openers': (s) => s.field(mathBlockField).hidden,
  transclusion: (s) => s.field(transclusionField).shown,
  diagram: (s) => s.field(diagramField).shown,
  table: (s) => s.field(tableField).deco,
  'all block widgets, joined': (s) => s.field(blockWidgets).joined,
};

// The block fields' sets the joined one holds, in its order.
const blockParts = (s) => [s.field(tableField).deco, s.field(mathBlockField).decorations, s.field(tocField).decorations, s.field(transclusionField).shown, s.field(diagramField).shown];

function drawn(set) {
  const out = [];
  set.between(0, 1e9, (from, to, deco) => {
    out.push({ from, to, widget: deco.spec.widget });
  });
  return out;
}

function assertSameDecorations(got, want, what) {
  const a = drawn(got);
  const b = drawn(want);
  assert.deepEqual(a.map((d) => [d.from, d.to]), b.map((d) => [d.from, d.to]), what);
  a.forEach((d, i) => assert.ok(d.widget ? d.widget.eq(b[i].widget) : !b[i].widget, `${what}: widget at ${d.from}`));
}

// [what, text at the cursor (its start), change relative to there, an in-line edit?]
const CASES = [
  ['a letter in running text', 'formula $x$', { insert: 'z' }, true],
  ['a letter on the next line', 'line of the', { insert: 'z' }, true],
  ['a deletion in running text', 'bold**', { del: 2 }, true],
  ['a letter in a formula line', 'mc^2', { insert: '1' }, true],
  ['a letter in a formula opened at a line\'s end', 'F = ma', { at: 5, insert: '1' }, true],
  ['a letter before such an opener', 'below $$', { insert: 'z' }, true],
  ['a letter in a table row without "|"', 'tail row', { at: 2, insert: 'z' }, true],
  ['a line break', 'formula $x$', { insert: '\n' }, false],
  ['a letter before the first one', 'Running', { at: 0, insert: 'z' }, false],
  ['a "#" typed at the start', 'More text.', { at: 0, insert: '# ' }, false],
  ['a letter in a heading', 'One', { at: 1, insert: 'z' }, true],
  ['a letter in a table cell', '1 | 2', { insert: '3' }, false],
  ['a "|" typed in a table header', 'head a', { at: 5, insert: '|' }, false],
  ['a "|" typed in a line over text', 'plain c', { at: 5, insert: '|' }, true],
  ['a letter in the frontmatter', 'note', { insert: 's' }, true],
  ['a letter in an embed line', 'small.md', { insert: 'x' }, false],
  ['a letter in the diagram', 'A --> B', { insert: 'C' }, false],
  ['a letter in a list item', 'list item with', { insert: 'z' }, true],
  ['a letter in a nested list item', 'nested item', { insert: 'z' }, true],
  ['a letter in an ordered item', 'ordered item', { insert: 'z' }, true],
  ['a letter in a task', 'open task', { insert: 'z' }, true],
  ['a letter in a quote', 'quote line', { insert: 'z' }, true],
  ['a letter in a callout\'s body', 'callout body', { insert: 'z' }, true],
  ['a letter before a list item\'s first one', 'a list item', { insert: 'z' }, false],
  ['a letter in a list item\'s heading', 'heading item', { insert: 'z' }, true],
  ['a letter in a callout\'s title', 'Callout title', { insert: 'z' }, false],
  ['a letter in a list item\'s table header', 'cell x', { insert: 'z' }, false],
  ['a letter after a line\'s bold start', 'first, then', { insert: 'z' }, true],
  ['a letter after a line\'s number', 'as a year', { insert: 'z' }, true],
  ['a letter in an ordered item after its number', 'umbered, then', { insert: 'z' }, true],
  ['a ")" typed after a line\'s number, which makes it a list item', ' was a year', { insert: ')' }, false],
  ['a letter after a line\'s link', 'link](x.md) first', { insert: 'z' }, true],
  ['a letter after a line\'s code', 'ode` first', { insert: 'z' }, true],
  ['a letter after a line\'s formula', '$ first, then', { insert: 'z' }, true],
  ['a letter after a line\'s struck text', 'one~~ first', { insert: 'z' }, true],
  ['a letter after a line\'s wiki link', 'iki]] first', { insert: 'z' }, true],
  ['a letter after a line\'s picture', 'icture](p.png)', { insert: 'z' }, true],
  ['a letter after a line\'s tag', 'ag first', { insert: 'z' }, true],
  ['a letter after a line\'s emoji', 'moji first', { insert: 'z' }, true],
  ['a space after a line\'s "#", which makes it a heading', 'tag first', { insert: ' ' }, false],
  ['a letter after a line\'s quotation mark', 'uoted', { insert: 'z' }, true],
  ['a ":" after a line\'s bracket, which makes it a definition', '] first, then text\n\n[ref]', { at: 1, insert: ':' }, false],
  ['a letter in a definition\'s label', 'ef]: https', { insert: 'z' }, false],
  ['a letter in a definition\'s destination', 'e.x/ref', { insert: 'z' }, false],
  ['a letter that makes a "[toc]"', 'o]\n', { at: 1, insert: 'c' }, false],
  ['a letter in a diagram fence\'s language', 'mermaid', { at: 2, insert: 'z' }, false],
  ['a letter that makes a code fence a diagram', 'mermai\n', { at: 6, insert: 'd' }, false],
];

test('a letter typed in running text leaves the block decorations as a new build draws them', () => {
  for (const [what, marker, change, inLine] of CASES) {
    const at = NOTE.indexOf(marker);
    assert.ok(at >= 0, what);
    const pos = at + (change.at ?? 0);
    const start = fullState(NOTE, pos);
    const spec = change.del
      ? { changes: { from: pos, to: pos + change.del }, selection: { anchor: pos } }
      : { changes: { from: pos, insert: change.insert }, selection: { anchor: pos + change.insert.length } };
    const tr = start.update(spec);
    assert.equal(isInLineEdit(tr), inLine, `${what}: an in-line edit`);
    // A rebuild draws from the tree as far as it is parsed (on a loaded
    // machine the edit's parse may stop short); the fresh build has it whole.
    const after = parsedWhole(tr.state);
    const fresh = fullState(tr.state.doc.toString(), tr.state.selection.main.head);
    for (const [name, of] of Object.entries(FIELDS)) assertSameDecorations(of(after), of(fresh), `${what}: ${name}`);
    const labels = (s) => [...definedLabels(s.doc, syntaxTree(s), s.field(definitionLinesField))].sort();
    assert.deepEqual(after.field(definitionLinesField), fresh.field(definitionLinesField), `${what}: the definition lines`);
    assert.deepEqual(labels(after), labels(fresh), `${what}: the labels defined`);
  }
});

// Small notes where a line that starts with a letter, or with an opener,
// sits in a block whose extent its text decides: [what, note, text at the
// edit, offset there, inserted, characters deleted].
const J = (...lines) => lines.join('\n');
const LINE_DECIDED = [
  ['a link title on its own line spoilt', J('[foo]: /url', '"title"', '[toc]', '', '# H'), '"title"', 7, ' x', 0],
  ['a link title on its own line made whole', J('[foo]: /url', '"title" x', '[toc]', '', '# H'), '"title"', 7, '', 2],
  ['a title in brackets spoilt above an embed', J('[foo]: /url', '(title)', '![[small.md]]'), '(title)', 7, ' x', 0],
  ['a label over two lines closed on its first', J('[foo', 'bar]: /url', '[toc]', '', '# H'), '[foo', 4, ']', 0],
  ['a label over two lines broken on its second', J('[foo', 'bar]: /url', '[toc]', '', '# H'), 'bar]', 4, '', 1],
  ['an address on the next line spoilt', J('[foo]:', 'https://e.x', '[toc]', '', '# H'), 'https://e.x', 11, ' y', 0],
  ['a "[toc]" before a wide space made', '[toc]\u3000x\n\n# H', 'x', 0, '', 1],
  ['a comment closed above a contents block', J('<!--', 'abc', '', '[toc]', '', '-->', '', '# H'), 'abc', 3, '-->', 0],
  ['a comment closed above a diagram', J('<!--', '`abc`', '', '```mermaid', 'graph TD', '```', '', '-->'), '`abc`', 5, '-->', 0],
  ['a comment opened again over a table', J('<!--', 'abc -->', '', '| a | b |', '| - | - |', ''), 'abc -->', 6, '', 1],
  ['a script block closed above an embed', J('<script>', 'abc', '', '![[x.md]]', '', '</script>'), 'abc', 3, '</script>', 0],
];

test('an edit in a line whose text decides where a definition or an HTML block ends builds the fields again', () => {
  for (const [what, doc, marker, offset, insert, del] of LINE_DECIDED) {
    const pos = doc.indexOf(marker) + offset;
    assert.ok(doc.includes(marker), what);
    const tr = fullState(doc, pos).update({ changes: { from: pos, to: pos + del, insert }, selection: { anchor: pos + insert.length } });
    assert.equal(isInLineEdit(tr), false, `${what}: an in-line edit`);
    const after = parsedWhole(tr.state);
    const fresh = fullState(tr.state.doc.toString(), tr.state.selection.main.head);
    for (const [name, of] of Object.entries(FIELDS)) assertSameDecorations(of(after), of(fresh), `${what}: ${name}`);
  }
});

test('a table typed into is drawn again once the cursor leaves only if it still writes back', () => {
  // [what, note, text at the edit, offset, inserted]: the rows start with text, the first key shows the table's text.
  const notes = [
    ['a third cell in a row that starts with a letter', J('| h1 | h2 |', '| -- | -- |', 'x | y', '', 'end'), 'x | y', 5, ' | z'],
    ['a "|" in a row\'s leading code span', J('| h1 | h2 |', '| -- | -- |', '`x` | y', '', 'end'), '`x`', 2, '|'],
    ['a letter in a row that starts with a letter', J('| h1 | h2 |', '| -- | -- |', 'x | y', '', 'end'), 'x | y', 1, 'z'],
  ];
  for (const [what, doc, marker, offset, insert] of notes) {
    const pos = doc.indexOf(marker) + offset;
    let state = fullState(doc, doc.length).update({ selection: { anchor: pos } }).state;
    const type = (from, text) => (state = parsedWhole(state.update({ changes: { from, insert: text }, selection: { anchor: from + text.length }, userEvent: 'input.type' }).state));
    type(state.doc.lineAt(pos).to, 'q');
    assert.ok(state.field(tableField).revealed, `${what}: the table shows its text`);
    type(pos, insert);
    state = state.update({ selection: { anchor: state.doc.length } }).state;
    const fresh = fullState(state.doc.toString(), state.doc.length);
    assertSameDecorations(state.field(tableField).deco, fresh.field(tableField).deco, what);
  }
});

test('a letter typed in a heading moves the block fields, and a table of contents takes the heading\'s new text', () => {
  // The note without its "[toc]": nothing drawn holds a heading's text.
  const noToc = NOTE.replace('[toc]\n', '');
  for (const [doc, what] of [[NOTE, 'with a table of contents'], [noToc, 'without one']]) {
    for (const marker of ['One', 'heading item', 'Images']) {
      const text = marker === 'Images' ? `${doc}\n## 1.5 Images and math\n` : doc;
      const pos = text.indexOf(marker) + 1;
      const tr = fullState(text, pos).update({ changes: { from: pos, insert: 'z' }, selection: { anchor: pos + 1 } });
      assert.equal(isInLineEdit(tr), true, `${what}, ${marker}: an in-line edit`);
      const after = parsedWhole(tr.state);
      const fresh = fullState(tr.state.doc.toString(), tr.state.selection.main.head);
      for (const [name, of] of Object.entries(FIELDS)) assertSameDecorations(of(after), of(fresh), `${what}, ${marker}: ${name}`);
    }
  }
});

test('an edit away from the cursor, or over several lines, is no in-line edit', () => {
  const at = NOTE.indexOf('formula');
  const far = NOTE.indexOf('More text.') + 2;
  const start = fullState(NOTE, at);
  const cases = [
    ['the cursor elsewhere', { changes: { from: far, insert: 'z' } }],
    ['the cursor moved to another line', { changes: { from: at, insert: 'z' }, selection: { anchor: far } }],
    ['two lines changed', { changes: [{ from: at, insert: 'z' }, { from: far, insert: 'z' }] }],
    ['a deletion across a line end', { changes: { from: at + 20, to: at + 40 } }],
    ['no change', { selection: { anchor: at + 1 } }],
  ];
  for (const [what, spec] of cases) assert.equal(isInLineEdit(start.update(spec)), false, what);
});

test('after typing, a moved cursor shows and hides the blocks as a new build does', () => {
  const typed = NOTE.indexOf('formula $x$');
  let state = fullState(NOTE, typed);
  state = state.update({ changes: { from: typed, insert: 'z' }, selection: { anchor: typed + 1 } }).state;
  for (const marker of ['mc^2', 'F = ma', 'below', '[toc]', 'small.md', 'A --> B', 'title', 'More text']) {
    const pos = state.doc.toString().indexOf(marker);
    state = state.update({ selection: { anchor: pos } }).state;
    const fresh = fullState(state.doc.toString(), pos);
    for (const [name, of] of Object.entries(FIELDS)) assertSameDecorations(of(state), of(fresh), `cursor in ${marker}: ${name}`);
  }
});

test('a moved selection shows and hides the blocks as a new build does; one that enters and leaves no block keeps each field', () => {
  const at = (marker, offset = 0) => NOTE.indexOf(marker) + offset;
  const lineStarts = NOTE.split('\n').map((_, i, lines) => lines.slice(0, i).join('\n').length + (i ? 1 : 0));
  const moves = [
    ...lineStarts.map((pos) => EditorSelection.cursor(pos)),
    ...lineStarts.reverse().map((pos) => EditorSelection.cursor(pos)),
    EditorSelection.range(at('mc^2'), at('graph')),
    EditorSelection.range(at('| 1'), at('More')),
    EditorSelection.range(at('tail'), at('| b |')),
    EditorSelection.range(0, NOTE.length),
    EditorSelection.create([EditorSelection.cursor(at('[toc]')), EditorSelection.cursor(at('small')), EditorSelection.cursor(at('More'))]),
    EditorSelection.create([EditorSelection.cursor(at('small')), EditorSelection.cursor(at('More'))]),
    EditorSelection.cursor(at('Running')),
  ];
  let state = fullState(NOTE, at('Running'));
  for (const move of moves) {
    const selection = move.ranges ? move : EditorSelection.create([move]);
    const next = state.update({ selection }).state;
    const what = JSON.stringify(selection.ranges.map((r) => [r.anchor, r.head]));
    // A new state draws every table; one that a selection reaches into shows its text once the selection is set.
    const fresh = fullState(NOTE, selection);
    const freshTables = fullState(NOTE, 0).update({ selection }).state;
    for (const [name, of] of Object.entries(FIELDS)) {
      assertSameDecorations(of(next), of(name === 'table' || name === 'all block widgets, joined' ? freshTables : fresh), `${what}: ${name}`);
      const same = JSON.stringify(drawn(of(next)).map((d) => [d.from, d.to])) === JSON.stringify(drawn(of(state)).map((d) => [d.from, d.to]));
      if (same) assert.equal(of(next), of(state), `${what}: ${name} kept as it was`);
    }
    state = next;
  }
});

test('letters typed in running text, then an edit that pairs the formulas again, draw them as a new build does', () => {
  const typed = NOTE.indexOf('formula $x$');
  let state = fullState(NOTE, typed);
  for (let i = 0; i < 5; i++) {
    const at = state.selection.main.head;
    state = state.update({ changes: { from: at, insert: 'abcde'[i] }, selection: { anchor: at + 1 } }).state;
  }
  // The fence lines only moved so far; these edits need them where they are now.
  const edits = [
    ['a formula closed early', (doc) => doc.indexOf('E = mc^2'), '$$\n'],
    ['a code fence opened above the diagram', (doc) => doc.indexOf('```mermaid'), '```\n'],
    ['a letter typed again', (doc) => doc.indexOf('formula $x$'), 'z'],
  ];
  for (const [what, where, insert] of edits) {
    const at = where(state.doc.toString());
    state = parsedWhole(state.update({ changes: { from: at, insert }, selection: { anchor: at + insert.length } }).state);
    const fresh = fullState(state.doc.toString(), state.selection.main.head);
    for (const name of ['math', 'math openers']) assertSameDecorations(FIELDS[name](state), FIELDS[name](fresh), `${what}: ${name}`);
  }
});

test('the joined block set, kept up to date from the fields, holds what a join of their sets holds after every kind of step', () => {
  const at = (state, marker, offset = 0) => state.doc.toString().indexOf(marker) + offset;
  const cursor = (marker, offset) => (s) => ({ selection: { anchor: at(s, marker, offset) } });
  const type = (insert) => (s) => ({ changes: { from: s.selection.main.head, insert }, selection: { anchor: s.selection.main.head + insert.length } });
  // [what, the transaction's spec from the state before]
  const steps = [
    ['a cursor in running text', cursor('Running')],
    ['a letter there', type('z')],
    ['into the formula', cursor('mc^2')],
    ['a letter in the formula', type('1')],
    ['out of it', cursor('More text')],
    ['into the table', cursor('| 1', 2)],
    ['a letter in a cell', type('3')],
    ['to the embed', cursor('small.md')],
    ['straight to the diagram', cursor('A --> B')],
    ['into the contents block', cursor('[toc]')],
    ['a selection over several blocks', (s) => ({ selection: { anchor: at(s, 'mc^2'), head: at(s, 'graph') } })],
    ['three cursors', (s) => ({ selection: EditorSelection.create([EditorSelection.cursor(at(s, 'small')), EditorSelection.cursor(at(s, 'F = ma')), EditorSelection.cursor(at(s, 'One'))]) })],
    ['back to running text', cursor('Running', 3)],
    ['letters in running text', type('ab')],
    ['a line break', type('\n')],
    ['a formula closed early', (s) => ({ changes: { from: at(s, 'E = '), insert: '$$\n' } })],
    ['a new table typed', (s) => ({ changes: { from: at(s, 'More text'), insert: '| x | y |\n| - | - |\n| 1 | 2 |\n\n' } })],
    ['the text all replaced', (s) => ({ changes: { from: 0, to: s.doc.length, insert: NOTE } })],
    ['into the last table', cursor('tail row')],
  ];
  let state = fullState(NOTE, NOTE.indexOf('Running'));
  for (const [what, spec] of steps) {
    state = parsedWhole(state.update(spec(state)).state);
    assertSameDecorations(state.field(blockWidgets).joined, joinedSet(blockParts(state)), what);
  }
});
