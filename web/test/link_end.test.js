// The closing of links and images by the stack of openers gives the tree the
// Markdown parser's own closing gives: every node, with its name and range,
// over inputs chosen to meet each rule of link closing and over random
// bracket strings, in plain CommonMark and in the editor's GitHub-flavoured
// Markdown (whose autolinks ask whether a link is open).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parser as commonmark } from '@lezer/markdown';
import { markdownLanguage } from '@codemirror/lang-markdown';
import { linkEnd } from '../src/editor/link_end_model.js';
import { emphasisDepth } from '../src/editor/emphasis_depth_model.js';

const gfm = markdownLanguage.parser;
const PAIRS = [
  ['CommonMark', commonmark, commonmark.configure(linkEnd)],
  ['GitHub-flavoured', gfm, gfm.configure([emphasisDepth, linkEnd])],
  ['GitHub-flavoured, the depth bound', gfm.configure(emphasisDepth), gfm.configure([emphasisDepth, linkEnd])],
];

const nodes = (tree) => {
  const out = [];
  tree.iterate({ enter: (n) => void out.push(`${n.name}:${n.from}-${n.to}`) });
  return out;
};

function sameTree(stock, ours, text, what) {
  const a = nodes(stock.parse(text));
  const b = nodes(ours.parse(text));
  if (a.length === b.length && a.every((n, i) => n === b[i])) return;
  const at = a.findIndex((n, i) => n !== b[i]);
  assert.fail(`${what}: ${JSON.stringify(text)}\nfirst difference at node ${at}: stock ${a[at]}, ours ${b[at]}`);
}

const CASES = [
  '[a](b)',
  '[a [b](c) d](e)',
  '[a [b] c](d)',
  '[[a](b)](c)',
  '[![img](i.png)](u)',
  '![a [b](c)](d)',
  '![![a](b)](c)',
  '[a ![b](c) [d](e)](f)',
  '[a]\n\n[a]: /u "title"',
  '[text][ref] and [ref][] and [ref]\n\n[ref]: /u',
  '[a][b][c]',
  '[a] [b]',
  '[]',
  '[ ](x)',
  '[]()',
  '[ ] [x]',
  '[a](<b c>) [d](e "f") [g](h (i)) [j](k \'l\')',
  '[a](b c)',
  '[a](',
  '[a](b',
  '[unclosed [also [still',
  ']]] [a]] [[b]',
  'a] b] [c](d) e] f',
  '`[a](b)` [c`]`(d)',
  '[a`](b)` c](d)',
  '\\[a](b) [c\\](d) [e](f\\)',
  '<https://e.x/[a]> [b](<c>)',
  'www.e.x/[a] [https://e.x/b](c) [x https://e.x/(y) ](z)',
  '[a https://e.x/b] c https://e.x/d',
  '*[a*](b) [*c](d)* **[e**](f)',
  '~~[a~~](b)~~ [~~c](d)~~',
  '[a\nb](c\n"t")\n[d\n\ne](f)',
  '[l0](https://e.x/0)\n[l1](https://e.x/1)\n![i2](https://e.x/2.png)\n[x] y]',
  '<a href="[x](y)">[b](c)</a>',
  '[a](b)[c](d)[[e](f)](g)[h]',
  '[a]: /u\n[b]: /v\n\n[a][b] [b][a] [c][a]',
  '- [a](b)\n- [c [d](e)](f)\n\n> [g\n> h](i)',
  '| [a](b) | [c |\n| --- | --- |\n| d] | [e](f) |',
];

test('the closing gives the parser\'s own tree for each rule of link closing', () => {
  for (const [what, stock, ours] of PAIRS) for (const text of CASES) sameTree(stock, ours, text, what);
});

// A small random generator, the same every run.
function random(seed) {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
}

const PIECES = ['[', ']', '![', '(', ')', '](u)', '][r]', 'a', ' ', '\n', '`', '*', '\\', '<', '>', 'https://e.x/', 'www.e.x ', '"t"', '~~'];

test('the closing gives the parser\'s own tree for random bracket strings', () => {
  const rnd = random(7);
  for (let round = 0; round < 1500; round++) {
    const len = 1 + Math.floor(rnd() * 40);
    let text = round % 5 === 0 ? '[r]: /x\n\n' : '';
    for (let i = 0; i < len; i++) text += PIECES[Math.floor(rnd() * PIECES.length)];
    for (const [what, stock, ours] of PAIRS) sameTree(stock, ours, text, what);
  }
});

test('a paragraph of many links, images and stray brackets gives the parser\'s own tree', () => {
  const lines = Array.from({ length: 3000 }, (_, i) =>
    [`[l${i}](https://e.x/${i})`, `![i${i}](https://e.x/${i}.png)`, `a${i}] b`, `[x${i} https://e.x/${i}`, `[[n${i}](u)](v)`][i % 5],
  ).join('\n');
  for (const [what, stock, ours] of PAIRS) sameTree(stock, ours, lines, what);
});
