// Embedded files ("![[file]]" alone on a top-level line), worked out without
// a view: which lines embed what, what kind of content a file is shown as,
// and a CSV text as an HTML table.
import { escapeHtml } from '../core/html_text.js';
import { fenceAfter } from '../editor/headings_model.js';
import { scanPerTree } from './preview_model.js';

/** File extension -> the language label shown in the frame's head ('' = none). */
export const TRANSCLUDE_CODE_LANGUAGES = Object.freeze({
  js: 'javascript',
  ts: 'typescript',
  jsx: 'jsx',
  tsx: 'tsx',
  py: 'python',
  rb: 'ruby',
  go: 'go',
  rs: 'rust',
  java: 'java',
  c: 'c',
  h: 'c',
  cpp: 'cpp',
  cc: 'cpp',
  cs: 'csharp',
  php: 'php',
  swift: 'swift',
  kt: 'kotlin',
  sh: 'bash',
  bash: 'bash',
  zsh: 'bash',
  json: 'json',
  yaml: 'yaml',
  yml: 'yaml',
  toml: 'toml',
  xml: 'xml',
  html: 'html',
  css: 'css',
  scss: 'scss',
  sql: 'sql',
  md: 'markdown',
  txt: '',
  log: '',
});

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg', 'avif']);
const MARKDOWN_EXTENSIONS = new Set(['md', 'markdown', 'mdown']);

const EMBED_LINE = /^!\[\[([^\]\n]+)\]\]$/;

/** The ref of a block whose whole text (white space aside) is "![[ref]]", else null. */
export function embedRef(blockText) {
  const m = EMBED_LINE.exec(blockText.trim());
  if (!m) return null;
  const ref = m[1].trim();
  return ref || null;
}

/** The letters and digits after the ref's last ".", in lower case ('' when there are none). */
export function refExtension(ref) {
  const m = /\.([A-Za-z0-9]+)$/.exec(ref);
  return m ? m[1].toLowerCase() : '';
}

/** Whether an embed shows the file by its type: an image, Markdown, CSV or code of a known extension. */
export function isEmbedType(ref) {
  const ext = refExtension(ref);
  return IMAGE_EXTENSIONS.has(ext) || MARKDOWN_EXTENSIONS.has(ext) || ext === 'csv' || Object.hasOwn(TRANSCLUDE_CODE_LANGUAGES, ext);
}

/** How a file is shown: 'image', 'markdown', 'csv' or 'code' (with its label, '' for none). */
export function embedKind(ref) {
  const ext = refExtension(ref);
  if (IMAGE_EXTENSIONS.has(ext)) return { kind: 'image' };
  if (MARKDOWN_EXTENSIONS.has(ext)) return { kind: 'markdown' };
  if (ext === 'csv') return { kind: 'csv' };
  return { kind: 'code', label: Object.hasOwn(TRANSCLUDE_CODE_LANGUAGES, ext) ? TRANSCLUDE_CODE_LANGUAGES[ext] : '' };
}

/**
 * A CSV text as an HTML table: one row per line, the first row's cells as
 * headers, each cell trimmed and shown as plain text. Quotes mean nothing
 * (every comma splits) and rows keep their own number of cells.
 */
export function csvToTable(text) {
  const rows = String(text)
    .trim()
    .split(/\r?\n/)
    .map((line, i) => {
      const tag = i === 0 ? 'th' : 'td';
      return `<tr>${line
        .split(',')
        .map((cell) => `<${tag}>${escapeHtml(cell.trim())}</${tag}>`)
        .join('')}</tr>`;
    });
  return `<table>${rows.join('')}</table>`;
}

/**
 * The embedding lines of a state: the top-level blocks of `tree` that are an
 * embedding, each as the line it starts on.
 */
export function findEmbeds(state, tree) {
  return embedLines(state.doc, tree);
}

const EMBED_HEAD = 16; // characters read to tell whether a block may be an embedding

const embedLines = scanPerTree((doc, { name, from, to }) => {
  if (name === 'FencedCode' || to - from > 4096) return null;
  // Only a block starting with "![[" (after white space) can be one.
  const head = doc.sliceString(from, Math.min(to, from + EMBED_HEAD)).trimStart();
  if (head && !head.startsWith('![[') && !'![['.startsWith(head)) return null;
  const ref = embedRef(doc.sliceString(from, to));
  if (!ref) return null;
  const line = doc.lineAt(from);
  return { from: line.from, to: line.to, ref };
});

// ---- a long embedded note in pieces ----------------------------------------

/** About how many characters of Markdown one piece of an embedded note holds. */
export const PIECE_SIZE = 3000;

const RAW_HTML_OPEN = /^ {0,3}<(pre|script|style|textarea)(?=[\s>]|$)/i;
const COMMENT_OPEN = /^ {0,3}<!--/;
// A line that may carry on the block before a blank line: indented, or a list item.
const CARRIES_ON = /^(?:\s|[-*+](?:\s|$)|\d{1,9}[.)](?:\s|$))/;
// A link label's definition on one line: the label, a destination and maybe a title.
const DEFINITION = /^ {0,3}\[(?:[^\]\\]|\\.)+\]:[ \t]*(?:<[^>\n]*>|[^\s<]\S*)(?:[ \t]+(?:"[^"\n]*"|'[^'\n]*'|\([^)\n]*\)))?[ \t]*$/;

// The end of an HTML block that `line` opens and that may hold blank lines
// (a comment, raw text), when the line does not close it too; else null.
function htmlBlockEnd(line) {
  if (COMMENT_OPEN.test(line)) return line.includes('-->', line.indexOf('<!--') + 4) ? null : /-->/;
  const raw = RAW_HTML_OPEN.exec(line);
  if (!raw) return null;
  const end = new RegExp(`</${raw[1]}>`, 'i');
  return end.test(line) ? null : end;
}

/**
 * A Markdown text in pieces of about `size` characters each, cut only at a
 * top-level block boundary: after a blank line, before a line at the left
 * margin that is no list item, outside fenced code, HTML comments and raw
 * HTML blocks (which may hold blank lines). `pieces.join('\n')` is the text.
 * `definitions` are the lines that define a link label, in order, for the
 * pieces whose links refer to a label defined in another piece.
 */
export function markdownPieces(text, size = PIECE_SIZE) {
  const lines = String(text).split('\n');
  const pieces = [];
  const definitions = [];
  let start = 0;
  let chars = 0;
  let fence = null;
  let closing = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (fence) {
      fence = fenceAfter(fence, line);
    } else if (closing) {
      if (closing.test(line)) closing = null;
    } else {
      if (chars >= size && lines[i - 1].trim() === '' && line.trim() !== '' && !CARRIES_ON.test(line)) {
        pieces.push(lines.slice(start, i).join('\n'));
        start = i;
        chars = 0;
      }
      fence = fenceAfter(null, line);
      if (!fence) closing = htmlBlockEnd(line);
      if (!fence && !closing && DEFINITION.test(line)) definitions.push(line);
    }
    chars += line.length + 1;
  }
  pieces.push(lines.slice(start).join('\n'));
  return { pieces, definitions };
}

/** The Markdown drawn for one piece: the piece, and the definitions when there are any (they draw nothing). */
export function pieceMarkdown(piece, definitions) {
  return definitions.length ? `${piece}\n\n${definitions.join('\n')}\n` : piece;
}
