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

/** The editor's text as the file holds it. */
export function encodeFileText(text, format = PLAIN_FORMAT) {
  const body = format.eol === '\r\n' ? text.replace(/\n/g, '\r\n') : text;
  return format.bom ? BOM + body : body;
}
