// Tab and Shift+Tab on list items, Enter's continued indentation, and the
// frontmatter block of the editor's parser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { parsedWhole } from './parsed_state.js';
import { insertNewlineContinueMarkup, markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { parser as baseParser, GFM } from '@lezer/markdown';
import { keepIndentCharacters, listIndentChanges } from '../src/editor/list_keys_model.js';
import { frontmatterBlock } from '../src/editor/frontmatter_syntax_model.js';

// A state of `marked`, where "|" stands for each cursor (two of them make a selection).
function stateOf(marked) {
  const cuts = [];
  let doc = '';
  for (const part of marked.split('|')) {
    if (doc || cuts.length || part !== marked) cuts.push(doc.length);
    doc += part;
  }
  cuts.shift();
  const ranges = cuts.length === 2 ? [EditorSelection.range(cuts[0], cuts[1])] : [EditorSelection.cursor(cuts[0])];
  const state = EditorState.create({ doc, selection: EditorSelection.create(ranges), extensions: markdown({ base: markdownLanguage }) });
  return parsedWhole(state);
}

function tab(marked, dir) {
  const state = stateOf(marked);
  const changes = listIndentChanges(state, ensureSyntaxTree(state, state.doc.length, 5000), dir);
  return changes && state.update({ changes }).state.doc.toString();
}

// `text` with a cursor at the end of each line that holds one in `marked`.
function withCursorsOf(marked, text) {
  const lines = text.split('\n');
  const marks = [];
  for (let i = marked.indexOf('|'); i >= 0; i = marked.indexOf('|', i + 1)) marks.push(marked.slice(0, i).split('\n').length - 1);
  for (const n of new Set(marks)) lines[n] += '|'.repeat(marks.filter((m) => m === n).length);
  return lines.join('\n');
}

test('Tab nests a list item under the one before it, Shift+Tab takes it one level out', () => {
  const cases = [
    // [text with cursor(s), Tab gives, Shift+Tab gives]
    ['- a\n- |', '- a\n  - ', '- a\n- '],
    ['- a\n- b|', '- a\n  - b', '- a\n- b'],
    ['1. a\n2. |b', '1. a\n   2. b', '1. a\n2. b'],
    ['- a\n  - b\n  - c|', '- a\n  - b\n    - c', '- a\n  - b\n- c'],
    // the item's own lines and children move with it
    ['- a\n- b|\n  more\n  - c\n- d', '- a\n  - b\n    more\n    - c\n- d', '- a\n- b\n  more\n  - c\n- d'],
    ['- a\n  - b|\n    more\n    - c', '- a\n  - b\n    more\n    - c', '- a\n- b\n  more\n  - c'],
    // a list indented with tabs moves by tabs
    ['- a\n\t- b\n\t- c|', '- a\n\t- b\n\t\t- c', '- a\n\t- b\n- c'],
    // the first item of its list cannot nest; a top item cannot go further out
    ['- a|\n- b', '- a\n- b', '- a\n- b'],
    // a selection over several items moves them all
    ['- a\n- |b\n- c|', '- a\n  - b\n  - c', '- a\n- b\n- c'],
    // inside a quote the marks stay in front
    ['> - a\n> - b|', '> - a\n>   - b', '> - a\n> - b'],
  ];
  for (const [marked, nested, out] of cases) {
    assert.equal(tab(marked, 1), nested, `Tab on ${JSON.stringify(marked)}`);
    assert.equal(tab(marked, -1), out, `Shift+Tab on ${JSON.stringify(marked)}`);
    const plain = marked.replaceAll('|', '');
    if (nested !== plain) assert.equal(tab(withCursorsOf(marked, nested), -1), plain, `Tab and Shift+Tab on ${JSON.stringify(marked)}`);
  }
});

test('Tab outside a list item is left to the editor', () => {
  for (const marked of ['plain|', '- a\n  more|', '```\n- code|\n```', '']) assert.equal(tab(marked || '|', 1), null, marked);
});

function enter(marked) {
  const state = stateOf(marked);
  let tr = null;
  assert.ok(insertNewlineContinueMarkup({ state, dispatch: (t) => (tr = t) }), marked);
  const kept = keepIndentCharacters(state, tr);
  const next = kept ? state.update(kept).state : tr.state;
  const { doc, selection } = next;
  const head = selection.main.head;
  return doc.sliceString(0, head) + '|' + doc.sliceString(head);
}

test('Enter continues an item with the indentation characters of the line it continues', () => {
  const cases = [
    ['- 步骤\n\t- 初始化|', '- 步骤\n\t- 初始化\n\t- |'],
    ['- a\n\t- b\n\t\t- c|', '- a\n\t- b\n\t\t- c\n\t\t- |'],
    ['1. a\n\t1. b|', '1. a\n\t1. b\n\t2. |'],
    // blanks stay blanks
    ['- a\n    - b|', '- a\n    - b\n    - |'],
    ['- a\n  - b|', '- a\n  - b\n  - |'],
    // a continuation line in a tab-indented item
    ['- a\n\t- b\n\t  more|', '- a\n\t- b\n\t  more\n\t  |'],
  ];
  for (const [marked, want] of cases) assert.equal(enter(marked), want, JSON.stringify(marked));
});

test('a frontmatter block at the top is one node, never a rule or a heading', () => {
  const parser = baseParser.configure([GFM, frontmatterBlock]);
  const cases = [
    ['---\ntitle: 笔记\ntags: a\n---\n# H\n\ntext', 'Document(Frontmatter,ATXHeading1(HeaderMark),Paragraph)'],
    ['---\n---\nx', 'Document(Frontmatter,Paragraph)'],
    // not closed, or not at the top: the parser's own reading
    ['---\ntitle: a', 'Document(HorizontalRule,Paragraph)'],
    ['x\n---\na: b\n---', 'Document(SetextHeading2(HeaderMark),SetextHeading2(HeaderMark))'],
    // closed after line 200: no block, as the card has none
    [`---\n${'k: v\n'.repeat(199)}---`, null],
  ];
  for (const [text, want] of cases) {
    const tree = parser.parse(text).toString();
    if (want) assert.equal(tree, want, JSON.stringify(text.slice(0, 40)));
    else assert.ok(!tree.includes('Frontmatter'), 'closed too late');
  }
});
