// Page-wide values of the one page, with their setters. The active
// document's path, dirty flag and file time are read from the tab store,
// which alone holds them. Nothing here touches the DOM or the native
// channel, so it runs under `node --test` as well.
import { tabStore } from '../documents/tab_store.js';
import { dirName, resolveLocalPath } from './paths.js';

export { IS_WINDOWS, SHORTCUT_PREFIX } from './paths.js';

// ---- the active document ---------------------------------------------------

/** Path of the active document, or null while it is untitled. */
export function currentPath() {
  return tabStore.active()?.path ?? null;
}

/** The active document has changes that are not saved. */
export function activeDirty() {
  return tabStore.active()?.dirty ?? false;
}

/** Modification time of the active document's file in ms as its tab last knew it, or null. */
export function activeMtime() {
  return tabStore.active()?.stamp?.mtime ?? null;
}

/** Folder of the active document, against which relative paths resolve; null while it is untitled. */
export function docDir() {
  const path = currentPath();
  return path ? dirName(path) : null;
}

/** Folder of the active document, or null while it is untitled or has no folder part. */
export function activeDocFolder() {
  return docDir() || null;
}

/** A path written in the active document, resolved against its folder. */
export function resolveDocumentPath(ref) {
  return resolveLocalPath(ref, docDir());
}

/** Folder opened in the file panel, or null. */
export let folderRoot = null;
export function setFolderRoot(root) {
  folderRoot = root ?? null;
}

/** Set while the page itself replaces the editor's text, so that the change does not count as the user's. */
export let programmaticChange = false;
export function setProgrammaticChange(on) {
  programmaticChange = Boolean(on);
}

/** Runs fn with `programmaticChange` set and clears it afterwards, however fn ends. */
export function asProgrammaticChange(fn) {
  const before = programmaticChange;
  programmaticChange = true;
  try {
    return fn();
  } finally {
    programmaticChange = before;
  }
}

// ---- view modes and theme --------------------------------------------------

export let sourceMode = false;
export function setSourceMode(on) {
  sourceMode = Boolean(on);
}

export let focusMode = false;
export function setFocusMode(on) {
  focusMode = Boolean(on);
}

export let typewriterMode = false;
export function setTypewriterMode(on) {
  typewriterMode = Boolean(on);
}

/** The editor shows line numbers. */
export let lineNumbersShown = false;
export function setLineNumbersShown(on) {
  lineNumbersShown = Boolean(on);
}

/** The effective theme is dark. */
export let isDarkTheme = false;
export function setIsDarkTheme(on) {
  isDarkTheme = Boolean(on);
}
