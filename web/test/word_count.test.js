import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Text } from '@codemirror/state';
import { countWords, charCountText, fullCountText } from '../src/panels/word_count.js';

test('countWords counts CJK units one by one and Latin runs as words', () => {
  const cases = [
    ['', 0],
    ['hello world', 2],
    ['你好 world', 3],
    ["don't", 1],
    ['don’t', 1],
    ['e-mail', 1],
    ['snake_case_name', 1],
    ['3.14', 2],
    ['中文English混排', 5],
    ['カタカナ', 4],
    ['한국어', 3],
    ['  \n\t ', 0],
    ['a,b;c', 3],
    ['😀 emoji', 1], // characters outside the BMP are not counted
    ['㐀', 1], // U+3400, first of the ranges
    ['鿿', 1], // U+9FFF, last of the ranges
    ['丶word丶', 3],
    ['— dash —', 1], // an em dash is no word character
  ];
  for (const [text, words] of cases) {
    assert.equal(countWords(text), words, JSON.stringify(text));
    // The same text in pieces: a run of word characters cut in two is one word.
    for (let at = 0; at <= text.length; at++)
      assert.equal(countWords([text.slice(0, at), text.slice(at)]), words, `${JSON.stringify(text)} cut at ${at}`);
  }
  const doc = Text.of(['hello wor', 'ld 中文', '', "it's"]);
  assert.equal(countWords(doc), countWords(doc.toString()));
  assert.equal(countWords(doc), 6);
});

test('count texts use en-US grouping', () => {
  assert.equal(charCountText(0), '0 字符');
  assert.equal(charCountText(12345), '12,345 字符');
  assert.equal(fullCountText(2, 11), '2 字 · 11 字符');
  assert.equal(fullCountText(1234567, 3000001), '1,234,567 字 · 3,000,001 字符');
});
