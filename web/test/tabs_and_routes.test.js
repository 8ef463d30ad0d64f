import { test } from 'node:test';
import assert from 'node:assert/strict';
import { indexAfterClose } from '../src/documents/tab_choice.js';
import { routeForPath, routePaths } from '../src/documents/open_routes.js';

test('closing the active tab activates its right-hand neighbour, or the new last one', () => {
  // [tabs left after the close, index of the closed tab, index that becomes active]
  const cases = [
    [2, 1, 1], // middle of three -> the one that was on its right
    [2, 2, 1], // last of three -> the new last
    [2, 0, 0], // first of three -> the old second
    [1, 1, 0],
    [0, 0, -1], // the only tab: none left (a new empty tab follows)
  ];
  for (const [remaining, closed, next] of cases) assert.equal(indexAfterClose(remaining, closed), next, `${remaining},${closed}`);
});

test('incoming paths are routed by their ending in any case', () => {
  const cases = [
    ['/a/notes.md', 'document'],
    ['/a/notes.TEXTPACK', 'textpack'],
    ['/a/b.textpack', 'textpack'],
    ['/a/B.TextBundle', 'textbundle'],
    ['/a/b.textbundle/', 'document'],
    ['/a/textpack', 'document'],
    ['/a/x.textpack.md', 'document'],
    ['', 'skip'],
    [null, 'skip'],
    [42, 'skip'],
  ];
  for (const [path, route] of cases) assert.equal(routeForPath(path), route, String(path));
});

test('routePaths opens one path after the other and survives a failing one', async () => {
  const log = [];
  let running = 0;
  const handler = (kind) => async (p) => {
    running++;
    assert.equal(running, 1, 'one path at a time');
    await new Promise((r) => setTimeout(r, 5));
    log.push(`${kind}:${p}`);
    running--;
    if (p === 'bad.md') throw new Error('boom');
  };
  const failed = [];
  await routePaths(['a.md', '', 'bad.md', 'c.textpack', 'd.TEXTBUNDLE', 'e.md'], {
    document: handler('doc'),
    textpack: handler('pack'),
    textbundle: handler('bundle'),
    failed: (p) => failed.push(p),
  });
  assert.deepEqual(log, ['doc:a.md', 'doc:bad.md', 'pack:c.textpack', 'bundle:d.TEXTBUNDLE', 'doc:e.md']);
  assert.deepEqual(failed, ['bad.md']);
  await routePaths({ not: 'a list' }, {}); // ignored
  await routePaths(null, {});
});
