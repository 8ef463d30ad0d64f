// The one way to the page's local storage. A read that fails gives the
// default and a write that fails is dropped, so a storage that cannot be
// used (full, forbidden, broken) never stops the page.
import { storedOr } from './settings_model.js';

/** A guarded store over `getStorage()` (called on each use, since reaching the storage may throw itself). */
export function createSettingsStore(getStorage) {
  return {
    /** The stored text, or `fallback` when it is missing, empty or cannot be read. */
    read(key, fallback = '') {
      try {
        return storedOr(getStorage()?.getItem(key), fallback);
      } catch {
        return fallback;
      }
    },
    /** Stores the text; a failing write is dropped. */
    write(key, value) {
      try {
        getStorage()?.setItem(key, String(value));
      } catch {
        // not remembered this time; the page goes on with the value
      }
    },
  };
}

export const settingsStore = createSettingsStore(() => globalThis.localStorage);
