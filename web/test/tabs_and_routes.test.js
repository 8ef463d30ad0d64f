import { test } from 'node:test';
import assert from 'node:assert/strict';
import { indexAfterClose } from '../src/documents/tab_choice.js';
import { refusalReport, routeForPath, routePaths, tidyPath } from '../src/documents/open_routes.js';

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

test('a path loses its doubled separators and "." parts, never its ".." parts', () => {
  const cases = [
    ['/f/a.md', '/f/a.md'],
    ['/f/./a.md', '/f/a.md'],
    ['/f//a.md', '/f/a.md'],
    ['//f/.//./a.md', '/f/a.md'],
    ['/f/../a.md', '/f/../a.md'],
    ['/f/.a.md', '/f/.a.md'],
    ['/f/a..md', '/f/a..md'],
    ['./a.md', 'a.md'],
    ['f/./', 'f'],
    ['/./', '/'],
    ['.', '.'],
    ['', ''],
  ];
  for (const [path, tidy] of cases) assert.equal(tidyPath(path), tidy, path);
});

test('every path of a batch that could not be opened is reported', () => {
  const name = (p) => p.split('/').pop();
  assert.equal(refusalReport([], name), null);
  assert.deepEqual(refusalReport([{ path: '/d/a.md', error: 'E1' }], name), { status: '打开失败：E1', message: null });
  assert.deepEqual(refusalReport([{ path: '/d/a.md', error: 'E1' }], name, { named: true }), {
    status: '打开失败：a.md：E1',
    message: null,
  });
  assert.deepEqual(
    refusalReport(
      [
        { path: '/d/a.md', error: 'E1' },
        { path: '/d/b.md', error: 'E2' },
      ],
      name,
    ),
    {
      status: '2 个文件打开失败：a.md：E1；b.md：E2',
      message: '以下 2 个文件未能打开：\n\n/d/a.md\nE1\n\n/d/b.md\nE2',
    },
  );
});
