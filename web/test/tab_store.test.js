// The tab store and the recovery slot's owner: the cases where a save, a
// close or the slot had to pick the right tab while the user went on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Text } from '@codemirror/state';
import { createTabStore, tabStore } from '../src/documents/tab_store.js';
import { createRecoveryOwner, tabsToSnapshot } from '../src/documents/recovery_slot.js';
import { decodeFileText } from '../src/documents/text_format.js';
import { activeDirty, activeMtime, currentPath, docDir } from '../src/core/state.js';

const stateOf = (text) => ({ doc: Text.of(text.split('\n')) });

// A store with a stand-in for the editor view: `view.state` is what it shows.
function storeWith(...texts) {
  const store = createTabStore();
  const view = { state: null };
  store.setLiveState(() => view.state);
  const recs = texts.map(([path, text]) => store.add({ path, state: stateOf(text) }));
  const show = (rec) => {
    store.stash(0);
    store.activate(rec.id);
    view.state = rec.state;
  };
  show(recs[0]);
  const type = (text) => (view.state = stateOf(text));
  return { store, view, recs, show, type };
}

test('a save that finishes after the user switched tabs or typed goes to its own tab', () => {
  // [what happens while the write of "a" runs, tab 1 clean afterwards]
  const cases = [
    ['nothing', true],
    ['typed', false],
    ['switched', true],
    ['typed, then switched', false],
    ['switched, typed in tab 2', true],
  ];
  for (const [meanwhile, clean] of cases) {
    const { store, recs, show, type } = storeWith([null, 'a'], ['/b.md', 'b']);
    const [one, two] = recs;
    store.setDirty(one.id, true);
    store.setDirty(two.id, true);
    const saved = store.stateOf(one.id).doc;
    if (meanwhile.startsWith('typed')) type('a!');
    if (meanwhile.includes('switched')) show(two);
    if (meanwhile.endsWith('tab 2')) type('b!');

    assert.deepEqual(store.recordWrite(one.id, '/a.md', saved), { rec: one, clean }, meanwhile);
    assert.equal(one.path, '/a.md', meanwhile);
    assert.equal(one.dirty, !clean, meanwhile);
    assert.equal(two.dirty, true, `${meanwhile}: tab 2 keeps its mark`);
    assert.equal(two.path, '/b.md', meanwhile);
    assert.equal(store.active().id, meanwhile.includes('switched') ? two.id : one.id, meanwhile);
  }
});

test('a save or a file time for a closed or renamed tab changes nothing', () => {
  const { store, recs } = storeWith(['/a.md', 'a'], ['/b.md', 'b']);
  const [one, two] = recs;
  const saved = store.stateOf(two.id).doc;
  store.remove(two.id);
  assert.equal(store.recordWrite(two.id, '/b2.md', saved), null);
  assert.equal(two.path, '/b.md');

  const stamp = (mtime) => ({ mtime, size: 1, digest: 'd' });
  store.recordStamp(one.id, '/a.md', stamp(1000));
  assert.equal(one.stamp.mtime, 1000);
  one.path = '/renamed.md'; // a save-as finished before the time came
  store.recordStamp(one.id, '/a.md', stamp(2000));
  assert.equal(one.stamp.mtime, 1000);
  store.recordStamp(two.id, '/b.md', stamp(3000));
  assert.equal(store.find(two.id), null);
});

test('a save as onto a file open in other tabs leaves one tab for it, and every unsaved text', () => {
  const { store, recs, show, type } = storeWith(['/a.md', 'a'], ['/b.md', 'b'], ['/b.md', 'b too'], ['/c.md', 'c'], ['/b.md', 'b']);
  const [one, clean, dirty, other, shown] = recs;
  store.setDirty(dirty.id, true);
  show(shown);
  show(one);
  type('a as b');
  assert.ok(store.recordWrite(one.id, '/b.md', store.stateOf(one.id).doc).clean);
  // The shown tab is left to its own activation; an inactive clean copy goes.
  show(shown);
  assert.deepEqual(store.dropCleanCopies(one.id, '/b.md'), [clean.id]);
  assert.deepEqual(
    store.tabs.map((t) => t.id),
    [one.id, dirty.id, other.id, shown.id],
  );
  assert.deepEqual(store.dropCleanCopies(one.id, '/b.md'), []);
});

test('discarded tabs count as unsaved again when the close does not happen', () => {
  // [tabs closed meanwhile, tabs dirty again]
  const cases = [
    [[], [1, 3]],
    [[3], [1]],
    [[1, 3], []],
  ];
  for (const [closed, again] of cases) {
    const { store, recs } = storeWith(['/1.md', '1'], ['/2.md', '2'], ['/3.md', '3']);
    for (const rec of recs) store.setDirty(rec.id, true);
    const discarded = [recs[0], recs[2]];
    for (const rec of discarded) store.setDirty(rec.id, false);
    recs[1].dirty = false; // saved during the same pass
    for (const id of closed) store.remove(id);

    const label = JSON.stringify({ closed });
    assert.deepEqual(store.undoDiscards(discarded).map((r) => r.id), again, label);
    assert.deepEqual(store.tabs.filter((r) => r.dirty).map((r) => r.id), again, label);
  }
});

test('the page-wide accessors read the active tab of the store', () => {
  assert.equal(currentPath(), null);
  assert.equal(activeDirty(), false);
  const rec = tabStore.add({ path: '/docs/a.md', state: stateOf('') });
  tabStore.activate(rec.id);
  try {
    assert.equal(currentPath(), '/docs/a.md');
    assert.equal(docDir(), '/docs');
    tabStore.setDirty(rec.id, true);
    tabStore.recordStamp(rec.id, '/docs/a.md', { mtime: 42, size: 0, digest: '' });
    assert.equal(activeDirty(), true);
    assert.equal(activeMtime(), 42);
    rec.path = null;
    assert.equal(docDir(), null);
  } finally {
    tabStore.remove(rec.id);
    tabStore.activate(-1);
  }
});

test('the recovery slot is emptied only by the tab whose text it holds', () => {
  const owner = createRecoveryOwner();
  // Start: a record from an earlier run may be on offer; nobody knows whose.
  assert.equal(owner.offerDiscardEmpties(), true);
  assert.equal(owner.release(1, { keepSlot: true }), false);

  assert.deepEqual(owner.written(2), []); // tab 2's timer fired
  assert.equal(owner.offerDiscardEmpties(), false, '丢弃 of the offer keeps tab 2 text');
  // Tab 1 saved: tab 2's record stays.
  assert.equal(owner.release(1), false);
  // Tab 2 saved: its record goes.
  assert.equal(owner.release(2), true);
  owner.emptied();
  assert.equal(owner.slotTabId, null);

  // The offered record restored into tab 3 is that tab's text in the slot.
  owner.restoredInto(3);
  assert.equal(owner.release(1), false);
  assert.deepEqual(owner.written(1), [3]);
});

test('when the slot passes to another tab, the leaving unsaved tab with a file is kept as a version', () => {
  // Tab 1 and 3 have files, tab 2 is untitled. [tabs whose timer fires in
  // turn, tabs left dirty by then, tabs to snapshot at each write, tabs closed]
  const cases = [
    ['slot passes from 1 to 3', [1, 3], [1, 3], [[], [1]]],
    ['1 written again: nothing leaves', [1, 1], [1], [[], []]],
    ['1 saved meanwhile', [1, 3], [3], [[], []]],
    ['untitled 2 leaves: nothing to keep it in', [2, 1], [1, 2], [[], []]],
    ['3, then 1, then 2', [3, 1, 2], [1, 2, 3], [[], [3], [1]]],
    ['1 closed meanwhile', [1, 3], [3], [[], []], [1]],
  ];
  for (const [label, fired, dirty, expected, closed = []] of cases) {
    const { store, recs } = storeWith(['/1.md', '1'], [null, '2'], ['/3.md', '3']);
    for (const rec of recs) store.setDirty(rec.id, dirty.includes(rec.id));
    for (const id of closed) store.remove(id);
    const owner = createRecoveryOwner();
    const got = fired.map((id) => tabsToSnapshot(owner.written(id), store.find).map((r) => r.id));
    assert.deepEqual(got, expected, label);
  }
});

test('a tab knows when its file changed outside, and writes its text in the file\'s form', () => {
  const { store, recs } = storeWith(['/a.md', 'a'], [null, 'b']);
  const [one, two] = recs;
  const old = { mtime: 1000, size: 5, digest: 'aa' };
  // [known stamp, path read, stamp read now, changed]
  const cases = [
    [null, '/a.md', old, false], // never read: this reading only sets it
    [old, '/a.md', { ...old }, false],
    [old, '/a.md', { ...old, mtime: 2000 }, true],
    [old, '/a.md', { ...old, mtime: 500 }, true], // set back (a restored copy) counts too
    [old, '/a.md', { ...old, mtime: 2000, size: 6, digest: 'bb' }, true],
    [old, '/a.md', { ...old, digest: 'bb' }, true], // same time and size (cp -p, rsync -t)
    [old, '/a.md', { ...old, size: 4 }, true],
    [old, '/a.md', null, false], // gone: the watch tells of that itself
    [old, '/other.md', { ...old, digest: 'bb' }, false], // saved under another name meanwhile
  ];
  for (const [known, path, now, changed] of cases) {
    one.stamp = known;
    assert.equal(store.changedOnDisk(one.id, path, now), changed, JSON.stringify({ known, path, now }));
  }
  assert.equal(store.changedOnDisk(99, '/a.md', old), false);

  store.setFormat(one.id, decodeFileText('\uFEFFx\r\n').format);
  assert.equal(store.fileText(one.id), '\uFEFFa');
  assert.equal(store.fileText(two.id), 'b');
  const withLines = store.add({ path: '/c.md', state: stateOf('x\ny\n'), format: decodeFileText('x\r\n').format });
  assert.equal(store.fileText(withLines.id), 'x\r\ny\r\n');
});
