// The parser hands out trees that stop where it has got to and grow as it
// goes on. What is read from the top-level blocks of a tree is carried to a
// tree that grew, walking only its new part: it must be what a walk of the
// whole tree finds, wherever the parser stopped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState, StateEffect } from '@codemirror/state';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { grownFrom, topBlockScan, walkTopBlocks } from '../src/editor/top_blocks_model.js';
import { listHeadings } from '../src/editor/headings_model.js';
import { tableField } from '../src/tables/table_editor.js';
import { revealedTable, tableWritesBack, topLevelTables } from '../src/tables/table_model.js';
import { createEditorState } from '../src/editor/editor_setup.js';
import { blockWidgets, livePreviewExtensions } from '../src/live_preview/index.js';
import { joinedSet } from '../src/editor/block_set_model.js';
import { tocField } from '../src/live_preview/toc.js';
import { mathBlockField } from '../src/live_preview/math.js';
import { transclusionField } from '../src/live_preview/transclusion.js';
import { diagramField } from '../src/live_preview/diagrams.js';

// Blocks whose kind or end the next lines decide: a paragraph that becomes a
// table or a setext heading, a fence, a list, a quote, an HTML block.
const UNIT = (i) =>
  [
    `# Part ${i}`,
    '',
    'head a | head b',
    '--- | ---',
    `cell ${i} | x`,
    '',
    'Setext heading',
    '===',
    '',
    '```mermaid',
    'graph TD',
    '# not a heading',
    '```',
    '',
    '- item one',
    '',
    '  still the item',
    '- item two',
    '',
    '> quote',
    'lazy line',
    '',
    '<div>',
    '## inside html',
    '</div>',
    '',
    '| a | b |',
    '| - | - |',
    '| 1 | 2 |',
    '',
    '[toc]',
    '',
    `## Sub ${i}`,
    'text',
  ].join('\n');

const NOTE = Array.from({ length: 60 }, (_, i) => UNIT(i)).join('\n\n');
const extensions = [markdown({ base: markdownLanguage })];

// The trees of `state` as its parser goes on, stopping every `step` characters.
function growingTrees(state, step) {
  const trees = [];
  for (let upto = step; ; upto += step) {
    const tree = ensureSyntaxTree(state, Math.min(upto, state.doc.length), 5000);
    if (tree !== trees.at(-1)) trees.push(tree);
    if (tree.length >= state.doc.length) return trees;
  }
}

// Takes the parser of `state` on `step` characters at a time, and calls
// `check(before, grown)` for each state that only grew the tree of the one
// before; answers how many did.
function eachGrowth(state, step, check) {
  let grown = 0;
  for (let upto = step; syntaxTree(state).length < state.doc.length; upto += step) {
    const tree = syntaxTree(state);
    ensureSyntaxTree(state, Math.min(upto, state.doc.length), 5000);
    const next = state.update({}).state;
    if (syntaxTree(next) === tree) continue;
    grown++;
    check(state, next);
    state = next;
  }
  return grown;
}

const everyBlock = (doc, tree) => {
  const found = [];
  walkTopBlocks(tree, 0, (c) => void found.push(`${c.name}@${c.from}-${c.to}`));
  return found;
};

test('a scan carried to a tree that grew finds what a walk of the whole tree finds', () => {
  for (const step of [37, 101, 400]) {
    const state = EditorState.create({ doc: NOTE, extensions });
    const scan = topBlockScan((doc, c) => `${c.name}@${c.from}-${c.to}`);
    const trees = growingTrees(state, step);
    assert.ok(trees.length > 5, `step ${step}: the parser stopped ${trees.length} times`);
    let carried = 0;
    for (let i = 0; i < trees.length; i++) {
      if (i && grownFrom(trees[i - 1], trees[i]) !== null) carried++;
      assert.deepEqual(scan(state.doc, trees[i]), everyBlock(state.doc, trees[i]), `step ${step}, tree ${i} (to ${trees[i].length})`);
    }
    assert.ok(carried > trees.length / 2, `step ${step}: ${carried} of ${trees.length} trees carried`);
  }
});

test('a tree parsed another way, or no longer, is walked whole', () => {
  const state = EditorState.create({ doc: NOTE, extensions });
  const [short, long] = [markdownLanguage.parser.parse(NOTE.slice(0, 300)), markdownLanguage.parser.parse(NOTE)];
  assert.equal(grownFrom(long, short), null);
  assert.equal(grownFrom(long, long), null);
  // The same text with a fence opened at the top: the blocks before the old tree's end differ.
  const other = markdownLanguage.parser.parse('```\n' + NOTE);
  assert.equal(grownFrom(short, other), null);
  const scan = topBlockScan((doc, c) => `${c.name}@${c.from}-${c.to}`);
  scan(state.doc, short);
  assert.deepEqual(scan(state.doc, other), everyBlock(state.doc, other));
});

test('the heading list and the tables carried to a grown tree are those of the whole tree', () => {
  const state = EditorState.create({ doc: NOTE, extensions });
  const trees = growingTrees(state, 53);
  for (const [i, tree] of trees.entries()) {
    const headings = [];
    const tables = [];
    walkTopBlocks(tree, 0, (c) => {
      const m = /^ATXHeading(\d)$/.exec(c.name);
      const line = state.doc.lineAt(c.from);
      if (m) headings.push({ level: Number(m[1]), text: line.text.replace(/^#+\s+/, ''), line: line.number });
      if (c.name === 'Table') tables.push({ from: line.from, to: state.doc.lineAt(c.to).to });
    });
    assert.deepEqual(listHeadings(state, tree), headings, `tree ${i}`);
    assert.deepEqual(topLevelTables(state, tree), tables, `tree ${i}`);
  }
});

// The table field's widgets, as [from, to, source] in order, and the table shown as text.
function tablesDrawn(state) {
  const { deco, revealed } = state.field(tableField);
  const out = [];
  for (const c = deco.iter(); c.value; c.next()) out.push([c.from, c.to, c.value.spec.widget.source]);
  return { out, revealed: revealed && [revealed.from, revealed.to] };
}

// What a build of the table field over the whole of `state`'s tree draws,
// given the field's value `before` in the state before it: every table that
// can be written back, but the one shown as text.
function tablesBuilt(before, state) {
  const tables = [];
  walkTopBlocks(syntaxTree(state), 0, (c) => {
    if (c.name === 'Table') tables.push({ from: state.doc.lineAt(c.from).from, to: state.doc.lineAt(c.to).to });
  });
  const drawn = tables.filter((t) => tableWritesBack(state.doc.sliceString(t.from, t.to)));
  const revealed = revealedTable(drawn, state.selection.main, before.revealed?.from ?? null, before.typed);
  const out = drawn.filter((t) => !revealed || t.from !== revealed.from).map((t) => [t.from, t.to, state.doc.sliceString(t.from, t.to)]);
  return { out, revealed: revealed && [revealed.from, revealed.to] };
}

test('the tables drawn after the tree grew are those a build gives', () => {
  const at = (s) => NOTE.indexOf(s);
  // Where the selection is while the parser goes on (above everything it
  // adds, inside a table above it, inside one it adds later, at the end),
  // and a letter typed in a table the parser has not reached yet: once it
  // does, that table is the one being typed, and stays text.
  const cases = [
    { what: 'the cursor at the top', selection: EditorSelection.cursor(0) },
    { what: 'a selection in the first table', selection: EditorSelection.range(at('| 1 | 2 |') + 1, at('| 1 | 2 |') + 3) },
    { what: 'a selection in a table further down', selection: EditorSelection.range(at('cell 40') + 1, at('cell 40') + 4) },
    { what: 'the cursor at the end', selection: EditorSelection.cursor(NOTE.length) },
    { what: 'a letter typed in a table further down', typedAt: at('cell 40') + 4 },
  ];
  for (const c of cases) {
    // The program's own language: its parser, as the editor has it.
    let state = createEditorState(NOTE);
    state = state.update({ effects: StateEffect.appendConfig.of(tableField), selection: c.selection }).state;
    if (c.typedAt) state = state.update({ changes: { from: c.typedAt, insert: 'z' }, selection: { anchor: c.typedAt + 1 }, userEvent: 'input.type' }).state;
    let last = state;
    const grown = eachGrowth(state, 120, (before, next) => {
      assert.deepEqual(tablesDrawn(next), tablesBuilt(before.field(tableField), next), `${c.what}, tree to ${syntaxTree(next).length}`);
      last = next;
    });
    assert.ok(grown > 5, `${c.what}: the tree grew ${grown} times`);
    if (c.typedAt) assert.ok(last.field(tableField).revealed, `${c.what}: the table typed in stays text`);
  }
});

// Every block field's sets as [from, to, widget] lists, and the joined set.
function blockSets(state) {
  const list = (set) => {
    const out = [];
    set.between(0, state.doc.length, (from, to, deco) => void out.push([from, to, deco.spec.widget]));
    return out;
  };
  const parts = [state.field(tableField).deco, state.field(mathBlockField).decorations, state.field(tocField).decorations, state.field(transclusionField).shown, state.field(diagramField).shown];
  return {
    'contents, every one': list(state.field(tocField).all),
    contents: list(state.field(tocField).decorations),
    'embeds, every one': list(state.field(transclusionField).all),
    embeds: list(state.field(transclusionField).shown),
    'diagrams, every one': list(state.field(diagramField).all),
    diagrams: list(state.field(diagramField).shown),
    joined: list(state.field(blockWidgets).joined),
    'a join of the fields': list(joinedSet(parts)),
  };
}

function assertSameSets(got, want, what) {
  for (const name of Object.keys(want)) {
    assert.deepEqual(got[name].map(([f, t]) => [f, t]), want[name].map(([f, t]) => [f, t]), `${what}: ${name}`);
    got[name].forEach(([from, , w], i) => assert.ok(w.eq(want[name][i][2]), `${what}: ${name} at ${from}`));
  }
  const join = got['a join of the fields'];
  assert.deepEqual(got.joined.map(([f, t]) => [f, t]), join.map(([f, t]) => [f, t]), `${what}: the joined set`);
  got.joined.forEach(([from, , w], i) => assert.ok(w.eq(join[i][2]), `${what}: the joined set at ${from}`));
}

test('the block fields and their joined set after the tree grew are what a build gives', () => {
  const note = '[toc]\n\n' + NOTE.replaceAll('text\n', 'text\n\n![[other.md]]\n');
  const selections = [
    { what: 'the cursor in the contents at the top', selection: EditorSelection.cursor(2) },
    { what: 'a selection in a diagram further down', selection: EditorSelection.range(note.indexOf('graph TD', note.length >> 1), note.indexOf('graph TD', note.length >> 1) + 3) },
    { what: 'the cursor at the end', selection: EditorSelection.cursor(note.length) },
  ];
  for (const { what, selection } of selections) {
    let state = createEditorState(note);
    state = state.update({ effects: StateEffect.appendConfig.of(livePreviewExtensions()), selection: EditorSelection.create([selection]) }).state;
    const grown = eachGrowth(state, 150, (before, carried) => {
      const built = before.update({ selection: before.selection }).state;
      assertSameSets(blockSets(carried), blockSets(built), `${what}, tree to ${syntaxTree(carried).length}`);
    });
    assert.ok(grown > 5, `${what}: the tree grew ${grown} times`);
  }
});
