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

/** The face and size (half-points) of the export's code; the import knows its code paragraphs by them. */
export const DOCX_CODE_FONT = 'Consolas';
export const DOCX_CODE_SIZE = 18;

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
  // A character turndown escaped already ("\\===" at a line's start) keeps its one backslash.
  return text.replace(/\\[\s\S]|[~$]|={2,}/g, (m) => (m[0] === '\\' ? m : m[0] === '=' ? '\\='.repeat(m.length) : `\\${m}`));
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

/**
 * A code block's lines as a fenced block, exactly: no escapes, a fence longer
 * than any run of backticks inside, and a line of one blank (how the export
 * writes an empty line) empty again.
 */
export function fencedCode(code) {
  const text = code.replace(/\r\n?/g, '\n').replace(/\n$/, '');
  const lines = text.split('\n').map((line) => (line === ' ' ? '' : line));
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((run) => run.length));
  const fence = '`'.repeat(Math.max(3, longest + 1));
  return `\n\n${fence}\n${lines.join('\n')}\n${fence}\n\n`;
}

/** A footnote's definition: "[^label]: " and its Markdown, later lines indented four blanks. */
export function footnoteDefinition(label, markdown) {
  const [first, ...rest] = markdown.trim().split('\n');
  return [`[^${label}]: ${first}`, ...rest.map((line) => (line.trim() === '' ? '' : `    ${line}`))].join('\n');
}

/** Superscript "^x^" and subscript "~x~" as this program writes them; text they cannot hold stays as it is. */
export function scriptMarkdown(kind, content) {
  if (kind === 'sup') return /^[^\s^[\]]+$/.test(content) ? `^${content}^` : content;
  return /^[^~\s](?:[^~\n]*[^~\s])?$/.test(content) ? `~${content}~` : content;
}
