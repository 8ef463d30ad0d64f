// The Markdown rules of the Word import that act on turndown's output and on
// table cells: tables, struck-through runs and the escaping of text that
// would read as this program's markup. Pure.

/** Image content type -> file extension of an imported picture; other types get "png". */
export const DOCX_IMAGE_EXT = Object.freeze({
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/bmp': 'bmp',
  'image/tiff': 'tiff',
  'image/x-emf': 'emf',
  'image/x-wmf': 'wmf',
  'image/svg+xml': 'svg',
});

/** A struck-through run: "~~text~~", blanks kept outside; a blank run gives its bare content. */
export function strikeMarkdown(content) {
  const [, lead, inner, trail] = /^(\s*)([\s\S]*?)(\s*)$/.exec(content);
  return inner === '' ? content : `${lead}~~${inner}~~${trail}`;
}

/**
 * Text of a Word document escaped beyond turndown's own rules, so that what
 * this program reads as subscript ("~x~"), math ("$x$") and highlight
 * ("==x==") stays text.
 */
export function escapeExtras(text) {
  return text.replace(/[~$]/g, '\\$&').replace(/={2,}/g, (m) => '\\='.repeat(m.length));
}

/** A cell's Markdown on one line: breaks become spaces, "|" escaped, blanks folded; empty gives " ". */
export function tableCellText(markdown) {
  const text = markdown
    .replace(/\s*\n\s*/g, ' ')
    .replace(/\|/g, '\\|')
    .replace(/\s+/g, ' ')
    .trim();
  return text === '' ? ' ' : text;
}

/**
 * A Markdown table of rows of cell texts: the first row is the header; the
 * header and separator have as many cells as the widest row, so no cell of
 * a longer row falls outside the table. No rows (or an empty first row) give "".
 */
export function cellRowsToMarkdown(rows) {
  const kept = rows.filter((r) => r.length > 0);
  if (!rows.length || !rows[0].length) return '';
  const width = Math.max(...kept.map((r) => r.length));
  const header = [...rows[0], ...Array(width - rows[0].length).fill(' ')];
  const line = (cells) => `| ${cells.join(' | ')} |`;
  const lines = [line(header), line(header.map(() => '---')), ...kept.slice(1).map(line)];
  return `\n\n${lines.join('\n')}\n\n`;
}

/** The whole converted text: runs of three or more line breaks become two, trimmed, one final "\n". */
export function tidyMarkdown(markdown) {
  return `${markdown.replace(/\n{3,}/g, '\n\n').trim()}\n`;
}
