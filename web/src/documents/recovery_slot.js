// Who may empty the one crash-recovery slot. Pure.
//
// The page keeps two facts: the tab the pending recovery timer was armed for
// (`timerTabId`, null when no timer runs) and the tab whose text the page last
// wrote to the slot (`slotTabId`, null while unknown: a record left by an
// earlier run, or an empty slot after a clear).
//
// The slot holds one tab's text. When it passes to another tab, the tab
// whose text it held, or was about to hold before its pending write was
// dropped for the other's, would lose its unsaved text in a crash: such a tab
// with a file gets its text stored as a version first.

/**
 * What a tab that stops having unsaved text (saved, reloaded, closed) does to
 * the recovery write and the slot: it cancels the timer only when the timer is
 * its own, and empties the slot only when the slot holds its text or nobody
 * knows whose text it holds. With `keepSlot` the slot is never emptied (a file
 * read into the empty first tab must not wipe a record offered at start).
 */
export function recoveryRelease(tabId, { timerTabId, slotTabId, keepSlot = false }) {
  return {
    cancelTimer: timerTabId === tabId,
    clearSlot: !keepSlot && (slotTabId === null || slotTabId === tabId),
  };
}

/**
 * The two facts above, kept for the page's one slot: which tab the timer is
 * armed for and whose text the slot holds.
 */
export function createRecoveryOwner() {
  let timerTabId = null;
  let slotTabId = null;
  // Tabs whose pending write was dropped for another tab's since the last write.
  const dropped = new Set();
  return {
    get timerTabId() {
      return timerTabId;
    },
    get slotTabId() {
      return slotTabId;
    },
    /** The timer was (re)armed for a tab; an earlier pending write is dropped. */
    armed(tabId) {
      if (timerTabId !== null && timerTabId !== tabId) dropped.add(timerTabId);
      timerTabId = tabId;
    },
    /** The timer was cancelled. */
    cancelled() {
      timerTabId = null;
    },
    /** The timer fired: answers the tab it was armed for (null when none). */
    fired() {
      const tabId = timerTabId;
      timerTabId = null;
      return tabId;
    },
    /**
     * The page writes a tab's text to the slot. Answers the ids of the tabs
     * that leave it: the one whose text it held and those whose pending
     * write was dropped, other than this tab.
     */
    written(tabId) {
      const leaving = new Set(dropped);
      if (slotTabId !== null) leaving.add(slotTabId);
      leaving.delete(tabId);
      dropped.clear();
      slotTabId = tabId;
      return [...leaving];
    },
    /** The slot was emptied. */
    emptied() {
      slotTabId = null;
    },
    /** What `recoveryRelease` answers for this tab now. */
    release(tabId, { keepSlot = false } = {}) {
      return recoveryRelease(tabId, { timerTabId, slotTabId, keepSlot });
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
