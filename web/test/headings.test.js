// Headings: their cleaned text, the list the outline and the table of
// contents show, the section a heading folds, and where the frontmatter
// card and the tables of contents go.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState } from '@codemirror/state';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import {
  canFoldHeading,
  headingFoldRange,
  headingText,
  listHeadings,
  scanHeadingLines,
  trackHeadings,
} from '../src/editor/headings_model.js';
import { frontmatterCardRange, frontmatterCardRows, tocAndCardItems, tocIndents } from '../src/live_preview/toc_model.js';
import { tocField } from '../src/live_preview/toc.js';

const lang = markdown({ base: markdownLanguage });

function stateOf(doc, cursor = doc.length) {
  return EditorState.create({ doc, selection: EditorSelection.cursor(cursor), extensions: [lang] });
}

const treeOf = (state) => ensureSyntaxTree(state, state.doc.length, 5000);

const headingsOf = (doc) => {
  const state = stateOf(doc);
  return listHeadings(state, treeOf(state)).map((h) => [h.level, h.text, h.line]);
};

test('headingText strips inline Markdown in its order', () => {
  const cases = [
    ['**Bold** `code` [link](https://x.y)', 'Bold code link'],
    ['*em* and ~~gone~~', 'em and gone'],
    ['H~2~O and x^2^', 'H2O and x2'],
    ['==marked== note', 'marked note'],
    ['Claim[^1] made', 'Claim made'],
    ['![alt](a.png) pic', 'alt pic'],
    ['[](empty)', ''],
    ['_under_ [[Wiki]] :smile: <b>x</b>', '_under_ [[Wiki]] :smile: <b>x</b>'],
    ['~a b~ ^c d^', '~a b~ ^c d^'],
    ['`**kept**`', 'kept'],
    ['  padded  ', 'padded'],
  ];
  for (const [input, want] of cases) assert.equal(headingText(input), want, input);
});

test('listHeadings lists the top-level ATX headings with level, text and line', () => {
  const cases = [
    ['# A\n\n## B\n\n# C', [[1, 'A', 1], [2, 'B', 3], [1, 'C', 5]]],
    ['#  Title ##', [[1, 'Title', 1]]],
    ['# C#', [[1, 'C#', 1]]],
    ['## **Bold** `code` [link](u)', [[2, 'Bold code link', 1]]],
    ['###   \n\n#word\n\n####### seven', []],
    ['> # Q\n\n- # in list\n\nSetext\n===', []],
    ['```\n# not a heading\n```\n\n###### Six', [[6, 'Six', 5]]],
  ];
  for (const [doc, want] of cases) assert.deepEqual(headingsOf(doc), want, JSON.stringify(doc));
});

test('listHeadings answers one list per syntax tree', () => {
  const state = stateOf('# A\n\ntext\n\n## B');
  const tree = treeOf(state);
  assert.equal(listHeadings(state, tree), listHeadings(state, tree));
  const moved = state.update({ selection: { anchor: 2 } }).state;
  assert.equal(listHeadings(moved, tree), listHeadings(state, tree), 'a cursor move builds nothing');
});

test('trackHeadings keeps the tail past the parsed part through an edit', () => {
  const section = (i) => `## Part ${i}\n\n${'Some words of a paragraph. '.repeat(8)}\n\n`;
  const doc = Array.from({ length: 60 }, (_, i) => section(i + 1)).join('');
  const before = stateOf(doc);
  const full = trackHeadings(before, treeOf(before), null, null);
  assert.equal(full.list.length, 60);
  const far = doc.indexOf('## Part 50');
  const cases = [
    ['text typed at the top', { from: 0, insert: '# New\n\n' }, (l) => l.length === 61 && l[0].text === 'New'],
    ['a far heading unmade', { from: far, to: far + 3, insert: 'x' }, (l) => l.length === 59 && !l.some((h) => h.text === 'Part 50')],
    ['a far heading renamed', { from: far + 3, to: far + 7, insert: 'Chapter' }, (l) => l[49].text === 'Chapter 50'],
  ];
  for (const [name, change, ok] of cases) {
    const tr = before.update({ changes: change });
    // A new state's tree covers only its first part, as after an edit.
    const partial = stateOf(tr.state.doc.toString());
    const parsed = syntaxTree(partial);
    assert.ok(parsed.length < partial.doc.length, `${name}: the tree stops early`);
    const kept = trackHeadings(partial, parsed, full, tr.changes);
    assert.ok(ok(kept.list), name);
    assert.deepEqual(kept.list, listHeadings(partial, treeOf(partial)), `${name}: as the whole tree gives it`);
  }
});

test('scanHeadingLines reads the heading lines the tree lists from the text', () => {
  const cases = [
    ['# A\n\n## B\n\ntext\n# C', [[1, 'A', 1], [2, 'B', 3], [1, 'C', 6]]],
    ['```\n# not a heading\n```\n\n## After', [[2, 'After', 5]]],
    ['~~~~\n# in\n~~~\n# still in\n~~~~\n# out', [[1, 'out', 6]]],
    ['```js\n# in\n``` not a close\n# still in\n```\n# out', [[1, 'out', 6]]],
    ['  ```\n# in\n  ```\n#  **Out** ##', [[1, 'Out', 4]]],
    ['> # Q\n\n- # in list\n\n#word\n\n###   \n\n####### seven', []],
  ];
  for (const [doc, want] of cases) {
    const scanned = scanHeadingLines(stateOf(doc).doc).list.map((h) => [h.level, h.text, h.line]);
    assert.deepEqual(scanned, want, JSON.stringify(doc));
    assert.deepEqual(scanned, headingsOf(doc), `${JSON.stringify(doc)}: as the tree lists them`);
  }
});

test('trackHeadings of a document just opened lists the headings past the parsed part', () => {
  const section = (i) => `## Part ${i}\n\n${'Some words of a paragraph. '.repeat(8)}\n\n\`\`\`\n# code ${i}\n\`\`\`\n\n`;
  const doc = Array.from({ length: 200 }, (_, i) => section(i + 1)).join('');
  const state = stateOf(doc);
  const parsed = syntaxTree(state);
  assert.ok(parsed.length < doc.length, 'the tree stops early');
  const { list, froms } = trackHeadings(state, parsed, null, null);
  assert.deepEqual(list, listHeadings(state, treeOf(state)));
  assert.equal(list.length, 200);
  assert.deepEqual(froms.map((f) => state.doc.lineAt(f).number), list.map((h) => h.line));
});

test('a heading folds up to the next heading of its level or a higher one', () => {
  const doc = [
    '# A', // 1
    'text', // 2
    '## B', // 3
    '## C', // 4
    'more', // 5
    '```', // 6
    '# in code', // 7
    '```', // 8
    '# D', // 9
    '', // 10
    '', // 11
  ].join('\n');
  const state = stateOf(doc);
  const lineEnd = (n) => state.doc.line(n).to;
  const cases = [
    [1, [lineEnd(1), lineEnd(6)], 'ends before the heading line inside the code block'],
    [2, null, 'no heading line'],
    [3, null, 'followed by a heading of its level'],
    [4, [lineEnd(4), lineEnd(6)], 'ends at a higher heading'],
    [7, [lineEnd(7), lineEnd(8)], 'a "#" line in code folds too'],
    [9, [lineEnd(9), lineEnd(11)], 'the last section runs to the end, empty lines included'],
  ];
  for (const [n, want, name] of cases) {
    const range = headingFoldRange(state, state.doc.line(n).from + 1);
    assert.deepEqual(range && [range.from, range.to], want, name);
    assert.equal(canFoldHeading(state.doc, state.doc.line(n)), want !== null, `can fold: ${name}`);
  }
  const last = stateOf('text\n# Last');
  assert.equal(headingFoldRange(last, last.doc.length), null, 'a heading on the last line');
  assert.equal(canFoldHeading(last.doc, last.doc.line(2)), false);
});

test('the frontmatter card: its block within the first 200 lines and its rows', () => {
  const block = (n) => ['---', ...Array.from({ length: n - 2 }, (_, i) => `k${i}: v`), '---', 'body'].join('\n');
  const closingLine = (doc) => {
    const state = stateOf(doc);
    const r = frontmatterCardRange(state.doc);
    return r && state.doc.lineAt(r.to).number;
  };
  assert.equal(closingLine(block(200)), 200);
  assert.equal(closingLine(block(201)), null);
  assert.equal(closingLine('---'), null);
  assert.equal(closingLine('text\n---\n---'), null);
  assert.equal(closingLine(' --- \nx: 1\n---  '), 3);

  assert.deepEqual(frontmatterCardRows('---\ntitle: A: B\n\n:lead\n  nested: x\nplain\n---'), [
    { key: 'title', value: 'A: B' },
    { key: '', value: ':lead' },
    { key: 'nested', value: 'x' },
    { key: '', value: 'plain' },
  ]);
});

test('tables of contents and the card are placed unless a selection touches them', () => {
  const doc = '---\ntitle: T\n---\n\n[TOC]\n\n# A\n\n## B\n\n  [toc]  \n\n[toc] and more\n\n# C';
  const items = (cursor) => {
    const start = EditorState.create({ doc, selection: EditorSelection.cursor(cursor), extensions: [lang, tocField] });
    treeOf(start);
    const state = start.update({}).state;
    const found = [];
    state.field(tocField).decorations.between(0, doc.length, (from, to, deco) => {
      const { widget } = deco.spec;
      found.push([state.doc.lineAt(from).number, widget.headings ? widget.headings.map((h) => h.text).join(',') : 'card']);
    });
    return found;
  };
  assert.deepEqual(items(doc.length), [
    [1, 'card'],
    [5, 'A,B,C'],
    [11, 'A,B,C'],
  ]);
  assert.deepEqual(items(doc.indexOf('[TOC]')), [
    [1, 'card'],
    [11, 'A,B,C'],
  ]);
  assert.deepEqual(items(0), [
    [5, 'A,B,C'],
    [11, 'A,B,C'],
  ]);
  const none = stateOf('[toc]\n\ntext');
  assert.deepEqual(tocAndCardItems(none, treeOf(none)).map((i) => i.toc), [[]]);
  assert.deepEqual(tocIndents([{ level: 2 }, { level: 3 }, { level: 2 }, { level: 4 }]), [0, 18, 0, 36]);
});
