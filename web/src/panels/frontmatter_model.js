// The frontmatter block at the top of a document: finding it, reading its
// fields and writing it back in the one form the program writes. Pure text
// work over the document's lines (split at "\n"); nothing here touches the
// DOM, the editor or the native channel.
//
// The block: line 1 is "---" (trimmed), the first later line that is "---"
// (trimmed) closes it, the lines between are its body. An entry line starts
// without white space and reads `key: value`; the lines that start with white
// space right after it are its continuation lines (an empty line ends them).

const FENCE = '---';
// `s`: a value is the whole rest of the line, even where it holds a line
// separator character that is not "\n".
const ENTRY_LINE = /^([A-Za-z0-9_-]+):\s*(.*)$/s;
const STARTS_WITH_SPACE = /^\s/;
const TAG_ITEM = /^-\s*(.+)$/s;
const BRACKETED = /^\[.*\]$/s;
const QUOTE_AT_START = /^["']/;
const QUOTE_AT_END = /["']$/;

/** The line starts with white space (JavaScript's white space: Unicode spaces, line ends, U+FEFF). */
export function startsWithSpace(line) {
  return STARTS_WITH_SPACE.test(line);
}

const isFenceLine = (line) => line.trim() === FENCE;

/** One leading and, independently, one trailing quotation mark (" or ') removed, then trimmed. */
export function stripQuotes(value) {
  return String(value).replace(QUOTE_AT_START, '').replace(QUOTE_AT_END, '').trim();
}

/** `{key, value}` of an entry line (value trimmed), or null for any other line. */
export function matchEntryLine(line) {
  if (startsWithSpace(line)) return null;
  const m = ENTRY_LINE.exec(line);
  return m ? { key: m[1], value: m[2].trim() } : null;
}

/** The block of a document's lines: {body, startLine: 1, endLine}, or null when there is no closed block. */
export function findFrontmatterBlock(lines) {
  if (!lines.length || !isFenceLine(lines[0])) return null;
  for (let i = 1; i < lines.length; i++) {
    if (isFenceLine(lines[i])) return { body: lines.slice(1, i), startLine: 1, endLine: i + 1 };
  }
  return null;
}

/** The first line of the text opens a block: the check's and the dialog's cheap test before splitting. */
function opensBlock(text) {
  const nl = text.indexOf('\n');
  return isFenceLine(nl < 0 ? text : text.slice(0, nl));
}

/** The text starts with a closed block. */
export function hasFrontmatter(text) {
  return opensBlock(text) && findFrontmatterBlock(text.split('\n')) !== null;
}

/**
 * The first entry of every key in the body: key -> {value, line}. Indented,
 * blank and comment ("#") lines are passed over; `firstLine` is the number of
 * the body's first line.
 */
export function indexFrontmatterKeys(body, firstLine = 2) {
  const keys = new Map();
  body.forEach((line, i) => {
    const trimmed = line.trim();
    if (!trimmed || trimmed.startsWith('#')) return;
    const entry = matchEntryLine(line);
    if (entry && !keys.has(entry.key)) keys.set(entry.key, { value: entry.value, line: firstLine + i });
  });
  return keys;
}

/** A Frontmatter with nothing in it. */
export function emptyFrontmatter() {
  return {
    present: false,
    type: '',
    title: '',
    description: '',
    tags: [],
    timestamp: '',
    extras: [],
    rawBlocks: [],
    charLen: 0,
  };
}

/** Tags of a one-line `tags` value: brackets dropped, split at ",", quotes stripped, empty pieces dropped. */
export function splitTagValue(value) {
  const inner = BRACKETED.test(value) ? value.slice(1, -1) : value;
  return inner
    .split(',')
    .map((piece) => stripQuotes(piece.trim()))
    .filter((t) => t !== '');
}

function readEntry(fm, key, value, continuation) {
  if (key === 'tags') {
    if (continuation.length) {
      for (const line of continuation) {
        const m = TAG_ITEM.exec(line.trim());
        const tag = m ? stripQuotes(m[1]) : '';
        if (tag) fm.tags.push(tag);
      }
    } else if (value) {
      fm.tags = splitTagValue(value);
    }
    return;
  }
  if (continuation.length) return 'raw';
  if (key === 'type' || key === 'title' || key === 'description' || key === 'timestamp') {
    fm[key] = stripQuotes(value);
  } else {
    fm.extras.push({ key, value });
  }
}

/** The fields of the text's block; `present` false and every field empty when there is none. */
export function parseFrontmatter(text) {
  const fm = emptyFrontmatter();
  if (!opensBlock(text)) return fm;
  const lines = text.split('\n');
  const block = findFrontmatterBlock(lines);
  if (!block) return fm;
  fm.present = true;
  let charLen = 0;
  for (let i = 0; i < block.endLine; i++) charLen += lines[i].length + 1;
  fm.charLen = charLen;

  const { body } = block;
  for (let i = 0; i < body.length; ) {
    const line = body[i];
    if (line.trim() === '' || startsWithSpace(line)) {
      i++;
      continue;
    }
    const entry = matchEntryLine(line);
    if (!entry) {
      fm.rawBlocks.push([line]);
      i++;
      continue;
    }
    let end = i + 1;
    while (end < body.length && body[end] !== '' && startsWithSpace(body[end])) end++;
    const continuation = body.slice(i + 1, end);
    if (readEntry(fm, entry.key, entry.value, continuation) === 'raw') fm.rawBlocks.push(body.slice(i, end));
    i = end;
  }
  return fm;
}

/**
 * A value as it is written: quoted when it starts or ends with a quotation
 * mark, so that reading it back (which strips one mark at each end) gives it
 * unchanged; otherwise as it stands.
 */
function writtenValue(value) {
  return QUOTE_AT_START.test(value) || QUOTE_AT_END.test(value) ? `"${value}"` : value;
}

// A value typed over several lines keeps its line breaks (the editor breaks
// lines at "\r" too); a line of it that would read as the closing "---" is
// written quoted so that the block stays whole.
const LINE_BREAK = /\r\n?|\n/;
const guardFence = (line) => (isFenceLine(line) ? `"${line.trim()}"` : line);
function pushLines(out, text) {
  for (const line of String(text).split(LINE_BREAK)) out.push(guardFence(line));
}

/** The block's text in the program's one form, ending in a line break. */
export function serializeFrontmatter(fm) {
  const out = [FENCE];
  const field = (key, value) => {
    if (value) pushLines(out, `${key}: ${writtenValue(value)}`);
  };
  field('type', fm.type ?? '');
  field('title', fm.title ?? '');
  field('description', fm.description ?? '');
  const tags = fm.tags ?? [];
  if (tags.length) pushLines(out, `tags: [${tags.map(writtenValue).join(', ')}]`);
  field('timestamp', fm.timestamp ?? '');
  for (const { key, value } of fm.extras ?? []) if (key) pushLines(out, `${key}: ${value ?? ''}`);
  for (const raw of fm.rawBlocks ?? []) for (const line of raw) out.push(guardFence(String(line)));
  out.push(FENCE);
  return `${out.join('\n')}\n`;
}

// ---- the dialog's form -----------------------------------------------------------

/**
 * The Frontmatter a filled-in form stands for: the four fields trimmed, the
 * tags split at "," (pieces trimmed, empty ones dropped; quotes stay), the
 * extra rows trimmed without those whose key is empty, and the raw blocks
 * kept from when the form was filled.
 */
export function frontmatterFromForm({ type = '', title = '', description = '', tags = '', timestamp = '', extras = [] }, rawBlocks = []) {
  return {
    type: type.trim(),
    title: title.trim(),
    description: description.trim(),
    tags: tags
      .split(',')
      .map((t) => t.trim())
      .filter((t) => t !== ''),
    timestamp: timestamp.trim(),
    extras: extras.map(({ key, value }) => ({ key: key.trim(), value: value.trim() })).filter((e) => e.key !== ''),
    rawBlocks,
  };
}

/**
 * The one change that puts `block` into the document: it replaces the block
 * there (through the line break after its closing line, where there is one),
 * or goes on top with an empty line between it and the former first line.
 */
export function frontmatterChange(docText, block) {
  const fm = parseFrontmatter(docText);
  if (fm.present) return { from: 0, to: Math.min(fm.charLen, docText.length), insert: block };
  return { from: 0, to: 0, insert: docText.length ? `${block}\n` : block };
}
