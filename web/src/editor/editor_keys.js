// The editor's own keys and what each one runs. Pure: the actions are handed
// in by name, so the table works without the modules behind them.

/**
 * "Mod" is Ctrl on Windows and Linux. `menu`: the native menu item whose
 * chord the key is (the menu shows it beside that item).
 */
export const EDITOR_KEYS = Object.freeze([
  { key: 'Mod-s', action: 'saveDocument', args: [], menu: 'save' },
  { key: 'Mod-Shift-s', action: 'saveDocumentAs', args: [], menu: 'save_as' },
  { key: 'Mod-o', action: 'openWithDialog', args: [], menu: 'open' },
  { key: 'Mod-b', action: 'wrapSelection', args: ['**', '**'], menu: 'bold' },
  { key: 'Mod-i', action: 'wrapSelection', args: ['*', '*'], menu: 'italic' },
  { key: 'Mod-k', action: 'insertLink', args: [], menu: 'link' },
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
