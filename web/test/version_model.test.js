import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  diffRows,
  diffStatText,
  diffCounts,
  diffLineText,
  fileNameOf,
  formatVersionSize,
  formatVersionTime,
  lineDiff,
  skipText,
} from '../src/dialogs/version_model.js';

const compact = (diff) => diff && diff.map(({ type, text }) => `${{ same: ' ', del: '-', add: '+' }[type]}${text}`);

test('lineDiff against a table of cases', () => {
  const cases = [
    ['a\nb\nc', 'a\nx\nc', [' a', '-b', '+x', ' c']],
    ['x\ny', 'p\nq', ['-x', '-y', '+p', '+q']],
    ['a\nb\nc\nd', 'a\nc\nb\nd', [' a', '-b', ' c', '+b', ' d']],
    ['', '', [' ']],
    ['', 'a', ['-', '+a']],
    ['a\n', 'a', [' a', '-']],
    ['a\r\nb', 'a\nb', ['-a\r', '+a', ' b']],
    ['A', 'a', ['-A', '+a']],
    ['same\ntext', 'same\ntext', [' same', ' text']],
  ];
  for (const [oldText, newText, want] of cases)
    assert.deepEqual(compact(lineDiff(oldText, newText)), want, `${JSON.stringify(oldText)} -> ${JSON.stringify(newText)}`);
});

test('lineDiff gives null past its line and edit limits, and works at them', () => {
  const lines = (n, p = 'l') => Array.from({ length: n }, (_, i) => `${p}${i}`).join('\n');
  assert.ok(lineDiff(lines(20000), lines(20000)));
  assert.equal(lineDiff(lines(20000), lines(20001)), null);
  assert.ok(lineDiff(lines(10), lines(10, 'm'), 40000, 20));
  assert.equal(lineDiff(lines(10), lines(10, 'm'), 40000, 19), null);
});

// A small deterministic generator, so that a failing case can be replayed.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

test('property: the old lines of a diff give the old text, its new lines the new text, and it has no more edits than needed', () => {
  for (let seed = 1; seed <= 400; seed++) {
    const rnd = random(seed);
    const alphabet = ['a', 'b', 'c', '', 'a\r'];
    const make = () => Array.from({ length: Math.floor(rnd() * 12) }, () => alphabet[Math.floor(rnd() * alphabet.length)]).join('\n');
    const oldText = make();
    const newText = rnd() < 0.2 ? oldText : make();
    const diff = lineDiff(oldText, newText);
    const from = diff.filter((l) => l.type !== 'add').map((l) => l.text).join('\n');
    const to = diff.filter((l) => l.type !== 'del').map((l) => l.text).join('\n');
    assert.equal(from, oldText, `seed ${seed}: old side`);
    assert.equal(to, newText, `seed ${seed}: new side`);
    // Edits = lines - 2 * the longest common subsequence.
    const A = oldText.split('\n');
    const B = newText.split('\n');
    const L = Array.from({ length: A.length + 1 }, () => new Array(B.length + 1).fill(0));
    for (let i = A.length - 1; i >= 0; i--)
      for (let j = B.length - 1; j >= 0; j--) L[i][j] = A[i] === B[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
    const { add, del } = diffCounts(diff);
    assert.equal(add + del, A.length + B.length - 2 * L[0][0], `seed ${seed}: minimal`);
  }
});

test('the diff view folds runs of more than five unchanged lines to two on each side', () => {
  const view = (oldText, newText) =>
    diffRows(lineDiff(oldText, newText)).map((r) => (r.skip !== undefined ? skipText(r.skip) : diffLineText(r)));
  const n = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => String(from + i));
  // Five unchanged lines between two changes stay whole, six fold.
  assert.deepEqual(view(['x', ...n(1, 5), 'y'].join('\n'), ['X', ...n(1, 5), 'Y'].join('\n')), [
    '\u2212 x', '+ X', '  1', '  2', '  3', '  4', '  5', '\u2212 y', '+ Y',
  ]);
  assert.deepEqual(view(['x', ...n(1, 6), 'y'].join('\n'), ['X', ...n(1, 6), 'Y'].join('\n')), [
    '\u2212 x', '+ X', '  1', '  2', '\u22ef 2 行相同 \u22ef', '  5', '  6', '\u2212 y', '+ Y',
  ]);
  // Ten unchanged lines at the start.
  assert.deepEqual(view([...n(1, 10), 'a'].join('\n'), [...n(1, 10), 'b'].join('\n')), [
    '  1', '  2', '\u22ef 6 行相同 \u22ef', '  9', '  10', '\u2212 a', '+ b',
  ]);
  // No change: every line, nothing folded.
  const same = n(1, 12).join('\n');
  assert.equal(view(same, same).length, 12);
  assert.equal(diffStatText(diffCounts(lineDiff(same, same))), '该版本与当前文档内容相同');
  assert.equal(diffStatText({ add: 2, del: 1 }), '该版本 → 当前：+2 行 · \u22121 行（+ 当前新增，\u2212 该版本才有）');
});

test('version times, sizes and file names', () => {
  const sizes = [
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1075, '1.0 KB'],
    [1127, '1.1 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 943718, '5.9 MB'],
  ];
  for (const [bytes, text] of sizes) assert.equal(formatVersionSize(bytes), text, String(bytes));
  const t = new Date(2026, 0, 5, 7, 8, 9).getTime();
  assert.equal(formatVersionTime(t), '2026-01-05 07:08:09');
  assert.equal(formatVersionTime(new Date(2026, 11, 31, 23, 59, 59).getTime()), '2026-12-31 23:59:59');
  assert.equal(fileNameOf('/home/u/notes/a.md'), 'a.md');
  assert.equal(fileNameOf('C:\\docs\\b.md'), 'b.md');
});
