import { test } from 'node:test';
import assert from 'node:assert/strict';
import { highlightParts, hitCountText } from '../src/panels/search_model.js';

test('the first case-insensitive match is split out, or nothing is marked', () => {
  const cases = [
    ['abc', 'B', ['a', 'b', 'c']],
    ['<b>bold</b>', 'bold', ['<b>', 'bold', '</b>']],
    ['Foo foo', 'foo', ['', 'Foo', ' foo']],
    ['no match here', 'xyz', null],
    ['abc', '', null],
    // Lower-casing "İ" gives two units: the positions would not line up.
    ['İstanbul city', 'city', null],
    ['city', 'İ', null],
    ['日本語のテキスト', 'テキ', ['日本語の', 'テキ', 'スト']],
  ];
  for (const [text, query, parts] of cases) assert.deepEqual(highlightParts(text, query), parts, `${text} / ${query}`);
});

test('the count line says when the limit was reached', () => {
  assert.equal(hitCountText(499), '499 处匹配');
  assert.equal(hitCountText(500), '500 处匹配（已封顶）');
  assert.equal(hitCountText(1), '1 处匹配');
});
