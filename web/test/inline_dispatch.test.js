// The inline pass that sends each character only to the inline parsers that
// can start at it gives the tree of the editor's parser trying every parser
// at every character: every node, with its name and range, over a table of
// cases, random strings of each parser's marks, and random edits parsed
// incrementally. Each parser's first characters are checked on their own:
// outside its set, it gives up and adds nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { InlineContext } from '@lezer/markdown';
import { TreeFragment } from '@lezer/common';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { emphasisDepth } from '../src/editor/emphasis_depth_model.js';
import { frontmatterBlock } from '../src/editor/frontmatter_syntax_model.js';
import { linkEnd } from '../src/editor/link_end_model.js';
import { FIRST_CHARS, cheapAutolink, withInlineDispatch } from '../src/editor/inline_dispatch_model.js';
import { blankLineReuse } from '../src/editor/markdown_reuse_model.js';

const stock = markdown({ base: markdownLanguage, extensions: [emphasisDepth, frontmatterBlock, linkEnd] }).language.parser;
const ours = withInlineDispatch(stock);

const nodes = (tree) => {
  const out = [];
  tree.iterate({ enter: (n) => void out.push(`${n.name}:${n.from}-${n.to}`) });
  return out;
};

function sameNodes(a, b, text, what) {
  if (a.length === b.length && a.every((n, i) => n === b[i])) return;
  const at = a.findIndex((n, i) => n !== b[i]);
  assert.fail(`${what}: ${JSON.stringify(text)}\nfirst difference at node ${at}: every parser ${a[at]}, dispatched ${b[at]}`);
}

const sameTree = (text, what = 'whole parse') => sameNodes(nodes(stock.parse(text)), nodes(ours.parse(text)), text, what);

const CASES = [
  'plain words\nand more words',
  '\\* \\[ \\a \\\\ a\\\nb  \nc   \nd',
  '&amp; &#35; &#x4A; &nosuch &; & amp;',
  '`code` ``a ` b`` ```x`` `unclosed',
  '<a href="x">b</a> <https://e.x> <me@e.x> <!-- c --> <?p?> <!D> <![CDATA[x]]> </b > <3',
  '*a* _b_ **c** __d__ ***e*** a*b*c a_b_c *_x_* _*y*_ * a * __',
  '~~s~~ ~t~ ~~~u~~~ a~~b~~c ~ v ~',
  '^sup^ a^b^c ^ not ^ ^a\\ b^',
  ':smile: :not an emoji: :a_1: a:b: ::',
  '[a](b) ![c](d) [e][f] [g] [h]: i',
  'www.e.x https://e.x/a?b. http://e.x/(a)b) e.x www. wwwx.e.x Www.e.x',
  'me@e.x a.b+c-d@e.x.y. _x@e.x x@e_x mailto:me@e.x xmpp:me@e.x/res mailto: xmpp:x',
  `${'n'.repeat(99)}@e.x ${'n'.repeat(100)}@e.x ${'n'.repeat(101)}@e.x`,
  `mailto:${'n'.repeat(120)}@e.x xmpp:${'n'.repeat(120)}@e.x/r www.${'n'.repeat(120)}.x`,
  'aww.e.x xhttps://e.x 1www.e.x .www.e.x -me@e.x +me@e.x .me@e.x',
  '中文 www.中文.x 中文https://e.x/中 中me@e.x ：smile： ＊a＊',
  '[x https://e.x/a] b [y](https://e.x/[z]) [www.e.x/a]',
  '| a | b |\n| --- | --- |\n| www.e.x | *c* ~d~ |',
  '- [ ] task www.e.x\n- [x] done *a*\n\n> quote me@e.x\n\n# head ^s^\n\n```js\nx`\n```',
  '---\ntitle: a\n---\n\nbody :x:',
];

test('the dispatched pass gives the tree of every parser at every character, case by case', () => {
  for (const text of CASES) sameTree(text);
});

// A small random generator, the same every run.
function random(seed) {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
}

const PIECES = [
  'a', 'w', 'h', 'm', 'x', '_', '1', ' ', '  ', '\n', '\n\n', '中', '.', '+', '-', '@', '@e.x', 'www.', 'http://', 'https://',
  'mailto:', 'xmpp:', '/r', '\\', '&', 'amp;', '`', '<', '>', '!--', '-->', '*', '**', '~', '~~', '^', ':', 'smile:', '[', ']',
  '![', '(', ')', '](u)', '|', '| --- |', '# ', '- ', '> ', '"t"',
];

const randomText = (rnd, len) => {
  let text = '';
  for (let i = 0; i < len; i++) text += PIECES[Math.floor(rnd() * PIECES.length)];
  return text;
};

test('the dispatched pass gives the tree of every parser at every character for random strings', () => {
  const rnd = random(11);
  for (let round = 0; round < 3000; round++) sameTree(randomText(rnd, 1 + Math.floor(rnd() * 60)), `round ${round}`);
});

test('an edit parsed again from the old tree gives the tree of a whole parse by every parser', () => {
  // As the editor parses: fragments of the old tree, cut as the editor cuts them.
  const editor = blankLineReuse(ours);
  const rnd = random(5);
  let text = Array.from({ length: 400 }, () => randomText(rnd, 6)).join('\n');
  let tree = editor.parse(text);
  for (let round = 0; round < 300; round++) {
    const from = Math.floor(rnd() * text.length);
    const to = Math.min(text.length, from + Math.floor(rnd() * 4));
    const insert = randomText(rnd, Math.floor(rnd() * 3));
    text = text.slice(0, from) + insert + text.slice(to);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
    tree = editor.parse(text, fragments);
    sameNodes(nodes(stock.parse(text)), nodes(tree), text.slice(Math.max(0, from - 40), from + 40), `edit ${round} at ${from}`);
  }
});

test('each inline parser of the editor\'s flavour gives up, adding nothing, outside its first characters', () => {
  // After the character: what each parser could go on to read.
  const AFTERS = ['', 'a', ' ', '\n', 'ww.e.x', 'ttps://e.x', 'ailto:a@e.x', 'mpp:a@e.x', '@e.x', 'a@e.x', '[a](b)', '*a*', '~a~', '~~a~~', '^a^', 'smile:', 'amp;', '`', '\n\n'];
  const CHARS = [...Array.from({ length: 128 }, (_, c) => String.fromCharCode(c)), '中', '＊', 'é'];
  for (const [i, name] of stock.inlineNames.entries()) {
    const parse = stock.inlineParsers[i];
    if (!parse) continue;
    assert.ok(FIRST_CHARS[name], `${name}: no first characters given, so it is tried at every character`);
    const first = new Set(FIRST_CHARS[name]);
    for (const c of CHARS) {
      if (first.has(c.charCodeAt(0))) continue;
      for (const before of ['', 'a ', '[x ']) {
        for (const after of AFTERS) {
          const text = before + c + after;
          const cx = new InlineContext(stock, text, 0);
          const parts = cx.parts.length;
          assert.equal(parse(cx, c.charCodeAt(0), before.length), -1, `${name} took ${JSON.stringify(text)} at ${before.length}`);
          assert.equal(cx.parts.length, parts, `${name} added a part for ${JSON.stringify(text)}`);
        }
      }
    }
  }
});

test('the autolinks are asked only where they may find one, and then answer as before', () => {
  const stockAutolink = stock.inlineParsers[stock.inlineNames.indexOf('Autolink')];
  const cheap = cheapAutolink(stockAutolink);
  const rnd = random(3);
  const texts = [...CASES, ...Array.from({ length: 500 }, () => randomText(rnd, 30))];
  for (const text of texts) {
    // Two contexts per text, so that the kept `@` of one is not read in the other.
    for (const offset of [0, 7]) {
      const a = new InlineContext(stock, text, offset);
      const b = new InlineContext(stock, text, offset);
      for (let pos = 0; pos < text.length; pos++) {
        const next = text.charCodeAt(pos);
        assert.equal(cheap(b, next, pos + offset), stockAutolink(a, next, pos + offset), `${JSON.stringify(text)} at ${pos}`);
      }
      assert.deepEqual(nodesOf(b), nodesOf(a));
    }
  }
});

const nodesOf = (cx) => cx.parts.map((p) => p && `${p.type}:${p.from}-${p.to}`);

test('a long paragraph of short lines, images and addresses gives the tree of every parser', () => {
  const text = Array.from({ length: 5000 }, (_, i) =>
    [`line ${i}`, `![i${i}](https://e.x/${i}.png)`, `see www.e.x/${i} or me${i}@e.x`, `*a${i}* ~~b~~ :c: ^d^`][i % 4],
  ).join('\n');
  sameTree(text, 'long paragraph');
});

test('the dispatched parser configured further gives the tree of the parser configured alike', () => {
  const spec = { remove: ['Emoji'], parseInline: [{ name: 'Bang', parse: (cx, next, pos) => (next === 33 ? cx.addElement(cx.elt('Escape', pos, pos + 1)) : -1), before: 'Image' }] };
  const a = stock.configure(spec);
  const b = ours.configure(spec);
  for (const text of [':smile: a! ![i](u) !', ...CASES]) sameNodes(nodes(a.parse(text)), nodes(b.parse(text)), text, 'configured');
});
