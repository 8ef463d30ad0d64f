import { test } from 'node:test';
import assert from 'node:assert/strict';
import { recoveryRelease } from '../src/documents/recovery_slot.js';

test('a tab that is saved or closed empties the recovery slot only when the slot may hold its text', () => {
  // [timer armed for, slot written by, keepSlot, -> cancel the timer, empty the slot]
  const cases = [
    [1, 1, false, true, true], // its own timer and its own record
    [null, null, false, false, true], // nothing known: emptying is safe
    [2, 2, false, false, false], // tab 2 is dirty: its timer and its record stay
    [2, 1, false, false, true], // its old record goes, tab 2's coming write stays
    [1, 2, false, true, false], // its own write is dropped, tab 2's record stays
    [1, null, true, true, false], // a file read into the empty first tab keeps an offered record
    [null, null, true, false, false],
  ];
  for (const [timerTabId, slotTabId, keepSlot, cancelTimer, clearSlot] of cases)
    assert.deepEqual(
      recoveryRelease(1, { timerTabId, slotTabId, keepSlot }),
      { cancelTimer, clearSlot },
      JSON.stringify({ timerTabId, slotTabId, keepSlot }),
    );
});
