// What pandoc may read from disk while it writes an EPUB or an RTF file: the
// files a document names as pictures (Markdown images, link definitions, the
// src and poster of media tags in HTML, images in the frontmatter's texts)
// and, in the frontmatter, the cover and the style sheets. pandoc reads them
// all and puts their bytes into the output, whatever they are; the export
// lets through only files of the type the reference shows, by the bundle's
// rule, and takes every other reference out of the text it hands to pandoc.
//
// The scan is wider than pandoc's reading on purpose: it looks at the whole
// text, inline code included, but for Markdown's images in fenced code
// blocks, and takes a reference it cannot place as an image.
// A reference it finds and cannot confirm is taken out; one it confirms is
// written as the absolute path of the file that was checked, so pandoc reads
// that file and no other. Pure: no DOM, no native channel.
import { isInsideFolder, resolveLocalPath } from '../core/paths.js';
import { embedKind, refExtension } from '../live_preview/transclusion_model.js';
import { mayCarry } from './bundle_model.js';

/** The pandoc formats whose writers read the files a document names (LaTeX and reStructuredText only name them). */
export const FORMATS_THAT_READ = new Set(['epub', 'rtf']);

// Addresses pandoc fetches from elsewhere or not at all; "file:" names a local file.
const NOT_A_FILE = /^(?:https?|ftp|data|mailto|tel):/i;
const FILE_URL = /^file:(?:\/\/(?:localhost)?)?(?=\/)/i;

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', period: '.', sol: '/', bsol: '\\', colon: ':' };

/** Character references decoded as HTML and Markdown read them; an unknown name stays as written. */
export function decodeEntities(text) {
  return text.replace(/&(?:#(\d{1,7})|#[xX]([0-9a-fA-F]{1,6})|([A-Za-z]+));/g, (whole, dec, hex, name) => {
    if (name) return Object.hasOwn(ENTITIES, name) ? ENTITIES[name] : whole;
    const code = dec ? Number(dec) : parseInt(hex, 16);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
  });
}

function percentDecoded(text) {
  return text.replace(/(?:%[0-9a-fA-F]{2})+/g, (run) => {
    try {
      return decodeURIComponent(run);
    } catch {
      return run; // not UTF-8: names no file that a check could confirm
    }
  });
}

/**
 * The local path pandoc reads for a target as the text gives it (entities
 * and, for Markdown, backslash escapes already undone), or null for an
 * address that names no local file: cut at "?" or "#", percent escapes
 * decoded, a "file:" address as its path.
 */
export function pandocPath(target) {
  const t = target.trim();
  if (!t || t.startsWith('#') || NOT_A_FILE.test(t)) return null;
  const path = t.replace(FILE_URL, '');
  const cut = path.search(/[?#]/);
  return percentDecoded(cut < 0 ? path : path.slice(0, cut));
}

const unescapeMarkdown = (text) => text.replace(/\\([!-/:-@[-`{-~])/g, '$1');

/** A Markdown destination's target: angle brackets taken off, escapes and entities undone. */
const markdownTarget = (dest) => decodeEntities(unescapeMarkdown(dest.startsWith('<') ? dest.slice(1, dest.endsWith('>') ? -1 : undefined) : dest));

/** A path as a destination or attribute value pandoc reads back as that path. */
export function pandocAddress(path) {
  return encodeURI(path).replace(/[?#&'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

/** A path as a frontmatter value: single-quoted, its punctuation escaped for the Markdown pandoc reads values as. */
export function frontmatterValue(path) {
  return `'${path.replace(/[!-/:-@[-`{-~]/g, '\\$&').replace(/'/g, "''")}'`;
}

// ---------------------------------------------------------------------------
// The scan. Each reference: { kind: 'image' | 'cover' | 'style', target (as
// written, for the status), path (pandoc's reading, null when not a file),
// start, end (its span in the text), and how it is written back: `keep(path)`
// for a confirmed file, `drop` for the text that replaces it otherwise }.

// How far back the "[" of a "](" is looked for.
const BRACKET_REACH = 4000;

/** The "[" that opens the bracket closed at `close`, or -1; escaped brackets do not count; no further back than a blank line. */
function openingBracket(text, close) {
  let depth = 0;
  for (let i = close; i >= Math.max(0, close - BRACKET_REACH); i--) {
    const c = text[i];
    if (c === '\n' && /\n[ \t]*$/.test(text.slice(Math.max(0, i - 80), i))) return -1;
    let slashes = 0;
    while (i - 1 - slashes >= 0 && text[i - 1 - slashes] === '\\') slashes++;
    if (slashes % 2) continue;
    if (c === ']') depth++;
    else if (c === '[' && --depth === 0) return i;
  }
  return -1;
}

/** The destination after "](" (or a definition's ":") at `at`: { dest, start, end }, skipping white space with at most one line break. */
function destinationAt(text, at) {
  let i = at;
  let breaks = 0;
  while (i < text.length && /\s/.test(text[i]) && (text[i] !== '\n' || ++breaks < 2)) i++;
  const start = i;
  if (text[i] === '<') {
    const close = text.indexOf('>', i);
    const nl = text.indexOf('\n', i);
    const end = close >= 0 && (nl < 0 || close < nl) ? close + 1 : nl < 0 ? text.length : nl;
    return { dest: text.slice(start, end), start, end };
  }
  let depth = 0;
  for (; i < text.length; i++) {
    const c = text[i];
    if (c === '\\') {
      i++;
      continue;
    }
    if (/\s/.test(c)) break;
    if (c === '(') depth++;
    else if (c === ')' && depth-- === 0) break;
  }
  return { dest: text.slice(start, i), start, end: i };
}

/** The end of an inline image after its destination: past an optional title and the ")". */
function imageEnd(text, from) {
  const m = /^\s*(?:"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|\((?:[^()\\]|\\.)*\))?\s*\)/.exec(text.slice(from, from + 4096));
  return m ? from + m[0].length : from;
}

function markdownImages(text, refs) {
  for (const m of text.matchAll(/\]\(/g)) {
    const close = m.index;
    const open = openingBracket(text, close);
    // A bracket the scan cannot place is taken as an image's.
    if (open >= 0 && text[open - 1] !== '!') continue;
    const start = open > 0 ? open - 1 : close;
    const alt = open > 0 ? text.slice(open + 1, close) : '';
    const { dest, start: destStart, end: destEnd } = destinationAt(text, close + 2);
    const target = markdownTarget(dest);
    refs.push({
      kind: 'image',
      target,
      path: pandocPath(target),
      start,
      end: imageEnd(text, destEnd),
      write: (path) => text.slice(start, destStart) + `<${pandocAddress(path)}>` + text.slice(destEnd, imageEnd(text, destEnd)),
      drop: alt,
    });
  }
}

// A link definition ("[label]: destination") gives its target to the
// images that use its label: every "]:" whose "[" opens its line (or the
// line before, for a label that runs on), after the marks of quotes and list
// items, is taken as one.
const DEFINITION_START = /(?:^|\n)[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+[ \t>]*)*\[(?:[^[\]\\]|\\.)*$/;

function definitions(text, refs) {
  for (const m of text.matchAll(/\]:/g)) {
    const lineStart = text.lastIndexOf('\n', m.index - 1);
    const from = lineStart > 0 ? text.lastIndexOf('\n', lineStart - 1) + 1 : 0;
    if (!DEFINITION_START.test(text.slice(from, m.index))) continue;
    const { dest, start, end } = destinationAt(text, m.index + 2);
    if (!dest) continue;
    const target = markdownTarget(dest);
    refs.push({ kind: 'image', target, path: pandocPath(target), start, end, write: (path) => `<${pandocAddress(path)}>`, drop: '#' });
  }
}

// The tags whose src (and poster) pandoc's EPUB writer fetches, and a few
// more; any letter case; quoted values may hold ">".
const MEDIA_TAG = /<(?:img|image|video|audio|source|track|embed)(?=[\s/>])(?:[^>"']|"[^"]*"|'[^']*')*>?/gi;
const MEDIA_ATTRIBUTE = /(src|poster)(\s*=\s*)("[^"]*"?|'[^']*'?|[^\s"'=<>`]+)/gi;

function htmlMedia(text, refs) {
  for (const tag of text.matchAll(MEDIA_TAG)) {
    for (const a of tag[0].matchAll(MEDIA_ATTRIBUTE)) {
      const [whole, name, equals, value] = a;
      const quoted = /^["']/.test(value);
      const target = decodeEntities(quoted ? value.slice(1, value.endsWith(value[0]) && value.length > 1 ? -1 : undefined) : value);
      const start = tag.index + a.index;
      refs.push({
        kind: 'image',
        target,
        path: pandocPath(target),
        start,
        end: start + whole.length,
        write: (path) => `${name}${equals}"${pandocAddress(path)}"`,
        drop: '',
      });
    }
  }
}

/** The lines of the frontmatter pandoc reads as metadata: "---" on the first line to the next "---" or "..."; null without one. */
function metadataBlock(lines) {
  if (!lines.length || lines[0].trimEnd() !== '---') return null;
  for (let i = 1; i < lines.length; i++) if (/^(?:---|\.\.\.)\s*$/.test(lines[i])) return { first: 1, end: i };
  return null;
}

const METADATA_KEY = /^\s*(?:[?-]\s*)?(["']?)(epub-cover-image|cover-image|css|stylesheet)\1\s*:(?=\s|$)(.*)$/;
// A value as pandoc takes it: YAML's quotes off, then read as Markdown.
const unquoted = (value) => {
  let v = value.trim();
  if (v.length > 1 && v[0] === "'" && v.endsWith("'")) v = v.slice(1, -1).replace(/''/g, "'");
  else if (v.length > 1 && v[0] === '"' && v.endsWith('"')) v = v.slice(1, -1).replace(/\\(.)/g, '$1');
  return decodeEntities(unescapeMarkdown(v));
};

/** The values of one entry: a scalar, a flow list, or "- item" lines; a form it does not know is one value as written. */
function entryValues(rest, following) {
  const v = rest.trim();
  if (v) return /^\[.*\]$/.test(v) ? v.slice(1, -1).split(/(?<!\\),/).map(unquoted).filter(Boolean) : [unquoted(v)];
  return following.map((line) => /^\s*-\s+(.*)$/.exec(line)?.[1] ?? line).map(unquoted).filter(Boolean);
}

/**
 * The cover and the style sheets of the frontmatter, each entry one
 * reference per value; a line that names one of their keys is one entry
 * with the lines indented under it. The entry is written again with the
 * values confirmed, or taken out with them all.
 */
function metadataFiles(text, refs) {
  const lines = text.split('\n');
  const block = metadataBlock(lines);
  if (!block) return;
  const offsets = [];
  for (let i = 0, at = 0; i < lines.length; at += lines[i].length + 1, i++) offsets.push(at);
  for (let i = block.first; i < block.end; i++) {
    const m = METADATA_KEY.exec(lines[i]);
    if (!m) continue;
    let last = i;
    const indent = /^\s*/.exec(lines[i])[0].length;
    while (last + 1 < block.end && /^\s*$|^\s/.test(lines[last + 1]) && (/^\s*$/.test(lines[last + 1]) || /^\s*/.exec(lines[last + 1])[0].length > indent || /^\s*-/.test(lines[last + 1]))) last++;
    const key = m[2];
    const kind = key === 'css' || key === 'stylesheet' ? 'style' : 'cover';
    const values = entryValues(m[3], lines.slice(i + 1, last + 1));
    // An entry without a value the scan can read is taken out whole.
    const entry = { key, kind, values: values.length ? values : [''], kept: new Map() };
    const start = offsets[i];
    const end = last + 1 < lines.length ? offsets[last + 1] : text.length;
    entry.values.forEach((value, k) => {
      refs.push({
        kind,
        target: value,
        // pandoc opens these as plain paths, without the reading of an address.
        path: value,
        start,
        end,
        entry,
        index: k,
      });
    });
  }
}

/**
 * The spans of the fenced code blocks: a line of three or more backticks
 * (without a backtick after them) or tildes, indented by at most three
 * spaces, to the next line that begins with as many of the same mark or more,
 * however indented, or to the end of the text. A block ends there at the
 * latest where pandoc ends it: what the scan takes for code, pandoc does.
 */
export function fencedCode(text) {
  const spans = [];
  let open = null;
  let at = 0;
  const lines = text.split('\n');
  // The frontmatter is read apart: a fence in one of its texts ends there.
  const block = metadataBlock(lines);
  for (const [i, line] of lines.entries()) {
    if (block && i <= block.end) {
      at += line.length + 1;
      continue;
    }
    if (open === null) {
      const m = /^ {0,3}(`{3,}(?=[^`]*$)|~{3,})/.exec(line);
      if (m) open = { start: at, mark: m[1] };
    } else {
      const m = /^\s*(`{3,}|~{3,})/.exec(line);
      if (m && m[1][0] === open.mark[0] && m[1].length >= open.mark.length) {
        spans.push([open.start, at + line.length]);
        open = null;
      }
    }
    at += line.length + 1;
  }
  if (open) spans.push([open.start, text.length]);
  return spans;
}

/**
 * Every reference of the text pandoc may read a file for, in text order;
 * Markdown's own inside fenced code are left out (HTML's are not: an HTML
 * block that holds fence lines is raw HTML to pandoc, and its media tags are
 * read).
 */
export function pandocReferences(text) {
  const markdown = [];
  markdownImages(text, markdown);
  definitions(text, markdown);
  const code = fencedCode(text);
  const inCode = (ref) => code.some(([from, to]) => ref.start >= from && ref.start < to);
  const refs = markdown.filter((ref) => !inCode(ref));
  metadataFiles(text, refs);
  htmlMedia(text, refs);
  return refs.sort((a, b) => a.start - b.start || a.end - b.end);
}

const isPicture = (path) => embedKind(path).kind === 'image';

/**
 * Whether pandoc may read an existing file for a reference: named and really
 * (`real`, every link followed) a file of the type the reference shows —
 * what an image shows (as for a bundle), a picture for the cover, a style
 * sheet for a style — and, for a document inside a bundle, inside it.
 */
export function mayRead(kind, abs, real, bundleRoot) {
  if (kind === 'image') return mayCarry({ kind, abs }, real, bundleRoot);
  const shows = kind === 'cover' ? isPicture : (path) => refExtension(path) === 'css';
  return shows(abs) && shows(real) && (bundleRoot === null || isInsideFolder(real, bundleRoot));
}

/** The path a reference's file is looked for at: beside the document, or as written for an untitled one. */
export const referencePath = (ref, folder) => resolveLocalPath(ref.path, folder);

/**
 * The text with every reference written again: `confirmed(ref)` answers the
 * real path of a file pandoc may read for it, false for a file it may not
 * read, null where there is no file. A confirmed reference names that path;
 * any other local one is taken out (an image leaves its alt text, a
 * definition "#", an attribute nothing, a frontmatter value its place in the
 * list). Answers the text and the targets of files taken out.
 */
export function rewriteReferences(text, refs, confirmed) {
  const refused = [];
  const edits = [];
  const entries = new Set();
  for (const ref of refs) {
    if (ref.path === null) continue;
    const found = ref.path ? confirmed(ref) : null;
    if (found === false && !refused.includes(ref.target)) refused.push(ref.target);
    const real = typeof found === 'string' ? found : null;
    if (ref.entry) {
      if (real !== null) ref.entry.kept.set(ref.index, real);
      entries.add(ref.entry);
      if (ref.index === 0) edits.push({ start: ref.start, end: ref.end, entry: ref.entry });
      continue;
    }
    edits.push({ start: ref.start, end: ref.end, text: real === null ? ref.drop : ref.write(real) });
  }
  // Spans that overlap: the first is written; the next scan of the text sees the rest.
  let out = '';
  let at = 0;
  for (const edit of edits.sort((a, b) => a.start - b.start)) {
    if (edit.start < at) continue;
    out += text.slice(at, edit.start) + (edit.entry ? entryText(edit.entry, text.slice(edit.start, edit.end)) : edit.text);
    at = edit.end;
  }
  return { text: out + text.slice(at), refused };
}

function entryText({ key, kind, kept }, original) {
  const paths = [...kept.values()];
  if (!paths.length) return '';
  const newline = original.endsWith('\n') ? '\n' : '';
  const values = kind === 'cover' ? frontmatterValue(paths[0]) : `[${paths.map(frontmatterValue).join(', ')}]`;
  return `${key}: ${values}${newline}`;
}

/** The status of a finished pandoc export, naming the references it left out. */
export function pandocDoneStatus(label, refused) {
  return refused.length ? `已导出 ${label}（未嵌入 ${refused.length} 个引用：${refused.join('、')}）✓` : `已导出 ${label} ✓`;
}
