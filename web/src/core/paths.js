// Path helpers every page module uses. Pure: no DOM, no native channel.

const USER_AGENT = typeof navigator !== 'undefined' ? String(navigator.userAgent ?? '') : '';

// The backslash separates path parts only on Windows; on Linux it is an
// ordinary character of a file name.
export const BACKSLASH_SEPARATES = USER_AGENT.includes('Windows');

// Windows and Linux share one branch of the page: Ctrl+ in every chord text,
// the class `win` on <html>, the capturing shortcut handler.
export const IS_WINDOWS = BACKSLASH_SEPARATES || USER_AGENT.includes('Linux');

// Prefix of key chords in texts the page builds.
export const SHORTCUT_PREFIX = IS_WINDOWS ? 'Ctrl+' : '⌘';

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
 * "/", otherwise joined to the document's folder `dir` with "/". Without a
 * folder (an untitled document) a relative path stays as written.
 */
export function resolveLocalPath(ref, dir) {
  if (ref.startsWith('/') || !dir) return ref;
  return `${dir}/${ref}`;
}

/** Whether the path `real` lies inside the folder `root`, both absolute and without links or dots. */
export function isInsideFolder(real, root) {
  if (typeof real !== 'string' || typeof root !== 'string' || !root.startsWith('/')) return false;
  return real.startsWith(root.endsWith('/') ? root : `${root}/`);
}

/** The local-file scheme's address of an absolute path, each part percent-encoded. */
export function localFileUrl(path) {
  return 'nibrel-file://localhost' + path.split('/').map(encodeURIComponent).join('/');
}
