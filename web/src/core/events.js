// The few signals that cross from one feature to others. A feature reacts
// to them (`on`) instead of being called by name; the one that caused the
// change says so (`emit`). Pure: no DOM, no native channel.

/** A tab became the one the editor shows: { id }. */
export const TAB_ACTIVATED = 'tab-activated';
/** The active tab's dirty flag or the path it is saved under changed: { id }. */
export const DIRTY_CHANGED = 'dirty-changed';
/** The page replaced the active document's whole text (a reload from disk): { id }. */
export const DOCUMENT_REPLACED = 'document-replaced';
/**
 * A tab's text is on disk under `path`, with the file's new stamp recorded:
 * { id, path, clean } (clean: the text did not change while it was written).
 */
export const DOCUMENT_SAVED = 'document-saved';

const listeners = new Map(
  [TAB_ACTIVATED, DIRTY_CHANGED, DOCUMENT_REPLACED, DOCUMENT_SAVED].map((name) => [name, new Set()]),
);

function listenersOf(name) {
  const set = listeners.get(name);
  if (!set) throw new Error(`unknown page event "${name}"`);
  return set;
}

/** Calls fn(detail) on every `emit(name)`; returns a function that removes it. */
export function on(name, fn) {
  const set = listenersOf(name);
  const entry = (detail) => fn(detail);
  set.add(entry);
  return () => set.delete(entry);
}

/** Calls every listener of `name` in the order they came; one that fails is logged and the rest still run. */
export function emit(name, detail = {}) {
  for (const fn of [...listenersOf(name)]) {
    try {
      fn(detail);
    } catch (e) {
      console.error(`listener of ${name} failed`, e);
    }
  }
}
