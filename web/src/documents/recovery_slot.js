// Whose text the one crash-recovery slot holds. Pure.
//
// The page keeps the tab whose text it last wrote to the slot (`slotTabId`,
// null while unknown: a record left by an earlier run, or an empty slot after
// a clear). Each tab has its own recovery timer, so a tab's pending write
// never depends on what happens in another tab.
//
// The slot holds one tab's text. When it passes to another tab, the tab whose
// text it held would lose its unsaved text in a crash: it gets a further
// record of its own, and with a file its text is also stored as a version.

/**
 * Whether a tab that stops having unsaved text (saved, reloaded, closed)
 * empties the slot: only when the slot holds its text or nobody knows whose
 * text it holds. With `keepSlot` the slot is never emptied (a file read into
 * the empty first tab must not wipe a record offered at start).
 */
export function recoveryRelease(tabId, { slotTabId, keepSlot = false }) {
  return !keepSlot && (slotTabId === null || slotTabId === tabId);
}

/** The fact above, kept for the page's one slot. */
export function createRecoveryOwner() {
  let slotTabId = null;
  return {
    get slotTabId() {
      return slotTabId;
    },
    /**
     * The page writes a tab's text to the slot. Answers the ids of the tabs
     * that leave it: the one whose text it held, when that is another tab.
     */
    written(tabId) {
      const leaving = slotTabId !== null && slotTabId !== tabId ? [slotTabId] : [];
      slotTabId = tabId;
      return leaving;
    },
    /** The record on offer in the slot was restored into tab `tabId`: the slot holds its text. */
    restoredInto(tabId) {
      slotTabId = tabId;
    },
    /** The slot was emptied. */
    emptied() {
      slotTabId = null;
    },
    /** Whether releasing this tab now empties the slot (`recoveryRelease`). */
    release(tabId, { keepSlot = false } = {}) {
      return recoveryRelease(tabId, { slotTabId, keepSlot });
    },
    /**
     * 丢弃 on the record offered at start empties the slot only while no tab
     * has written it since: after a write the offered record is gone and the
     * slot holds that tab's unsaved text.
     */
    offerDiscardEmpties() {
      return slotTabId === null;
    },
  };
}

/**
 * The tabs among `leavingIds` (from `written`) whose text is to be stored as a
 * version before the slot takes another tab's: those still open, unsaved and
 * saved under a path. An untitled tab has no history to keep it in.
 */
export function tabsToSnapshot(leavingIds, find) {
  return leavingIds.map((id) => find(id)).filter((rec) => rec && rec.dirty && rec.path);
}
