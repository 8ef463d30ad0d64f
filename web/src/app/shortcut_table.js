// The Ctrl chords that the page handles itself before the editor sees them,
// and what each one does. Pure: works on a plain description of a key event.

/** Ctrl+Shift+<key> (the key's value in lower case) -> menu id. */
export const SHIFT_CHORDS = Object.freeze({
  r: 'toggle_reading',
  w: 'close_window',
  o: 'open_folder',
});

/** Ctrl+<key> -> menu id. */
export const CTRL_CHORDS = Object.freeze({
  n: 'new',
  w: 'close_tab',
  '\\': 'toggle_sidebar',
  '/': 'toggle_source',
  q: 'quit',
  p: 'export_pdf',
  1: 'h1',
  2: 'h2',
  3: 'h3',
});

/**
 * What the shortcut handler does with a key event: `prevent` cancels the
 * default action, `stop` also keeps the event from every later listener, and
 * `id` is the menu command to run (or null).
 */
export function shortcutAction({ key, ctrlKey, shiftKey, altKey, metaKey }) {
  const none = { id: null, prevent: false, stop: false };
  // F5 would reload the page; the event still travels on.
  if (key === 'F5') return { id: null, prevent: true, stop: false };
  if (!ctrlKey || altKey || metaKey) return none;
  const k = String(key ?? '').toLowerCase();
  const table = shiftKey ? SHIFT_CHORDS : CTRL_CHORDS;
  if (Object.hasOwn(table, k)) return { id: table[k], prevent: true, stop: true };
  // Ctrl+R would reload the page.
  if (!shiftKey && k === 'r') return { id: null, prevent: true, stop: false };
  return none;
}
