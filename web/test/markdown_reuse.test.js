// The Markdown parser that reuses blocks ended by a blank line: after any
// edit, and after a parse stopped part way, the tree is the one a fresh
// parse gives, and a big table before the edited paragraph is taken over
// instead of read again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TreeFragment } from '@lezer/common';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { blankLineReuse, outsideFlatBlocks } from '../src/editor/markdown_reuse_model.js';

const stock = markdown({ base: markdownLanguage }).language.parser;
const reuse = blankLineReuse(stock);

const nodes = (tree) => {
  const out = [];
  tree.iterate({ enter: (n) => void out.push(`${n.name}:${n.from}-${n.to}`) });
  return out.join(' ');
};

const table = (rows) =>
  ['| a | b |', '| --- | ---: |', ...Array.from({ length: rows }, (_, i) => `| ${i} | **${i}** |`)].join('\n');

const CORPUS = [
  '# Title',
  '',
  'A paragraph\nwith a lazy line.',
  '',
  table(30),
  '',
  'After the table.',
  '',
  '- a list\n- two\n\n  still the item',
  '',
  '> quote\n> more',
  '',
  '    indented code',
  '',
  '```js\nfenced\n\ncode\n```',
  '',
  '<div>\nhtml\n</div>',
  '',
  'Setext\n---',
  '',
  '1. one\n2. two',
  '',
  '[ref]: https://example.com',
  '',
  'The end.',
  '',
].join('\n');

// A small random generator, the same every run.
function random(seed) {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
}

const PIECES = ['\n', '\n\n', 'x', ' ', '|', '- ', '> ', '```', '    ', '---', '| c |', '#', '<div>', '*'];

test('after random edits, and after a parse stopped part way, the tree is that of a fresh parse', () => {
  const next = random(7);
  let doc = CORPUS;
  let tree = reuse.parse(doc);
  for (let i = 0; i < 400; i++) {
    const from = Math.floor(next() * doc.length);
    const to = Math.min(doc.length, from + (next() < 0.3 ? Math.floor(next() * 6) : 0));
    const insert = next() < 0.2 ? '' : PIECES[Math.floor(next() * PIECES.length)];
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
    doc = doc.slice(0, from) + insert + doc.slice(to);
    tree = reuse.parse(doc, fragments);
    assert.equal(nodes(tree), nodes(stock.parse(doc)), `edit ${i}: ${JSON.stringify(insert)} at ${from}-${to}`);
    if (i % 10 === 0) {
      // a parse stopped at a line start, then taken up again as the editor does
      const parse = reuse.startParse(doc);
      const stop = doc.indexOf('\n', Math.floor(next() * doc.length)) + 1 || doc.length;
      parse.stopAt(stop);
      let partial;
      while (!(partial = parse.advance()));
      const resumed = reuse.parse(doc, TreeFragment.addTree(partial, [], true));
      assert.equal(nodes(resumed), nodes(stock.parse(doc)), `resumed after ${stop}`);
    }
  }
});

test('a letter in the paragraph after a table, or a parse stopped right after it, takes the table over', () => {
  const doc = `Before.\n\n${table(300)}\n\nAfter the table.\n`;
  const tableOf = (tree) => tree.topNode.getChild('Table').tree;
  for (const [parser, reused] of [
    [stock, false],
    [reuse, true],
  ]) {
    const old = parser.parse(doc);
    const at = doc.indexOf('After') + 3;
    const edited = parser.parse(doc.slice(0, at) + 'x' + doc.slice(at), TreeFragment.applyChanges(TreeFragment.addTree(old), [{ fromA: at, toA: at, fromB: at, toB: at + 1 }]));
    assert.equal(tableOf(edited) === tableOf(old), reused, 'after a letter');
    const parse = parser.startParse(doc);
    parse.stopAt(doc.indexOf('\n\nAfter') + 1);
    let partial;
    while (!(partial = parse.advance()));
    const resumed = parser.parse(doc, TreeFragment.addTree(partial, [], true));
    assert.equal(tableOf(resumed) === tableOf(partial), reused, 'after a stopped parse');
  }
});

test('an edit inside a paragraph or a table leaves nothing of that block in the fragments; between blocks they stay', () => {
  const doc = `# Title\n\n${'Intro. '.repeat(30)}\n\n${'[l](u)\n'.repeat(50)}\n${table(20)}\n\n- *one*\n- two\n- three\n`;
  const old = reuse.parse(doc);
  const cases = [
    // [where the edit is, the left fragment's end, the right fragment's start]
    ['in the paragraph', doc.indexOf('[l](u)') + 200, doc.indexOf('[l](u)'), doc.indexOf('\n\n|')],
    ['in the table', doc.indexOf('| 5 |'), doc.indexOf('| a |'), doc.indexOf('\n\n- *one*')],
    // the item before is a paragraph the new line may continue; the next one starts with a list mark
    ['at a list item\'s start', doc.indexOf('- two'), doc.indexOf('*one*'), doc.indexOf('- two')],
  ];
  for (const [where, at, left, right] of cases) {
    // a letter typed there: the text after it moves by one
    const [a, b] = TreeFragment.applyChanges(TreeFragment.addTree(old), [{ fromA: at, toA: at, fromB: at, toB: at + 1 }]);
    const input = { length: doc.length + 1, read: (x, y) => (doc.slice(0, at) + 'x' + doc.slice(at)).slice(x, y) };
    const cut = [outsideFlatBlocks(input, a), outsideFlatBlocks(input, b)];
    assert.deepEqual(cut.map((f) => [f.from, f.to]), [[0, left], [right + 1, doc.length + 1]], where);
  }
});

test('a letter at the end or in the middle of a paragraph of many lines gives the tree of a fresh parse', () => {
  const doc = Array.from({ length: 400 }, (_, i) => (i % 2 ? `![i${i}](e.png)` : `[l${i}](u) <b>x</b>`)).join('\n') + '\n\nafter\n';
  const old = reuse.parse(doc);
  for (const at of [doc.indexOf('\n\nafter'), doc.indexOf('[l200]'), 3]) {
    const next = doc.slice(0, at) + 'x' + doc.slice(at);
    const tree = reuse.parse(next, TreeFragment.applyChanges(TreeFragment.addTree(old), [{ fromA: at, toA: at, fromB: at, toB: at + 1 }]));
    assert.equal(nodes(tree), nodes(stock.parse(next)), `at ${at}`);
  }
});

test('a letter on the line after a fenced code block keeps the code block in the fragment', () => {
  const doc = `${'Intro. '.repeat(30)}\n\n\`\`\`js\n${'let a = 1;\n'.repeat(40)}\`\`\`\nafter [l](u)\n`;
  const at = doc.indexOf('after');
  const [left] = TreeFragment.applyChanges(TreeFragment.addTree(reuse.parse(doc)), [{ fromA: at, toA: at, fromB: at, toB: at + 1 }]);
  const input = { length: doc.length + 1, read: (x, y) => (doc.slice(0, at) + 'x' + doc.slice(at)).slice(x, y) };
  assert.equal(outsideFlatBlocks(input, left), left);
});
