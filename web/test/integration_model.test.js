import { test } from 'node:test';
import assert from 'node:assert/strict';
import { defaultHandlerText, defaultPromptWanted, diskAccessText } from '../src/dialogs/integration_model.js';

test('the default-handler prompt asks only where the integration exists and until dismissed', () => {
  const cases = [
    [{ isWindows: true, dismissed: '' }, false],
    [{ isWindows: true, dismissed: '1' }, false],
    [{ isWindows: false, dismissed: '1' }, false],
    [{ isWindows: false, dismissed: '' }, true],
    [{ isWindows: false, dismissed: '0' }, true],
  ];
  for (const [input, want] of cases) assert.equal(defaultPromptWanted(input), want, JSON.stringify(input));
});

test('the status lines of both sections', () => {
  assert.equal(defaultHandlerText(true), '当前：Nibrel ✓');
  assert.equal(defaultHandlerText(false), '当前：不是 Nibrel');
  assert.equal(diskAccessText(true), '当前：已授权 ✓');
  assert.equal(diskAccessText(false), '当前：未授权');
});
