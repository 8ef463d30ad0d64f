// Which tab becomes active when the active one closes. Pure.

/**
 * After the tab at `closedIndex` was removed, `remaining` tabs are left: the
 * one now at the closed tab's index (its right-hand neighbour) takes over, or
 * the last one when the closed tab was the last. -1 when none is left.
 */
export function indexAfterClose(remaining, closedIndex) {
  if (remaining <= 0) return -1;
  return Math.min(closedIndex, remaining - 1);
}
