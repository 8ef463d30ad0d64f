// A document file's own form: its line ending and whether it starts with a
// UTF-8 byte-order mark. The editor holds the text with "\n" line breaks and
// no mark; what is written back (the file, a version, the recovery slot)
// gets the file's form again. Pure.

const BOM = '\uFEFF';

/** The form of a new document: "\n" line breaks, no mark. */
export const PLAIN_FORMAT = Object.freeze({ eol: '\n', bom: false });

/** The line ending most of a text's line breaks use: "\r\n" or "\n" ("\n" on a tie). */
export function lineEndingOf(text) {
  if (!text.includes('\r\n')) return '\n';
  let crlf = 0;
  let lf = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) {
    if (i > 0 && text.charCodeAt(i - 1) === 13) crlf++;
    else lf++;
  }
  return crlf > lf ? '\r\n' : '\n';
}

/**
 * A file's text as the editor holds it, and the form to write it back in.
 * Every line break ("\r\n", a lone "\r" or "\n") becomes "\n".
 */
export function decodeFileText(raw) {
  const bom = raw.startsWith(BOM);
  const body = bom ? raw.slice(1) : raw;
  const eol = lineEndingOf(body);
  const text = body.includes('\r') ? body.replace(/\r\n?/g, '\n') : body;
  return { text, format: eol === '\n' && !bom ? PLAIN_FORMAT : Object.freeze({ eol, bom }) };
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
  let crlf = 0;
  let lf = 0;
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
      const hasCr = piece.includes('\r');
      if (!hasCr && !piece.includes('\n')) {
        open.push(piece);
        return;
      }
      if (hasCr) {
        for (let i = piece.indexOf('\n'); i >= 0; i = piece.indexOf('\n', i + 1)) {
          if (i > 0 && piece.charCodeAt(i - 1) === 13) crlf++;
          else lf++;
        }
      }
      const parts = hasCr ? piece.split(/\r\n?|\n/) : piece.split('\n');
      if (!hasCr) lf += parts.length - 1;
      open.push(parts[0]);
      lines.push(open.join(''));
      for (let i = 1; i < parts.length - 1; i++) lines.push(parts[i]);
      open = [parts[parts.length - 1]];
    },
    finish() {
      if (pendingCr) {
        lines.push(open.join(''));
        open = [];
      }
      lines.push(open.join(''));
      const eol = crlf > lf ? '\r\n' : '\n';
      return { lines, format: eol === '\n' && !bom ? PLAIN_FORMAT : Object.freeze({ eol, bom }) };
    },
  };
}

/** The editor's text as the file holds it. */
export function encodeFileText(text, format = PLAIN_FORMAT) {
  const body = format.eol === '\r\n' ? text.replace(/\n/g, '\r\n') : text;
  return format.bom ? BOM + body : body;
}
