// Embedded files and diagram blocks on fixed editor states: which lines
// embed what, how a file is shown, a CSV text as a table, and which fenced
// blocks are diagrams.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { csvToTable, embedKind, embedRef, findEmbeds, markdownPieces, pieceMarkdown } from '../src/live_preview/transclusion_model.js';
import { markdownToHtml } from '../src/core/markdown.js';
import { findDiagramBlocks } from '../src/live_preview/diagram_model.js';
import { transclusionField } from '../src/live_preview/transclusion.js';
import { diagramField } from '../src/live_preview/diagrams.js';

const lang = markdown({ base: markdownLanguage });

function stateOf(doc, cursor = doc.length) {
  return EditorState.create({ doc, selection: EditorSelection.cursor(cursor), extensions: [lang] });
}
const treeOf = (state) => ensureSyntaxTree(state, state.doc.length, 5000);

// The widgets `field` draws in `doc` with the cursor at `cursor`, the whole text parsed.
function shown(field, doc, cursor) {
  const start = EditorState.create({ doc, selection: EditorSelection.cursor(cursor), extensions: [lang, field] });
  treeOf(start);
  const widgets = [];
  start.update({}).state.field(field).shown.between(0, doc.length, (from, to, deco) => void widgets.push(deco.spec.widget));
  return widgets;
}

test('embedRef: a block that is exactly ![[target]]', () => {
  const cases = [
    ['![[notes.md]]', 'notes.md'],
    ['  ![[ a b.md ]]  ', 'a b.md'],
    ['![[notes]]', 'notes'],
    ['![[a.md#part|alias]]', 'a.md#part|alias'],
    ['Text ![[a.md]]', null],
    ['![[a.md]] after', null],
    ['![[]]', null],
    ['![[   ]]', null],
    ['![[a]b.md]]', null],
    ['![[a.md]]\n![[b.md]]', null],
    ['[[a.md]]', null],
  ];
  for (const [text, ref] of cases) assert.equal(embedRef(text), ref, JSON.stringify(text));
});

test('embedKind: by the extension, in any letter case', () => {
  const cases = [
    ['pic.PNG', { kind: 'image' }],
    ['a/b.avif', { kind: 'image' }],
    ['x.svg', { kind: 'image' }],
    ['notes.md', { kind: 'markdown' }],
    ['notes.Markdown', { kind: 'markdown' }],
    ['n.mdown', { kind: 'markdown' }],
    ['data.CSV', { kind: 'csv' }],
    ['query.sql', { kind: 'code', label: 'sql' }],
    ['main.cc', { kind: 'code', label: 'cpp' }],
    ['run.sh', { kind: 'code', label: 'bash' }],
    ['run.log', { kind: 'code', label: '' }],
    ['notes', { kind: 'code', label: '' }],
    ['weird.constructor', { kind: 'code', label: '' }],
    ['archive.tar.gz', { kind: 'code', label: '' }],
    ['dot.', { kind: 'code', label: '' }],
  ];
  for (const [ref, kind] of cases) assert.deepEqual(embedKind(ref), kind, ref);
});

test('csvToTable: a header row, plain-text cells, no quoting', () => {
  const cases = [
    ['a,b\n1,2', '<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>'],
    ['\n a , b \r\n1,2,3\n\n4\n', '<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td><td>3</td></tr><tr><td></td></tr><tr><td>4</td></tr></table>'],
    ['"x,y"', '<table><tr><th>&quot;x</th><th>y&quot;</th></tr></table>'],
    ['<b>&</b>,<img src=x onerror=alert(1)>', '<table><tr><th>&lt;b&gt;&amp;&lt;/b&gt;</th><th>&lt;img src=x onerror=alert(1)&gt;</th></tr></table>'],
    ['', '<table><tr><th></th></tr></table>'],
  ];
  for (const [csv, html] of cases) assert.equal(csvToTable(csv), html, JSON.stringify(csv));
});

test('embedding lines: top-level ones, drawn unless a selection touches them', () => {
  const doc = ['# T', '', '![[a.md]]', '', '- ![[b.md]]', '', '> ![[c.md]]', '', 'x ![[d.md]]', '', '   ![[e.csv]]', ''].join('\n');
  const state = stateOf(doc, 0);
  assert.deepEqual(findEmbeds(state, treeOf(state)).map((e) => e.ref), ['a.md', 'e.csv']);
  const refs = (cursor) => shown(transclusionField, doc, cursor).map((w) => w.ref);
  assert.deepEqual(refs(0), ['a.md', 'e.csv']);
  const lineA = doc.indexOf('![[a.md]]');
  assert.deepEqual(refs(lineA), ['e.csv'], 'the cursor at the start of the line touches it');
  assert.deepEqual(refs(lineA + 9), ['e.csv'], 'and at its end');
  assert.deepEqual(refs(lineA - 1), ['a.md', 'e.csv'], 'the empty line before does not');
  const e = findEmbeds(state, treeOf(state)).find((x) => x.ref === 'e.csv');
  assert.equal(state.doc.sliceString(e.from, e.to), '   ![[e.csv]]', 'the whole line is replaced');
});

test('findDiagramBlocks: top-level mermaid fences of either kind, untouched, with code', () => {
  const blocks = (doc, cursor = 0) => {
    const state = stateOf(doc, cursor);
    return findDiagramBlocks(state, treeOf(state)).map((b) => state.doc.sliceString(b.from, b.to));
  };
  const cases = [
    ['x\n```mermaid\ngraph TD\n```\n', ['```mermaid\ngraph TD\n```']],
    ['x\n~~~ MerMaid \ngraph TD\n~~~\n', ['~~~ MerMaid \ngraph TD\n~~~']],
    ['x\n```mermaid extra\ngraph TD\n```\n', []],
    ['x\n```js\ngraph TD\n```\n', []],
    ['x\n```mermaid\n  \n```\n', []],
    ['x\n```mermaid\n```\n', []],
    ['x\n- ```mermaid\n  graph TD\n  ```\n', []],
    ['x\n> ```mermaid\n> graph TD\n> ```\n', []],
    ['x\n```mermaid\ngraph TD\nA-->B', ['```mermaid\ngraph TD\nA-->B']],
  ];
  for (const [doc, want] of cases) assert.deepEqual(blocks(doc), want, JSON.stringify(doc));

  const doc = 'x\n\n```mermaid\ngraph TD\n```\n\ny';
  const open = doc.indexOf('```');
  const close = doc.lastIndexOf('```') + 3;
  const drawn = (cursor) => shown(diagramField, doc, cursor).length;
  assert.equal(drawn(open - 1), 1, 'the line before does not touch');
  assert.equal(drawn(close + 1), 1, 'the line after does not touch');
  assert.equal(drawn(open), 0, 'the start of the opening fence touches');
  assert.equal(drawn(close), 0, 'the end of the closing fence touches');
  const state = stateOf(doc, 0);
  assert.equal(findDiagramBlocks(state, treeOf(state))[0].code, 'graph TD');
});

test('markdownPieces: cut only between top-level blocks, the text kept whole', () => {
  const cut = (text) => markdownPieces(text, 1).pieces;
  const cases = [
    ['# A\n\ntext\n\n## B\n', ['# A\n', 'text\n', '## B\n']],
    ['one\ntwo\n\nthree', ['one\ntwo\n', 'three']],
    ['```\ncode\n\nmore\n```\n\nafter', ['```\ncode\n\nmore\n```\n', 'after']],
    ['~~~~\n```\n\n~~~\n\nstill code\n~~~~\n\nx', ['~~~~\n```\n\n~~~\n\nstill code\n~~~~\n', 'x']],
    ['- a\n\n- b\n\n  carried on\n\n1. c\n\nend', ['- a\n\n- b\n\n  carried on\n\n1. c\n', 'end']],
    ['<!-- a\n\nb -->\n\nc', ['<!-- a\n\nb -->\n', 'c']],
    ['<!-- one line -->\n\nc', ['<!-- one line -->\n', 'c']],
    ['<pre>\n\nx\n</pre>\n\ny', ['<pre>\n\nx\n</pre>\n', 'y']],
    ['para\n\n    indented code\n\nnext', ['para\n\n    indented code\n', 'next']],
    ['', ['']],
  ];
  for (const [text, want] of cases) assert.deepEqual(cut(text), want, JSON.stringify(text));
  assert.deepEqual(markdownPieces('a\n\nb\n\nc', 1000).pieces, ['a\n\nb\n\nc'], 'a short note is one piece');
  assert.deepEqual(
    markdownPieces('[x]: /a\n\n```\n[y]: /b\n```\n\n [z]: /c "t"\n[^1]: A footnote, no definition.\n[w]: <a b> (t)\n').definitions,
    ['[x]: /a', ' [z]: /c "t"', '[w]: <a b> (t)'],
  );
});

test('a note drawn in pieces shows what the whole note shows', () => {
  const section = (n) =>
    [`# Part ${n}`, '', `Text with a [reference][r${n % 3}] and **bold**.`, '', '```js', 'let a = 1;', '', 'let b = 2;', '```', '', '- item', '', '- loose item', '', '> quote', '', '| a | b |', '| - | - |', '| 1 | 2 |', ''].join('\n');
  const text = Array.from({ length: 40 }, (_, n) => section(n)).join('\n') + '\n[r0]: /zero\n[r1]: /one\n[r2]: /two\n[^1]: A footnote line drawn once.\n';
  const { pieces, definitions } = markdownPieces(text, 500);
  assert.ok(pieces.length > 10, 'cut into many pieces');
  assert.equal(pieces.join('\n'), text);
  const squash = (html) => html.replace(/\s+/g, ' ').replace(/> </g, '><').trim();
  assert.equal(squash(pieces.map((p) => markdownToHtml(pieceMarkdown(p, definitions))).join('')), squash(markdownToHtml(text)));
});
