// The inline extras scanner: what each kind finds, the overlap rule, the
// footnote definition lines, and the rule of selections and code on real
// editor states.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import {
  findInlineExtras,
  footnoteDefinitionLine,
  footnoteDefinitionLines,
  resolveOverlaps,
} from '../src/live_preview/inline_extras_model.js';
import { inlineExtrasOf } from '../src/live_preview/inline_extras.js';

// What is drawn for a text, as [kind, source, shown].
const drawn = (text) =>
  resolveOverlaps(findInlineExtras(text)).map((c) => [
    c.kind,
    text.slice(c.from, c.to),
    c.text ?? c.emoji ?? c.id ?? c.label,
  ]);

test('each kind finds its syntax and leaves look-alikes as text', () => {
  const cases = [
    ['H~2~O', [['subscript', '~2~', '2']]],
    ['~~gone~~', []],
    ['\\~x~ and ~~a~~ then H~2~O', [['subscript', '~2~', '2']]],
    ['~a b~', [['subscript', '~a b~', 'a b']]],
    ['x^2^', [['superscript', '^2^', '2']]],
    ['x^a b^ and ^[x]^', []],
    ['==note== and ==n==', [['highlight', '==note==', 'note'], ['highlight', '==n==', 'n']]],
    ['== note== ==note == ==a=b==', []],
    [':smile: :SMILE: :+1:', [['emoji', ':smile:', '😄'], ['emoji', ':SMILE:', '😄'], ['emoji', ':+1:', '👍']]],
    [':nosuchname:', []],
    ['10:30:smile:', []],
    ['see[^1] here', [['footnote', '[^1]', '1']]],
    ['[^1]: the definition', []],
    ['a [^1]: not at the start', [['footnote', '[^1]', '1']]],
    ['[^a b] [^]', []],
    ['[[Note]] [[Note|see here]] [[Note#Part]] [[Note|]]', [
      ['wiki', '[[Note]]', 'Note'],
      ['wiki', '[[Note|see here]]', 'see here'],
      ['wiki', '[[Note#Part]]', 'Note#Part'],
      ['wiki', '[[Note|]]', 'Note'],
    ]],
    ['[[ |x]] ![[Note]] [[a\nb]]', []],
    // Not a wiki link, but its inside is a footnote reference.
    ['[[^1]]', [['footnote', '[^1]', '1']]],
    // Never inside a formula, nor from one formula into the next.
    ['勾股定理：$a^2$加$b^2$等于$c^2$。', []],
    ['其中$x^{n}$和$y^{m}$', []],
    ['$a~b$ and $$c^d^e$$ but x^2^', [['superscript', '^2^', '2']]],
    ['$x$ H~2~O :smile:', [['subscript', '~2~', '2'], ['emoji', ':smile:', '😄']]],
  ];
  for (const [text, want] of cases) assert.deepEqual(drawn(text), want, text);
  const [emoji] = findInlineExtras(':SMILE:');
  assert.equal(emoji.name, 'SMILE', 'the name as written, for the title');
});

test('overlaps: the earlier start wins, equal starts go by kind, touching ends are kept', () => {
  const cases = [
    ['==a^b^==', [['highlight', '==a^b^==', 'a^b^']]],
    ['==x==^y^', [['highlight', '==x==', 'x'], ['superscript', '^y^', 'y']]],
    ['[[a^b^c]]', [['wiki', '[[a^b^c]]', 'a^b^c']]],
    ['^a~b~c^', [['superscript', '^a~b~c^', 'a~b~c']]],
    [':smile:==h==', [['emoji', ':smile:', '😄'], ['highlight', '==h==', 'h']]],
  ];
  for (const [text, want] of cases) assert.deepEqual(drawn(text), want, text);
});

test('footnote definition lines and the jump target of a reference', () => {
  const text = 'intro [^1]\n[^1]: first\n  [^2]: indented\n[^x y]: no\n[^2]: second';
  assert.deepEqual(
    footnoteDefinitionLines(text).map((i) => text.slice(i, text.indexOf('\n', i) < 0 ? undefined : text.indexOf('\n', i))),
    ['[^1]: first', '[^2]: second'],
  );
  const lines = text.split('\n');
  assert.equal(footnoteDefinitionLine(lines, '1'), 2);
  assert.equal(footnoteDefinitionLine(lines, '2'), 5);
  assert.equal(footnoteDefinitionLine(lines, '3'), 0);
});

test('nothing is drawn where a selection touches it or inside code', () => {
  const doc = 'a ==hl== b `==code==` c\n\n```\n:smile:\n```\n\n==end==';
  const at = (cursor) => {
    const state = EditorState.create({
      doc,
      selection: EditorSelection.cursor(cursor),
      extensions: [markdown({ base: markdownLanguage })],
    });
    const tree = ensureSyntaxTree(state, doc.length, 5000);
    return inlineExtrasOf(state, tree, [{ from: 0, to: doc.length }]).taken.map((c) => doc.slice(c.from, c.to));
  };
  assert.deepEqual(at(0), ['==hl==', '==end==']);
  assert.deepEqual(at(doc.indexOf('==hl==') + 6), ['==end=='], 'a cursor right after the construct touches it');
  assert.deepEqual(at(doc.length), ['==hl==']);
});
