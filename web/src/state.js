// Page-wide values of the one page, with their setters, and the path helpers
// every page module uses. Nothing here touches the DOM or the native channel,
// so it runs under `node --test` as well.

const USER_AGENT = typeof navigator !== 'undefined' ? String(navigator.userAgent ?? '') : '';

// The backslash separates path parts only on Windows; on Linux it is an
// ordinary character of a file name.
export const BACKSLASH_SEPARATES = USER_AGENT.includes('Windows');

// Windows and Linux share one branch of the page: Ctrl+ in every chord text,
// the class `win` on <html>, the capturing shortcut handler.
export const IS_WINDOWS = BACKSLASH_SEPARATES || USER_AGENT.includes('Linux');

// Prefix of key chords in texts the page builds.
export const SHORTCUT_PREFIX = IS_WINDOWS ? 'Ctrl+' : '⌘';

// ---- the active document's working values --------------------------------

/** Path of the active document, or null while it is untitled. */
export let currentPath = null;
export function setCurrentPath(path) {
  currentPath = path ?? null;
}

/** The active document has changes that are not saved. */
export let activeDirty = false;
export function setActiveDirty(dirty) {
  activeDirty = Boolean(dirty);
}

/** Modification time of the active document's file in ms, or null. */
export let activeMtime = null;
export function setActiveMtime(mtime) {
  activeMtime = mtime ?? null;
}

// Folder of the active document, against which relative paths resolve;
// null while the document is untitled.
let documentFolder = null;
export function docDir() {
  return documentFolder;
}
export function setDocDir(dir) {
  documentFolder = dir ?? null;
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

/** The effective theme is dark. */
export let isDarkTheme = false;
export function setIsDarkTheme(on) {
  isDarkTheme = Boolean(on);
}

// ---- paths -------------------------------------------------------------------

/** Index of the last separator of a path, or -1. */
export function lastSeparator(path, backslash = BACKSLASH_SEPARATES) {
  const slash = path.lastIndexOf('/');
  return backslash ? Math.max(slash, path.lastIndexOf('\\')) : slash;
}

/** The text before the last separator; the empty text when there is none. */
export function dirName(path, backslash = BACKSLASH_SEPARATES) {
  const i = lastSeparator(path, backslash);
  return i < 0 ? '' : path.slice(0, i);
}

/** The text after the last separator; the whole path when there is none. */
export function fileName(path, backslash = BACKSLASH_SEPARATES) {
  return path.slice(lastSeparator(path, backslash) + 1);
}

/**
 * A local path written in a document: used as it stands when it begins with
 * "/", otherwise joined to the document's folder with "/". Without a folder
 * (an untitled document) a relative path stays as written.
 */
export function resolveLocalPath(ref, dir = documentFolder) {
  if (ref.startsWith('/') || !dir) return ref;
  return `${dir}/${ref}`;
}
