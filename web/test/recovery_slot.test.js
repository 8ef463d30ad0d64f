import { test } from 'node:test';
import assert from 'node:assert/strict';
import { recoveryRelease } from '../src/documents/recovery_slot.js';

test('a tab that is saved or closed empties the recovery slot only when the slot may hold its text', () => {
  // [slot written by, keepSlot, -> empty the slot]
  const cases = [
    [1, false, true], // its own record
    [null, false, true], // nothing known: emptying is safe
    [2, false, false], // tab 2 is dirty: its record stays
    [1, true, false], // a file read into the empty first tab keeps an offered record
    [null, true, false],
  ];
  for (const [slotTabId, keepSlot, clearSlot] of cases)
    assert.equal(recoveryRelease(1, { slotTabId, keepSlot }), clearSlot, JSON.stringify({ slotTabId, keepSlot }));
});
