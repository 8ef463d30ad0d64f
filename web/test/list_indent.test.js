// Tab and Shift+Tab on list items, on plain lines of text: where an item
// moves, what moves along with it, and which keys are not the list's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { listIndentEdits } from '../src/editor/list_indent.js';

// The text after the edits for the cursor on line `at` (0-based).
function press(text, at, deeper, last = at) {
  const lines = text.split('\n');
  const edits = listIndentEdits({ count: lines.length, text: (i) => lines[i] }, at, last, deeper);
  if (edits === null) return null;
  for (const { line, at, remove, insert } of edits) lines[line] = lines[line].slice(0, at) + insert + lines[line].slice(at + remove);
  return lines.join('\n');
}

// [text, line of the cursor, Tab (true) or Shift+Tab, the text after]
const MOVES = [
  // Tab nests an item under the one above it, at that item's text.
  ['- a\n- b', 1, true, '- a\n  - b'],
  ['1. a\n2. b', 1, true, '1. a\n   2. b'],
  ['10. a\n11. b', 1, true, '10. a\n    11. b'],
  ['- [ ] a\n- [ ] b', 1, true, '- [ ] a\n  - [ ] b'],
  ['- a\n  - b\n- c', 2, true, '- a\n  - b\n  - c'],
  ['- a\n  - b\n  - c', 2, true, '- a\n  - b\n    - c'],
  ['- a\n\n- b', 2, true, '- a\n\n  - b'],
  ['- a\n- b\n  - c\n  more\n- d', 1, true, '- a\n  - b\n    - c\n    more\n- d'],
  // Shift+Tab moves it out to its parent's column.
  ['- a\n  - b', 1, false, '- a\n- b'],
  ['1. a\n   2. b', 1, false, '1. a\n2. b'],
  ['- a\n  - b\n    - c', 2, false, '- a\n  - b\n  - c'],
  ['- a\n  - b\n    - c\n- d', 1, false, '- a\n- b\n  - c\n- d'],
  // In a quote, behind its marks; what is outside the quote stays.
  ['> - a\n> - b', 1, true, '> - a\n>   - b'],
  ['> - a\n>   - b', 1, false, '> - a\n> - b'],
  ['> > 1. a\n> > 2. b\n> >    more', 1, true, '> > 1. a\n> >    2. b\n> >       more'],
  ['> - a\n> - b\n  - c', 1, true, '> - a\n>   - b\n  - c'],
  ['> - a\n>\n> - b', 2, true, '> - a\n>\n>   - b'],
];

test('an item moves a level in or out, and its nested lines go along', () => {
  for (const [text, at, deeper, want] of MOVES) assert.equal(press(text, at, deeper), want, JSON.stringify([text, deeper]));
});

test('an item that cannot move keeps its text and the key; other lines leave the key alone', () => {
  // The first item of a list, and an item at the left margin.
  assert.equal(press('- a\n- b', 0, true), '- a\n- b');
  assert.equal(press('text\n- a', 1, true), 'text\n- a');
  assert.equal(press('- a', 0, false), '- a');
  // An item in a quote has no sibling in a list outside it.
  assert.equal(press('- a\n> - b', 1, true), '- a\n> - b');
  for (const text of ['plain', '-not an item', '# Heading', '', '> quoted']) {
    assert.equal(press(text, 0, true), null, text);
    assert.equal(press(text, 0, false), null, text);
  }
});
