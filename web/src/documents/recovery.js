// The one crash-recovery slot: a tab's unsaved text is written there 3,000 ms
// after its last change, and emptied only by the tab whose text it holds. A
// record offered at start and not yet answered is kept as a version before
// the slot lets go of it.
import { invoke } from '../core/bridge.js';
import { createRecoveryOwner, tabsToSnapshot } from './recovery_slot.js';
import { tabStore } from './tab_store.js';
import { PLAIN_FORMAT, encodeFileText } from './text_format.js';

const RECOVERY_DELAY_MS = 3000;

const ignore = () => {};
const owner = createRecoveryOwner();
let recoveryTimer = null;

/**
 * Writes the recovery slot 3,000 ms after the last change, with the text of
 * the tab the timer was armed for, even if another tab is active by then.
 */
export function scheduleRecoveryWrite(tabId = tabStore.activeId) {
  clearTimeout(recoveryTimer);
  owner.armed(tabId);
  recoveryTimer = setTimeout(writeRecovery, RECOVERY_DELAY_MS);
}

export function cancelRecoveryWrite() {
  clearTimeout(recoveryTimer);
  recoveryTimer = null;
  owner.cancelled();
}

// Writes and clears of the slot reach the native side one after another, in
// the order the page asked for them.
let slotWork = Promise.resolve();
function inOrder(job) {
  slotWork = slotWork.then(job).catch(ignore);
}

// The record an earlier run left, while its offer at start is unanswered.
let offered = null;

/** Start-up offers `record`; until 恢复 or 丢弃 answers, the slot still holds it. */
export function recordOffered(record) {
  offered = record;
}

/** 恢复 took the offered record into a tab. */
export function offerTaken() {
  offered = null;
}

// The slot is about to let go of the offered record: its text goes to its
// file's version history first. (An untitled one has no history to go to;
// its offer stays on screen while the program runs.)
function keepOffered() {
  const record = offered;
  offered = null;
  if (typeof record?.path !== 'string') return Promise.resolve();
  return invoke('snapshot_content', { path: record.path, content: record.content }).catch(ignore);
}

function emptySlot() {
  const kept = keepOffered();
  owner.emptied();
  inOrder(async () => {
    await kept;
    await invoke('clear_recovery');
  });
}

/** Cancels the pending write and empties the slot, whoever's text it holds. */
export function clearRecoverySlot() {
  cancelRecoveryWrite();
  emptySlot();
}

/**
 * The tab no longer has unsaved text: its own pending write is cancelled and
 * the slot emptied when it holds that tab's text (or nobody knows whose), so
 * another dirty tab keeps its record.
 */
export function releaseRecovery(tabId, { keepSlot = false } = {}) {
  const { cancelTimer, clearSlot } = owner.release(tabId, { keepSlot });
  if (cancelTimer) cancelRecoveryWrite();
  if (clearSlot) emptySlot();
}

/** 丢弃 on the record offered at start. */
export function discardOfferedRecord() {
  offered = null;
  if (owner.offerDiscardEmpties()) emptySlot();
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

function writeRecovery() {
  recoveryTimer = null;
  const tabId = owner.fired();
  const rec = tabStore.find(tabId);
  if (!rec) return;
  // The slot passes to this tab: unsaved text of others it held goes to
  // their version history first, and the slot is written once that is stored.
  const stored = tabsToSnapshot(owner.written(tabId), tabStore.find).map((leaving) =>
    invoke('snapshot_content', { path: leaving.path, content: tabStore.fileText(leaving.id) }).catch(ignore),
  );
  stored.push(keepOffered());
  const record = {
    path: rec.path ?? null,
    doc: tabStore.stateOf(tabId).doc,
    format: rec.format,
    savedAt: SAVED_AT_FORMAT.format(new Date()),
  };
  inOrder(async () => {
    await Promise.all(stored);
    await sendRecord(record);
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
    const piece = encoder.encode(encodeFileText(text, from === 0 ? format : { ...format, bom: false }));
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

async function sendRecord({ path, doc, format, savedAt }) {
  const body = await encodedText(doc, format);
  const headers = { 'X-Nibrel-Saved-At': encodeURIComponent(savedAt) };
  if (path !== null) headers['X-Nibrel-Path'] = encodeURIComponent(path);
  const response = await fetch('/recovery', { method: 'PUT', headers, body });
  if (!response.ok) throw await response.text();
}
