// The editor parser's bound on emphasis nesting: ordinary text parses as it
// did without it; emphasis nested thousands deep no longer breaks the parse.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parser as baseParser, GFM } from '@lezer/markdown';
import { MAX_EMPHASIS_OPEN, emphasisDepth } from '../src/editor/emphasis_depth_model.js';

const plain = baseParser.configure(GFM);
const bounded = baseParser.configure([GFM, emphasisDepth]);

function deepestEmphasis(tree) {
  let depth = 0;
  let max = 0;
  tree.iterate({
    enter: (node) => {
      if (/Emphasis$/.test(node.name)) max = Math.max(max, ++depth);
    },
    leave: (node) => {
      if (/Emphasis$/.test(node.name)) depth--;
    },
  });
  return max;
}

test('ordinary emphasis parses as it does without the bound', () => {
  const texts = [
    '*a* **b** ***c*** _d_ __e__ ___f___ snake_case_name 2*3*4 a * b',
    '**bold *nested _deeper_ here* end** and *unclosed and **more',
    `${'**open '.repeat(20)}${'close** '.repeat(20)}`,
    '*[link *text*](u)* `code *not* here` <b>*x*</b> \\*escaped\\*',
    '# Heading *em*\n\n> quote **strong**\n\n- item _u_\n\n| *a* | **b** |\n|---|---|\n| ~~*c*~~ | d |',
    `${'*'.repeat(MAX_EMPHASIS_OPEN)}x${'*'.repeat(MAX_EMPHASIS_OPEN)}`,
  ];
  for (const text of texts) assert.equal(bounded.parse(text).toString(), plain.parse(text).toString(), text);
});

test('emphasis nested thousands deep parses, nested no deeper than the bound', () => {
  const cases = [
    `${'*'.repeat(10_000)}x${'*'.repeat(10_000)}`,
    `${'_'.repeat(10_000)}x${'_'.repeat(10_000)}`,
    `${'*a '.repeat(8_000)}x${' a*'.repeat(8_000)}`,
    `${'*_'.repeat(5_000)}x${'_*'.repeat(5_000)}`,
  ];
  for (const text of cases) {
    const tree = bounded.parse(text);
    assert.equal(tree.length, text.length);
    assert.ok(deepestEmphasis(tree) <= MAX_EMPHASIS_OPEN, text.slice(0, 12));
  }
});
