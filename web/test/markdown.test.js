// The page's parser against marked's stock lexer: the same tokens and HTML.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Lexer, Marked } from 'marked';
import { MAX_NESTING, anchoredAtStart, anchoredRules, lastDefinitionMark, linkRule, markdownToHtml, markdownTokens, setextRule } from '../src/core/markdown.js';

test('anchoredAtStart: only patterns that can match at the start alone', () => {
  const cases = [
    ['^abc', true],
    ['^a|^b', true],
    ['^(?:a|b)c', true],
    ['^a|b', false],
    ['a', false],
    ['', false],
    ['^[|]x', true],
    ['^\\|x|^y', true],
    ['^(a|b)|c', false],
    ['^a|', false],
    ['(?:^a)', false],
  ];
  for (const [source, want] of cases) assert.equal(anchoredAtStart(source), want, source);
});

test('anchoredRules keeps what it cannot copy and starts every copy at 0', () => {
  const group = { a: /^x(?:-y){3,}/, g: /^x/g, m: /^x/m, u: /x/, f: () => 1 };
  const out = anchoredRules(group);
  assert.equal(out.g, group.g);
  assert.equal(out.m, group.m);
  assert.equal(out.u, group.u);
  assert.equal(out.f, group.f);
  assert.ok(out.a.sticky);
  // After a match the next text is still tried from its start, never elsewhere.
  assert.equal(out.a.exec('x-y-y-y rest')[0], 'x-y-y-y');
  assert.equal(out.a.exec('x-y-y-y')[0], 'x-y-y-y');
  assert.equal(out.a.exec('zz x-y-y-y'), null);
  assert.ok(out.a.test('x-y-y-y'));
  assert.equal('x-y-y-y!'.replace(out.a, 'R'), 'R!');
});

const FIXTURE = `---
title: t
---
# Heading *one*
Setext two
---

Para with **strong**, _em_, \`code\`, ~~del~~, <span>html</span>, https://example.com and a [ref][r].
Line two\\
hard break.

***
- - -
___

- a
- b
  - nested [x] text
  - [ ] task
  - [x] done

1. one
2) two

3. three

> quote
> > nested
lazy line

> [!NOTE] Title
> callout body

\`\`\`js
const a = 1;

const b = 2;
\`\`\`

~~~
tilde fence
~~~

    indented code

    more

<div>
block html

</div>

<!-- comment

still -->

| a | b |
|:--|--:|
| 1 | 2 \\| 3 |

[r]: https://example.org "Title"
[^1]: footnote

![img](截图.png "t") <https://auto.link> me@example.com

Setext one
===
* star list
+ plus list

Final paragraph with trailing spaces   
and \\*escapes\\*.`;

const README = Array.from({ length: 40 }, (_, i) => `- [Project ${i}](https://example.com/${'owner/repository-name/'.repeat(3)}${i}) — a [note](<a b.md> "t") and ![badge](https://img.example/b${i}.svg)`).join('\n');

const variants = [FIXTURE, README, `${'a line of a long paragraph\n'.repeat(12_000)}---`, FIXTURE.replace(/\n/g, '\r\n'), FIXTURE.repeat(3), `  ${FIXTURE.slice(0, 400)}`, '', '\n\n\n', '---', '-'];

test('the tokens and the HTML equal those of marked itself', () => {
  const stock = new Marked({ gfm: true, breaks: false, pedantic: false, async: false });
  for (const text of variants) {
    assert.deepEqual(markdownTokens(text), new Lexer({ gfm: true }).lex(text));
    assert.equal(markdownToHtml(text), stock.parse(text));
  }
});

// A rule run in pieces gives what the rule gives: the same match and groups.
function assertSameMatches(pieces, rule, cases) {
  assert.notEqual(pieces, rule, 'the rule has the shape the pieces are cut from');
  for (const text of cases) {
    const got = pieces.exec(text);
    const want = rule.exec(text);
    const what = JSON.stringify(text.slice(0, 40));
    assert.deepEqual(got && [...got], want && [...want], what);
    if (want) assert.equal(got.index, want.index, what);
  }
}

const stockRules = new Lexer({ gfm: true }).tokenizer.rules;

test('the setext rule, in pieces, matches where and as marked does', () => {
  const long = `${'word '.repeat(5000)}\n`;
  const cases = [
    'Title\n===',
    'Title\n=== \n\nnext',
    'two\nlines\n---\n',
    'two\nlines\n---\n\n\n\nnext',
    'text\n\n---\n',
    'text\n  \t\n===',
    'text\n    ===\n',
    'text\n   -\n',
    'text\n- - -\n',
    'text\n===x\n',
    '- item\n---',
    '> quote\n---',
    'a\nb\nc',
    'a\n- b\n---',
    'a\n# b\n---',
    'a\n\u3000\n===',
    'a\u2028b\n===',
    'a\rb\n===',
    'a\nb\r\n===',
    `${long}===\n`,
    `${long}\n\n===\n`,
    `${long.repeat(2)}---\n`,
    `${'a line of a long paragraph\n'.repeat(12_000)}---`,
    '',
    '\n===',
    '\n\n===',
    '=\n===',
    'x\n=',
  ];
  assertSameMatches(setextRule(stockRules.block.lheading), stockRules.block.lheading, cases);
});

test('the link rule, in pieces, matches where and as marked does', () => {
  const url = `https://example.com/${'path/segment-'.repeat(5)}end.html`;
  const cases = [
    `[name](${url}) and text after it`,
    `![image](${url} "title")`,
    '[a]()',
    '[a]( )',
    '[a](<>)',
    '[a](<b c> "t")',
    '[a](<b\nc>)',
    '[a](<b)',
    '[a](b c)',
    '[a](b "t" )',
    "[a](b 't')",
    '[a](b (t))',
    '[a](b\n"t"\n)',
    '[a]( \n b \n"t"\n)',
    '[a](b(c(d))e)',
    '[a](b(c(d(e(f))))g)',
    '[a](b(c)',
    '[a](\\)) x',
    '[a](b\\ c)',
    '[a](b"t")',
    '[a](b\t"t")',
    '[a](b "t"x)',
    '[a](b\r)',
    '[a [b] c](d)',
    '[a [b [c] d] e](f)',
    '[a `](x) b` c](y)',
    '[a ``](x)',
    '[a\\]](b)',
    '[a](b) [c](d)',
    '[a][b]',
    '[a] (b)',
    '[a](',
    '[](b)',
    'x[a](b)',
    '',
  ];
  assertSameMatches(linkRule(stockRules.inline.link), stockRules.inline.link, cases);
});

// Nesting: a document nested far deeper than any real one.
const nestedQuote = (n) => `${'>'.repeat(n)} deepest`;
const nestedEmphasis = (n) => `${'*'.repeat(n)}deepest${'*'.repeat(n)}`;
const nestedList = (n) => Array.from({ length: n }, (_, i) => `${'  '.repeat(i)}- item ${i}`).join('\n');
const nestedQuotedList = (n) => Array.from({ length: n }, (_, i) => `${'    '.repeat(i)}> - item ${i}`).join('\n');
const nestedLinks = (n) => `${'['.repeat(n)}deepest${'](u)'.repeat(n)}`;
const count = (html, tag) => html.split(`<${tag}>`).length - 1;

test('nesting within the bound parses as marked does', () => {
  const stock = new Marked({ gfm: true, breaks: false, pedantic: false, async: false });
  const depth = MAX_NESTING - 2;
  for (const text of [nestedQuote(depth), nestedEmphasis(depth), nestedList(depth), nestedQuotedList(depth / 2), nestedLinks(depth)]) {
    assert.deepEqual(markdownTokens(text), new Lexer({ gfm: true }).lex(text), text.slice(0, 40));
    assert.equal(markdownToHtml(text), stock.parse(text));
  }
});

test('deeper nesting stops at the bound and keeps the rest as text', () => {
  const cases = [
    // [text, element that nests, what the deepest text reads as]
    [nestedQuote(10_000), 'blockquote', '&gt;&gt;&gt; deepest'],
    [nestedEmphasis(10_000), 'strong', '**deepest**'],
    [nestedList(300), 'li', '- item 299'],
    [nestedQuotedList(300), 'blockquote', 'item 299'],
  ];
  for (const [text, tag, deepest] of cases) {
    const html = markdownToHtml(text);
    assert.ok(count(html, tag) <= MAX_NESTING, `${tag}: ${count(html, tag)}`);
    assert.ok(html.includes(deepest), `${text.slice(0, 20)}: ${deepest}`);
  }
});

test('lastDefinitionMark: the last "]:" that may end a definition\'s label', () => {
  const cases = [
    ['no mark at all', -1],
    ['[a]: https://x\n', 2],
    // A footnote's definition defines, whatever its text.
    ['text\n[a]: https://x "t"\n\n[^1]: The note, two words.\n', 28],
    ['[^1]: The note, two words.\n', 3],
    ['[^1] and [^2]: no definition\n', -1],
    ['a [b]: c\n', -1],
    ['[a] [b]: c\n', -1],
    ['[a\\]b]: https://x\n', 5],
    ['[a]\\: x\n', -1],
    ['> [a]: words that are no link\n', 4],
    ['- [a]: words\n', 4],
    ['   [a]:\n  https://x\n', 5],
    ['[a\nb]: https://x\n', 4],
  ];
  for (const [text, want] of cases) assert.equal(lastDefinitionMark(text), want, text);
  // Every definition marked's lexer finds ends at or before the mark.
  for (const text of [FIXTURE, ...cases.map(([t]) => t)]) {
    const links = Object.keys(new Lexer({ gfm: true }).lex(text).links);
    if (links.length) assert.ok(lastDefinitionMark(text) >= 0, text);
  }
});
