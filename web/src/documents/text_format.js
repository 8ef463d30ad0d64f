// A document file's own form: its line endings and whether it starts with a
// UTF-8 byte-order mark. The editor holds the text with "\n" line breaks and
// no mark; what is written back (the file, a version, the recovery slot)
// gets the file's form again: every line break keeps the ending it had in
// the file, and a line break the user made gets the ending most of the
// file's breaks use. Pure.
import { MapMode } from '@codemirror/state';
import { firstAtOrAfter } from '../core/sorted_model.js';

const BOM = '\uFEFF';

/** The form of a new document: "\n" line breaks, no mark. */
export const PLAIN_FORMAT = Object.freeze({ eol: '\n', bom: false });

// The endings, by the code a reader keeps for each line break. On a tie
// between counts the first of them wins.
const ENDINGS = ['\n', '\r\n', '\r'];

function dominant(counts) {
  let best = 0;
  for (let k = 1; k < ENDINGS.length; k++) if (counts[k] > counts[best]) best = k;
  return best;
}

// The line breaks of a text as it is read: where each is in the editor's
// text and which ending it had (its index in ENDINGS), in typed arrays that
// grow as needed (a file of millions of lines costs 5 bytes a line).
function breakList() {
  let at = new Uint32Array(256);
  let kind = new Uint8Array(256);
  let n = 0;
  return {
    add(pos, k) {
      if (n === at.length) {
        const moreAt = new Uint32Array(n * 2);
        moreAt.set(at);
        at = moreAt;
        const moreKind = new Uint8Array(n * 2);
        moreKind.set(kind);
        kind = moreKind;
      }
      at[n] = pos;
      kind[n++] = k;
    },
    /** The form: the dominant ending, and the breaks that had another one. */
    form(bom) {
      const counts = [0, 0, 0];
      for (let i = 0; i < n; i++) counts[kind[i]]++;
      const main = dominant(counts);
      const keptAt = [];
      const keptEnd = [];
      if (counts[main] !== n)
        for (let i = 0; i < n; i++)
          if (kind[i] !== main) {
            keptAt.push(at[i]);
            keptEnd.push(ENDINGS[kind[i]]);
          }
      return withBreaks(ENDINGS[main], bom, keptAt, keptEnd);
    },
  };
}

function withBreaks(eol, bom, at, end) {
  if (at.length === 0) return eol === '\n' && !bom ? PLAIN_FORMAT : Object.freeze({ eol, bom });
  return Object.freeze({ eol, bom, breaks: Object.freeze({ at, end }) });
}

const kindOf = (ending) => (ending === '\n' ? 0 : ending === '\r\n' ? 1 : 2);

/** The line ending most of a text's line breaks use: "\n", "\r\n" or "\r" (in that order on a tie). */
export function lineEndingOf(text) {
  if (!text.includes('\r')) return '\n';
  const counts = [0, 0, 0];
  for (const m of text.matchAll(/\r\n|\r|\n/g)) counts[kindOf(m[0])]++;
  return ENDINGS[dominant(counts)];
}

/**
 * A file's text as the editor holds it, and the form to write it back in.
 * Every line break ("\r\n", a lone "\r" or "\n") becomes "\n".
 */
export function decodeFileText(raw) {
  const bom = raw.startsWith(BOM);
  const body = bom ? raw.slice(1) : raw;
  if (!body.includes('\r')) return { text: body, format: bom ? Object.freeze({ eol: '\n', bom }) : PLAIN_FORMAT };
  const list = breakList();
  let removed = 0;
  for (const m of body.matchAll(/\r\n|\r|\n/g)) {
    const kind = kindOf(m[0]);
    list.add(m.index - removed, kind);
    if (kind === 1) removed++;
  }
  return { text: body.replace(/\r\n?/g, '\n'), format: list.form(bom) };
}

/**
 * The same as decodeFileText, for a text that comes in pieces: `push` each
 * piece as it is decoded, `finish` answers the lines (the text split at
 * every "\r\n", lone "\r" and "\n") and the form. The lines are cut from
 * the pieces themselves, so the whole text is never joined into one string.
 */
export function lineCollector() {
  const lines = [];
  let open = []; // the pieces of the line not ended yet
  let started = false;
  let bom = false;
  let pendingCr = false; // a piece ended in "\r": the next may start with "\n"
  let pos = 0; // where the line not ended yet starts in the editor's text
  const list = breakList();
  const endLine = (kind) => {
    const line = open.join('');
    lines.push(line);
    open = [];
    list.add(pos + line.length, kind);
    pos += line.length + 1;
  };
  return {
    push(piece) {
      if (!piece) return;
      if (!started) {
        started = true;
        if (piece.startsWith(BOM)) {
          bom = true;
          piece = piece.slice(1);
        }
      }
      if (pendingCr) piece = '\r' + piece;
      pendingCr = piece.endsWith('\r');
      if (pendingCr) piece = piece.slice(0, -1);
      if (!piece.includes('\r') && !piece.includes('\n')) {
        open.push(piece);
        return;
      }
      let from = 0;
      for (const m of piece.matchAll(/\r\n|\r|\n/g)) {
        open.push(piece.slice(from, m.index));
        endLine(kindOf(m[0]));
        from = m.index + m[0].length;
      }
      open.push(piece.slice(from));
    },
    finish() {
      if (pendingCr) endLine(2);
      lines.push(open.join(''));
      return { lines, format: list.form(bom) };
    },
  };
}

/**
 * The editor's text as the file holds it. `from` is where `text` starts in
 * the document when it is a piece of it (the mark goes before the piece at
 * 0 only).
 */
export function encodeFileText(text, format = PLAIN_FORMAT, from = 0) {
  const mark = format.bom && from === 0 ? BOM : '';
  const breaks = format.breaks;
  if (!breaks || breaks.at.length === 0 || !text.includes('\n')) {
    const body = format.eol === '\n' ? text : text.replace(/\n/g, format.eol);
    return mark + body;
  }
  const { at, end } = breaks;
  // The first kept break at or after `from`.
  let k = firstAtOrAfter(at, from);
  const parts = [mark];
  let last = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) {
    while (k < at.length && at[k] < from + i) k++;
    parts.push(text.slice(last, i), k < at.length && at[k] === from + i ? end[k] : format.eol);
    last = i + 1;
  }
  parts.push(text.slice(last));
  return parts.join('');
}

/**
 * The form after the editor's text changed by `changes` (a CodeMirror
 * ChangeSet): a kept line break that the change left in place moves with
 * the text; one it removed is gone (a break typed in its place gets the
 * dominant ending).
 */
export function mapFormat(format, changes) {
  const breaks = format.breaks;
  if (!breaks || changes.empty) return format;
  const at = [];
  const end = [];
  for (let k = 0; k < breaks.at.length; k++) {
    const pos = changes.mapPos(breaks.at[k], 1, MapMode.TrackAfter);
    if (pos === null) continue;
    at.push(pos);
    end.push(breaks.end[k]);
  }
  return withBreaks(format.eol, format.bom, at, end);
}
