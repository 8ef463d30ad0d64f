// Pasted and dropped media: what kind a dropped path is, the names their
// copies get in `assets/`, the markup that refers to them, and what an
// upload command answered. Pure: no DOM, no native channel.

/** Extension of a pasted image by its MIME type; any other type is stored as "png". */
export const IMAGE_EXT_BY_MIME = Object.freeze({
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/bmp': 'bmp',
  'image/svg+xml': 'svg',
});

export function imageExtFor(mime) {
  return Object.hasOwn(IMAGE_EXT_BY_MIME, mime) ? IMAGE_EXT_BY_MIME[mime] : 'png';
}

const DROP_KINDS = Object.freeze([
  ['document', ['.md', '.markdown', '.mdown', '.txt', '.textbundle', '.textpack']],
  ['word', ['.docx']],
  ['image', ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.bmp', '.svg']],
  ['video', ['.mp4', '.webm', '.mov', '.m4v']],
]);

/** 'document' | 'word' | 'image' | 'video' | null, by the end of the path in any letter case. */
export function dropKind(path) {
  if (typeof path !== 'string') return null;
  const lower = path.toLowerCase();
  for (const [kind, ends] of DROP_KINDS) if (ends.some((end) => lower.endsWith(end))) return kind;
  return null;
}

/** The dropped paths sorted into documents, Word files and media (images and videos), each in drop order. */
export function sortDrop(paths) {
  const out = { documents: [], words: [], media: [], any: 0 };
  for (const path of Array.isArray(paths) ? paths : []) {
    if (typeof path !== 'string' || path === '') continue;
    out.any++;
    const kind = dropKind(path);
    if (kind === 'document') out.documents.push(path);
    else if (kind === 'word') out.words.push(path);
    else if (kind === 'image' || kind === 'video') out.media.push(path);
  }
  return out;
}

// Characters that would break the markup a name goes into: the quote and the
// angle brackets end the attribute or tag of a <video>, the bar splits a
// table cell, control characters (a line break above all) split the line.
const UNSAFE_IN_MARKUP = /[\u0000-\u001f\u007f-\u009f"<>|]/g;

/** The name a copy gets, in a form that cannot break the document's markup. */
export function safeAssetName(name) {
  const safe = String(name).replace(UNSAFE_IN_MARKUP, '_');
  return safe === '' ? 'asset' : safe;
}

/** Stem and extension of a name: split at its last dot unless that dot begins the name. */
export function splitExtension(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
}

/** The k-th name of the series name, name-2.ext, name-3.ext, … (k counts from 1). */
export function numberedName(name, k) {
  if (k <= 1) return name;
  const [stem, ext] = splitExtension(name);
  return `${stem}-${k}${ext}`;
}

/**
 * The first name of the series that `isTaken` does not refuse. `isTaken` may
 * be asynchronous (the native existence check); it is asked in order.
 */
export async function nextFreeName(name, isTaken) {
  for (let k = 1; ; k++) {
    const candidate = numberedName(name, k);
    if (!(await isTaken(candidate))) return candidate;
  }
}

const WEB_ADDRESS = /https?:\/\/\S+/g;

/** The address an upload command answered: its last http(s) address, else the whole answer trimmed. */
export function uploadAddress(answer) {
  const text = String(answer ?? '');
  const found = text.match(WEB_ADDRESS);
  return found ? found[found.length - 1] : text.trim();
}

/** What a dropped medium puts into the document, its line break included. */
export function droppedMediumMarkup(name) {
  return dropKind(name) === 'video' ? `<video controls src="assets/${name}"></video>\n` : `![](assets/${name})\n`;
}

const BASE64_SLICE = 32768;

/** Standard Base64 with padding; the bytes go into the string in slices, which keeps large images within call limits. */
export function bytesToBase64(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let binary = '';
  for (let i = 0; i < data.length; i += BASE64_SLICE)
    binary += String.fromCharCode.apply(null, data.subarray(i, i + BASE64_SLICE));
  return btoa(binary);
}

/** Standard Base64 of a text's UTF-8 bytes. */
export function textToBase64(text) {
  return bytesToBase64(new TextEncoder().encode(text));
}
