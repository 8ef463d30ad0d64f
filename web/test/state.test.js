import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dirName, fileName, resolveLocalPath } from '../src/core/paths.js';
import { asProgrammaticChange, programmaticChange } from '../src/core/state.js';

test('dirName and fileName split at the last separator', () => {
  // [path, backslash separates, dirName, fileName]
  const cases = [
    ['/home/a/notes.md', false, '/home/a', 'notes.md'],
    ['notes.md', false, '', 'notes.md'],
    ['/notes.md', false, '', 'notes.md'],
    ['/home/a/', false, '/home/a', ''],
    ['', false, '', ''],
    ['/home/a\\b.md', false, '/home', 'a\\b.md'], // on Linux "\" is part of the name
    ['C:\\docs\\a.md', true, 'C:\\docs', 'a.md'],
    ['C:\\docs/sub\\a.md', true, 'C:\\docs/sub', 'a.md'],
    ['C:/docs\\x/a.md', true, 'C:/docs\\x', 'a.md'],
    ['/tmp/笔记 1.md', false, '/tmp', '笔记 1.md'],
  ];
  for (const [path, backslash, dir, name] of cases) {
    assert.equal(dirName(path, backslash), dir, `dirName ${path}`);
    assert.equal(fileName(path, backslash), name, `fileName ${path}`);
  }
});

test('resolveLocalPath keeps absolute paths and joins the rest to the folder', () => {
  const cases = [
    ['/img/a.png', '/docs', '/img/a.png'],
    ['img/a.png', '/docs', '/docs/img/a.png'],
    ['../a.png', '/docs', '/docs/../a.png'],
    ['C:/x.png', '/docs', '/docs/C:/x.png'],
    ['img/a.png', null, 'img/a.png'],
    ['a%20b.png', '/d', '/d/a%20b.png'],
  ];
  for (const [ref, dir, out] of cases) assert.equal(resolveLocalPath(ref, dir), out, ref);
});

test('asProgrammaticChange clears the flag even when the change throws', () => {
  assert.throws(() =>
    asProgrammaticChange(() => {
      assert.equal(programmaticChange, true);
      throw new Error('boom');
    }),
  );
  assert.equal(programmaticChange, false);
});
