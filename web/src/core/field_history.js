// Undo and redo in the page's own text fields (table cells, the find and
// replace fields, dialogs, the folder search). The web view binds no key to
// them there, and its one undo list is shared by the whole page: an undo
// asked for in a field with nothing left to undo would take back the last
// change of the document instead. Here the keys undo the field itself, and
// an undo from a field never reaches another element.

// Input types that hold text the user types.
const TEXT_INPUTS = new Set(['text', 'search', 'url', 'email', 'tel', 'password', 'number']);

/** Undo or redo for a key event (Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z), or null. */
export function fieldHistoryKey({ key, ctrlKey, shiftKey, altKey, metaKey }) {
  if (!(ctrlKey || metaKey) || altKey) return null;
  const k = String(key ?? '').toLowerCase();
  if (k === 'z') return shiftKey ? 'redo' : 'undo';
  if (k === 'y' && !shiftKey) return 'redo';
  return null;
}

/** A field whose typing this module undoes: a text input or a text area that can be edited. */
export function isTextField(el) {
  if (!el || el.disabled || el.readOnly) return false;
  if (el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && TEXT_INPUTS.has(String(el.type || 'text').toLowerCase());
}

const HISTORY_INPUTS = new Set(['historyUndo', 'historyRedo']);

/** Start-up: the keys in text fields, and the guard on every undo of the page. */
export function installFieldHistory(win = window) {
  const doc = win.document;
  win.addEventListener(
    'keydown',
    (e) => {
      const command = fieldHistoryKey(e);
      if (!command || !isTextField(e.target) || e.isComposing) return;
      e.preventDefault();
      doc.execCommand(command);
    },
    true,
  );
  // While a text field has the focus, an undo or redo (from these keys or
  // the 编辑 menu) whose change belongs to another element is dropped.
  win.addEventListener(
    'beforeinput',
    (e) => {
      if (!HISTORY_INPUTS.has(e.inputType)) return;
      const focused = doc.activeElement;
      if (!isTextField(focused) || e.target === focused) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    },
    true,
  );
}
