// The one crash-recovery slot: a tab's unsaved text is written there 3,000 ms
// after its last change, and emptied only by the tab whose text it holds. Each
// tab has its own timer: saving, closing or reloading one tab never drops
// another's pending write. A record offered at start and not yet answered is
// kept as a version before the slot lets go of it. A tab whose text the slot
// lets go of while it is still unsaved gets a further record of its own beside
// the slot, so that after a crash every unsaved tab can be offered back.
import { clearRecovery, clearRecoveryRecord, snapshotContent } from '../core/commands.js';
import { createRecoveryOwner, tabsToSnapshot } from './recovery_slot.js';
import { tabStore } from './tab_store.js';
import { PLAIN_FORMAT, encodeFileText } from './text_format.js';

const RECOVERY_DELAY_MS = 3000;

const ignore = () => {};
const owner = createRecoveryOwner();
// The pending recovery write of each tab, by its id.
const timers = new Map();

// Further records are named by this page's run and the tab's id: a page
// started later never writes over a record an earlier one left.
const RUN = `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
const recordKey = (tabId) => `${RUN}-${tabId}`;
// The tabs that have a further record on disk.
const withRecord = new Set();
// Further records of an earlier run: offered at start, and, once taken into
// tabs, kept until the tab's own record is on disk or the tab lets go of its
// text; or discarded.
let offeredKeys = [];
const restoredKeys = new Map();

// Writes and clears of the slot reach the native side one after another, in
// the order the page asked for them.
let slotWork = Promise.resolve();
function inOrder(job) {
  slotWork = slotWork.then(job).catch(ignore);
}

const clearRecord = (key) => clearRecoveryRecord({ key }).catch(ignore);

function dropKeys(keys) {
  for (const key of keys) inOrder(() => clearRecord(key));
}

// The record an earlier run left for the tab, taken out of the set.
function takeRestoredKey(tabId) {
  const key = restoredKeys.get(tabId);
  restoredKeys.delete(tabId);
  return key === undefined ? [] : [key];
}

function dropRecord(tabId) {
  const keys = takeRestoredKey(tabId);
  if (withRecord.delete(tabId)) keys.push(recordKey(tabId));
  dropKeys(keys);
}

/**
 * Writes the recovery slot 3,000 ms after the tab's last change, with that
 * tab's text, even if another tab is active by then.
 */
export function scheduleRecoveryWrite(tabId = tabStore.activeId) {
  clearTimeout(timers.get(tabId));
  timers.set(tabId, setTimeout(() => writeRecovery(tabId), RECOVERY_DELAY_MS));
}

function cancelRecoveryWrite(tabId) {
  clearTimeout(timers.get(tabId));
  timers.delete(tabId);
}

// The record an earlier run left, while its offer at start is unanswered.
let offered = null;

/**
 * Start-up offers `record` (the slot's, or null) and the further records of
 * `keys`; until 恢复 or 丢弃 answers, they stay on disk.
 */
export function recordOffered(record, keys = []) {
  offered = record;
  offeredKeys = keys;
}

/**
 * 恢复 took the offered records into tabs: `restored` pairs each new tab's
 * id with the key of its further record, or null for the slot's record.
 */
export function offerTaken(restored) {
  offered = null;
  offeredKeys = [];
  for (const { tabId, key } of restored) {
    if (key === null) owner.restoredInto(tabId);
    else restoredKeys.set(tabId, key);
  }
}

// The slot is about to let go of the offered record: its text goes to its
// file's version history first. (An untitled one has no history to go to;
// its offer stays on screen while the program runs.)
function keepOffered() {
  const record = offered;
  offered = null;
  if (typeof record?.path !== 'string') return Promise.resolve();
  return snapshotContent({ path: record.path, content: record.content }).catch(ignore);
}

function emptySlot() {
  const kept = keepOffered();
  owner.emptied();
  inOrder(async () => {
    await kept;
    await clearRecovery();
  });
}

/** Cancels every pending write and empties the slot and the further records. */
export function clearRecoverySlot() {
  for (const tabId of [...timers.keys()]) cancelRecoveryWrite(tabId);
  emptySlot();
  for (const tabId of new Set([...withRecord, ...restoredKeys.keys()])) dropRecord(tabId);
}

/**
 * The tab no longer has unsaved text: its own pending write is cancelled, its
 * further record goes, and the slot is emptied when it holds that tab's text
 * (or nobody knows whose), so every other dirty tab keeps its record.
 */
export function releaseRecovery(tabId, { keepSlot = false } = {}) {
  cancelRecoveryWrite(tabId);
  if (owner.release(tabId, { keepSlot })) emptySlot();
  dropRecord(tabId);
}

/** 丢弃 on the records offered at start. */
export function discardOfferedRecord() {
  offered = null;
  if (owner.offerDiscardEmpties()) emptySlot();
  dropKeys(offeredKeys);
  offeredKeys = [];
}

const SAVED_AT_FORMAT = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hour12: false,
});

function writeRecovery(tabId) {
  timers.delete(tabId);
  const rec = tabStore.find(tabId);
  if (!rec) return;
  const savedAt = SAVED_AT_FORMAT.format(new Date());
  // The slot passes to this tab: unsaved text of another it held goes to its
  // version history first, and the slot is written once that is stored.
  const leaving = owner.written(tabId);
  const stored = tabsToSnapshot(leaving, tabStore.find).map((left) =>
    snapshotContent({ path: left.path, content: tabStore.fileText(left.id) }).catch(ignore),
  );
  stored.push(keepOffered());
  const recordOf = (tab) => ({
    path: tab.path ?? null,
    doc: tabStore.stateOf(tab.id).doc,
    format: tab.format,
    savedAt,
  });
  // One still unsaved keeps its text in a record of its own.
  const unsaved = leaving.map((id) => tabStore.find(id)).filter((tab) => tab?.dirty);
  const further = unsaved.map((tab) => {
    withRecord.add(tab.id);
    return { ...recordOf(tab), key: recordKey(tab.id) };
  });
  // Once these texts are on disk, the records they replace go: this tab's
  // further record, and those an earlier run left for the tabs written now.
  const replaced = [tabId, ...unsaved.map((tab) => tab.id)].flatMap(takeRestoredKey);
  if (withRecord.delete(tabId)) replaced.push(recordKey(tabId));
  const record = recordOf(rec);
  inOrder(async () => {
    await Promise.all(stored);
    for (const other of further) await sendRecord(other).catch(ignore);
    await sendRecord(record);
    for (const key of replaced) await clearRecord(key);
  });
}

// The text goes as the body of one request, encoded a piece at a time with a
// task in between: no task of the page's main thread handles more than one
// piece, whatever the document's size (the whole text through the command
// channel held the page for 145 ms at 3.5 MB).
const PIECE_CHARS = 1 << 17;
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

async function encodedText(doc, format = PLAIN_FORMAT) {
  const encoder = new TextEncoder();
  const pieces = [];
  let size = 0;
  let from = 0;
  do {
    let to = Math.min(doc.length, from + PIECE_CHARS);
    let text = doc.sliceString(from, to);
    // A piece never ends inside a surrogate pair.
    const last = text.charCodeAt(text.length - 1);
    if (last >= 0xd800 && last <= 0xdbff && to < doc.length) text = doc.sliceString(from, ++to);
    const piece = encoder.encode(encodeFileText(text, format, from));
    pieces.push(piece);
    size += piece.length;
    from = to;
    if (from < doc.length) await nextTask();
  } while (from < doc.length);
  const body = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    body.set(piece, at);
    at += piece.length;
  }
  return body;
}

async function sendRecord({ path, doc, format, savedAt, key = null }) {
  const body = await encodedText(doc, format);
  const headers = { 'X-Nibrel-Saved-At': encodeURIComponent(savedAt) };
  if (path !== null) headers['X-Nibrel-Path'] = encodeURIComponent(path);
  if (key !== null) headers['X-Nibrel-Record'] = key;
  const response = await fetch('/recovery', { method: 'PUT', headers, body });
  if (!response.ok) throw await response.text();
}
