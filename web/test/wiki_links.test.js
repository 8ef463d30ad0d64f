// Wiki links: what a link names and shows, and what a click does against a
// fake command layer (lookups, existing files, writes and their failures).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newNoteName, openWikiTargetWith, parseWikiLink, wikiCacheKey } from '../src/live_preview/wiki_model.js';

test('parseWikiLink: target without its "#" part, label after "|" or the raw target', () => {
  const cases = [
    ['Note', 'Note', 'Note'],
    ['Note|see here', 'Note', 'see here'],
    ['Note#Part', 'Note', 'Note#Part'],
    ['Note|', 'Note', 'Note'],
    ['  Note  |  shown  ', 'Note', 'shown'],
    ['Note#Part|', 'Note', 'Note#Part'],
    ['a|b|c', 'a', 'b|c'],
    [' |x', '', 'x'],
    ['#only', '', '#only'],
  ];
  for (const [inner, target, label] of cases) assert.deepEqual(parseWikiLink(inner), { target, label }, inner);
  assert.equal(wikiCacheKey(null, '/d', 'a'), '|/d|a');
  assert.equal(wikiCacheKey('/r', null, 'a'), '/r||a');
  assert.deepEqual(['Note', 'Plan.txt', 'x.MD', 'v1.2', 'a.markdown'].map(newNoteName), [
    'Note.md',
    'Plan.txt',
    'x.MD',
    'v1.2.md',
    'a.markdown',
  ]);
});

// A command layer that answers from a table and records every call.
function fakeIo(answers) {
  const calls = [];
  const command = (name) => async (args) => {
    calls.push([name, args]);
    const answer = answers[name];
    if (answer instanceof Error) throw answer.message;
    return typeof answer === 'function' ? answer(args) : answer;
  };
  const io = {
    cache: new Map(),
    opened: [],
    statuses: [],
    calls,
    resolveWiki: command('resolve_wiki'),
    pathsExist: command('paths_exist'),
    writeTextFile: command('write_text_file'),
    remember: (key, path) => io.cache.set(key, path),
    open: (path) => io.opened.push(path),
    status: (text) => io.statuses.push(text),
  };
  return io;
}

const names = (io) => io.calls.map(([name]) => name);

test('openWikiTarget: found, missing, untitled, paths, existing files and failures', async () => {
  const cases = [
    {
      name: 'found: cached and opened',
      answers: { resolve_wiki: '/r/sub/Note.md' },
      want: { calls: ['resolve_wiki'], opened: ['/r/sub/Note.md'], statuses: [], cached: '/r/sub/Note.md' },
    },
    {
      name: 'missing in a saved document: created empty beside it and opened',
      answers: { resolve_wiki: null, paths_exist: [false], write_text_file: null },
      want: {
        calls: ['resolve_wiki', 'paths_exist', 'write_text_file'],
        opened: ['/d/Note.md'],
        statuses: ['已新建 Note.md'],
        cached: '/d/Note.md',
      },
    },
    {
      name: 'a file is at the path after all: opened, never written',
      answers: { resolve_wiki: null, paths_exist: [true] },
      want: { calls: ['resolve_wiki', 'paths_exist'], opened: ['/d/Note.md'], statuses: [], cached: '/d/Note.md' },
    },
    {
      name: 'the lookup fails: nothing created',
      answers: { resolve_wiki: new Error('没有回应') },
      want: { calls: ['resolve_wiki'], opened: [], statuses: ['查找「Note」失败：没有回应'] },
    },
    {
      name: 'the existence check fails: nothing created',
      answers: { resolve_wiki: null, paths_exist: new Error('busy') },
      want: { calls: ['resolve_wiki', 'paths_exist'], opened: [], statuses: ['新建失败：busy'] },
    },
    {
      name: 'the write fails: nothing opened',
      answers: { resolve_wiki: null, paths_exist: [false], write_text_file: new Error('Permission denied (os error 13)') },
      want: {
        calls: ['resolve_wiki', 'paths_exist', 'write_text_file'],
        opened: [],
        statuses: ['新建失败：Permission denied (os error 13)'],
      },
    },
    {
      name: 'untitled document',
      dir: null,
      answers: { resolve_wiki: null },
      want: { calls: ['resolve_wiki'], opened: [], statuses: ['目标不存在；先保存当前文档，才能就地新建'] },
    },
    {
      name: 'a target with "/"',
      target: 'a/b',
      answers: { resolve_wiki: null },
      want: { calls: ['resolve_wiki'], opened: [], statuses: ['未找到 a/b'] },
    },
    {
      name: 'a document name keeps its extension',
      target: 'Plan.txt',
      answers: { resolve_wiki: null, paths_exist: [false], write_text_file: null },
      want: {
        calls: ['resolve_wiki', 'paths_exist', 'write_text_file'],
        opened: ['/d/Plan.txt'],
        statuses: ['已新建 Plan.txt'],
        cached: '/d/Plan.txt',
      },
    },
  ];
  for (const c of cases) {
    const io = fakeIo(c.answers);
    const target = c.target ?? 'Note';
    const dir = c.dir === undefined ? '/d' : c.dir;
    await openWikiTargetWith(io, { target, dir, root: '/r' });
    assert.deepEqual(names(io), c.want.calls, c.name);
    assert.deepEqual(io.opened, c.want.opened, c.name);
    assert.deepEqual(io.statuses, c.want.statuses, c.name);
    assert.equal(io.cache.get(wikiCacheKey('/r', dir, target)), c.want.cached, c.name);
  }
});

test('openWikiTarget asks with the folders of the click and writes the empty text there', async () => {
  const io = fakeIo({ resolve_wiki: null, paths_exist: [false], write_text_file: null });
  const click = { target: 'Note', dir: '/first', root: null };
  const pending = openWikiTargetWith(io, click);
  click.dir = '/second'; // another tab became active while the lookup ran
  await pending;
  assert.deepEqual(io.calls, [
    ['resolve_wiki', { dir: '/first', root: null, target: 'Note' }],
    ['paths_exist', { paths: ['/first/Note.md'] }],
    ['write_text_file', { path: '/first/Note.md', content: '' }],
  ]);
  // Without handlers a click still resolves and creates.
  const bare = fakeIo({ resolve_wiki: null, paths_exist: [false], write_text_file: null });
  delete bare.open;
  delete bare.status;
  await openWikiTargetWith(bare, { target: 'X', dir: '/d', root: null });
  assert.deepEqual(names(bare), ['resolve_wiki', 'paths_exist', 'write_text_file']);
});
