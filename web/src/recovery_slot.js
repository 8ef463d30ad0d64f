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
