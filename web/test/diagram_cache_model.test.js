// Kept diagram drawings: found again only for the same source and theme,
// failed drawings kept too, the least recently used dropped past the limit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DrawingCache, mermaidSources } from '../src/core/diagram_cache_model.js';

test('a drawing is found by its source and theme only', () => {
  const cache = new DrawingCache();
  cache.set('graph TD\n  A --> B', 'default', '<svg id="r1z"/>', 'r1z');
  cache.set('graph TD\n  A -->', 'default', null, 'r2z');
  const cases = [
    ['graph TD\n  A --> B', 'default', { svg: '<svg id="r1z"/>', id: 'r1z' }],
    ['graph TD\n  A --> B', 'dark', undefined],
    ['graph TD\n  A --> B ', 'default', undefined],
    ['graph TD\n  A --> b', 'default', undefined],
    ['graph TD\n  A -->', 'default', { svg: null, id: 'r2z' }],
    ['', 'default', undefined],
  ];
  for (const [code, theme, want] of cases) {
    const got = cache.get(code, theme);
    assert.deepEqual(got && { svg: got.svg, id: got.id }, want, `${JSON.stringify(code)} ${theme}`);
  }
});

test('past the limit the least recently used drawings go, the newest always stays', () => {
  const svg = (n) => 'x'.repeat(n);
  // Each step: ['set', code, size] or ['get', code]; then the codes kept, oldest use first.
  const cases = [
    ['under the limit all stay', [['set', 'a', 4], ['set', 'b', 4]], ['a', 'b']],
    ['the oldest goes first', [['set', 'a', 4], ['set', 'b', 4], ['set', 'c', 4]], ['b', 'c']],
    ['a use keeps it', [['set', 'a', 4], ['set', 'b', 4], ['get', 'a'], ['set', 'c', 4]], ['a', 'c']],
    ['one too big for the limit stays alone', [['set', 'a', 4], ['set', 'b', 30]], ['b']],
    ['drawn again, counted once', [['set', 'a', 4], ['set', 'a', 4], ['set', 'a', 4], ['set', 'b', 4]], ['a', 'b']],
    ['a failed drawing counts little', [['set', 'a', 9], ['set', 'e', null]], ['a', 'e']],
    // ['clean', code, size]: the kept drawing's cleaned text, counted beside it
    ['the cleaned text counts too', [['set', 'a', 3], ['set', 'b', 3], ['clean', 'a', 3], ['clean', 'b', 3]], ['b']],
    ['drawn again, its cleaned text is no longer counted', [['set', 'a', 3], ['clean', 'a', 3], ['set', 'a', 3], ['set', 'b', 4]], ['a', 'b']],
  ];
  for (const [what, steps, want] of cases) {
    const cache = new DrawingCache(10);
    for (const [op, code, size] of steps) {
      if (op === 'set') cache.set(code, 'default', size === null ? null : svg(size), `${code}z`);
      else if (op === 'clean') cache.keepCleaned(cache.kept.get(`default\n${code}`), svg(size));
      else cache.get(code, 'default');
    }
    const keptCodes = [...cache.kept.keys()].map((k) => k.split('\n')[1]);
    assert.deepEqual(keptCodes, want, what);
    for (const code of want) assert.notEqual(cache.get(code, 'default'), undefined, `${what}: ${code}`);
  }
});

test('the drawings of diagrams no open text holds go; the sources of a text are found as the drawings are kept', () => {
  const text = [
    '# note',
    '```mermaid',
    'graph TD',
    '  A --> B   ',
    '```',
    '~~~~ mermaid {x}',
    'graph LR',
    '  C --> D',
    '~~~',
    '~~~~',
    '```js',
    'graph TD',
    '```',
  ].join('\n');
  assert.deepEqual(mermaidSources(text.split('\n')), ['graph TD\n  A --> B', 'graph LR\n  C --> D\n~~~']);
  const cache = new DrawingCache();
  cache.set('graph TD\n  A --> B', 'default', '<svg/>', 'r1z');
  cache.set('graph TD\n  A --> B', 'dark', '<svg/>', 'r2z');
  cache.set('graph TD\n  closed --> tab', 'default', '<svg a/>', 'r3z');
  const open = new Set(mermaidSources(text.split('\n')));
  assert.equal(cache.keepOnly((code) => open.has(code)), 1);
  assert.equal(cache.get('graph TD\n  closed --> tab', 'default'), undefined);
  assert.ok(cache.get('graph TD\n  A --> B', 'dark'));
  assert.equal(cache.size, '<svg/>'.length * 2);
});
