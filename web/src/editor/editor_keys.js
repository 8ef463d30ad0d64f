// The editor's own keys and what each one runs. Pure: the actions are handed
// in by name, so the table works without the modules behind them.

/** "Mod" is Ctrl on Windows and Linux. */
export const EDITOR_KEYS = Object.freeze([
  { key: 'Mod-s', action: 'saveDocument', args: [] },
  { key: 'Mod-Shift-s', action: 'saveDocumentAs', args: [] },
  { key: 'Mod-o', action: 'openWithDialog', args: [] },
  { key: 'Mod-b', action: 'wrapSelection', args: ['**', '**'] },
  { key: 'Mod-i', action: 'wrapSelection', args: ['*', '*'] },
  { key: 'Mod-k', action: 'insertLink', args: [] },
]);

// Actions report their own failures in the status line; whatever still
// escapes them is logged, so a key never leaves an unhandled rejection.
function runDetached(name, fn) {
  const logFailure = (e) => console.error(`${name} failed`, e);
  try {
    const result = fn();
    if (result && typeof result.then === 'function') result.then(undefined, logFailure);
  } catch (e) {
    logFailure(e);
  }
}

/**
 * Key bindings for the editor's keymap. `actions` maps each action name of
 * EDITOR_KEYS to its function. Every key reports itself handled, so the web
 * view's own action for it never runs; the action is not awaited.
 */
export function editorKeyBindings(actions) {
  return EDITOR_KEYS.map(({ key, action, args }) => ({
    key,
    run: () => {
      runDetached(action, () => actions[action](...args));
      return true;
    },
  }));
}
