// Who may empty the one crash-recovery slot. Pure.
//
// The page keeps two facts: the tab the pending recovery timer was armed for
// (`timerTabId`, null when no timer runs) and the tab whose text the page last
// wrote to the slot (`slotTabId`, null while unknown: a record left by an
// earlier run, or an empty slot after a clear).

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
  return {
    get timerTabId() {
      return timerTabId;
    },
    get slotTabId() {
      return slotTabId;
    },
    /** The timer was (re)armed for a tab; an earlier pending write is dropped. */
    armed(tabId) {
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
    /** The page wrote a tab's text to the slot. */
    written(tabId) {
      slotTabId = tabId;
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
