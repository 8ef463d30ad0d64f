// The one crash-recovery slot: a tab's unsaved text is written there 3,000 ms
// after its last change, and emptied only by the tab whose text it holds.
import { invoke } from '../core/bridge.js';
import { createRecoveryOwner, tabsToSnapshot } from './recovery_slot.js';
import { tabStore } from './tab_store.js';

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

function emptySlot() {
  owner.emptied();
  invoke('clear_recovery').catch(ignore);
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
  // The slot passes to this tab: unsaved text of others it held goes to their version history first.
  for (const leaving of tabsToSnapshot(owner.written(tabId), tabStore.find)) {
    invoke('snapshot_content', { path: leaving.path, content: tabStore.fileText(leaving.id) }).catch(ignore);
  }
  invoke('write_recovery', {
    path: rec.path ?? null,
    content: tabStore.fileText(tabId),
    savedAt: SAVED_AT_FORMAT.format(new Date()),
  }).catch(ignore);
}
