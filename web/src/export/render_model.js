// The text passes of the HTML rendering, apart from the engines (marked,
// KaTeX, mermaid) and the native channel: embeds, code and math hidden behind
// placeholders and put back, the inline extras, image sizes, local image
// sources, the CSV table and the export's base name. Pure.
import { escapeHtml, decodeAttributeEntities } from '../core/html_text.js';
import { fileName, resolveLocalPath } from '../core/paths.js';
import { lookupEmoji } from '../editor/emoji_shortcodes.js';
import { findFrontmatterBlock, hasFrontmatter } from '../panels/frontmatter_model.js';
import { csvToTable, embedRef } from '../live_preview/transclusion_model.js';

export { escapeHtml };

/** Placeholder n: the closing "%%" keeps placeholder 1 from matching inside placeholder 10. */
export const placeholder = (n) => `%%NIBRELTOK${n}%%`;

/** Image types that may be embedded into a rendered document as data URLs. */
export const IMAGE_EXTENSIONS = Object.freeze(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif']);

const IMAGE_TARGET = /\.(png|jpe?g|gif|webp|bmp|svg|avif)$/i;

/** The ASCII letters and digits after the last "." at the end of a path, lower case; "" for none. */
export function extensionOf(path) {
  const m = /\.([A-Za-z0-9]+)$/.exec(path);
  return m ? m[1].toLowerCase() : '';
}

/** Whether a local path names a file of an image type (and so may become a data URL). */
export function isImagePath(path) {
  return IMAGE_EXTENSIONS.includes(extensionOf(String(path).replace(/[?#].*$/, '')));
}

// ---- frontmatter ---------------------------------------------------------

/** The text without the frontmatter block at its top (after a byte order mark too), as it is rendered. */
export function withoutFrontmatter(text) {
  if (!hasFrontmatter(text)) return text;
  const lines = text.split('\n');
  return lines.slice(findFrontmatterBlock(lines).endLine).join('\n');
}

// ---- embeds --------------------------------------------------------------

/**
 * The Markdown that an embed target stands for. `readText(path)` resolves to
 * the file's text or rejects; `dir` is the document's folder or null.
 */
export async function expandEmbedLine(target, { dir, readText }) {
  if (IMAGE_TARGET.test(target)) return `![${target}](${target})`;
  const ext = extensionOf(target);
  let text;
  try {
    text = await readText(resolveLocalPath(target, dir));
  } catch {
    return `*（找不到嵌入文件：${target}）*`;
  }
  if (ext === 'md' || ext === 'markdown' || ext === 'mdown') return text;
  if (ext === 'csv') return csvToHtmlTable(text);
  return '```' + ext + '\n' + text + '\n```';
}

/** Every whole-line embed replaced by its expansion; each target is read once, all at the same time. */
export async function expandEmbeds(text, options) {
  const lines = text.split('\n');
  const expansions = new Map();
  for (const line of lines) {
    const target = embedRef(line);
    if (target !== null && !expansions.has(target)) expansions.set(target, expandEmbedLine(target, options));
  }
  if (!expansions.size) return text;
  const expanded = new Map();
  for (const [target, expansion] of expansions) expanded.set(target, await expansion);
  return lines.map((line) => {
    const target = embedRef(line);
    return target === null ? line : expanded.get(target);
  }).join('\n');
}

/** CSV without quoting rules as one table: the same table an embed shows in the editor. */
export const csvToHtmlTable = csvToTable;

// ---- code and math behind placeholders ------------------------------------

const INLINE_CODE = /`([^`\n]+)`/g;
const DISPLAY_MATH = /\$\$([\s\S]+?)\$\$/g;
// A "$" right before a digit closes no formula: "$5 to $10" is two prices.
const INLINE_MATH = /(?<!\\)\$(?=[^\s$])([^$\n]*?[^\s$])\$(?!\d)/g;

const addEntry = (entries, entry) => placeholder(entries.push(entry) - 1);

// ---- fenced code ------------------------------------------------------------
//
// A fence is three or more backticks or tildes at the start of a line (after
// the marks of the quotes and list items it stands in and at most three
// spaces), then an info string whose first word is the language (a backtick
// fence's info string holds no backtick). It closes at a line of the same
// character, at least as many, and nothing else; at the end of its quote or
// list item; or at the end of the text. Its lines are replaced by a fenced
// block of the same marks and indentation holding only its placeholder, so
// that marked puts the block where it puts a fenced block, and the code in a
// quote loses the quote's marks.

const LIST_MARK = /^ {0,3}(?:[-*+]|\d{1,9}[.)])(?: {1,4}|\t)/;
const FENCE_OPEN = /^(`{3,}|~{3,})(.*)$/;
const FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,})[ \t\r]*$/;
const BLANK = /^[ \t\r]*$/;
const INDENT = /^ */;

// The marks before a fence on its opening line: the quotes and list items
// it stands in ({ quote: text } or { item: width }) and its own indentation.
function fenceLead(line, listColumn) {
  const marks = [];
  let at = 0;
  for (;;) {
    const rest = line.slice(at);
    const quote = /^ {0,3}> ?/.exec(rest);
    if (quote) {
      marks.push({ quote: quote[0] });
      at += quote[0].length;
      continue;
    }
    const item = LIST_MARK.exec(rest);
    if (!item) break;
    marks.push({ item: item[0].length });
    at += item[0].length;
  }
  const fenceAt = at + INDENT.exec(line.slice(at))[0].length;
  let spaces = fenceAt - at;
  // Spaces alone at the top: inside the list item the lines above opened,
  // where they reach its text; otherwise four of them make indented code.
  if (marks.length === 0 && listColumn > 0 && spaces >= listColumn) {
    marks.push({ item: listColumn });
    spaces -= listColumn;
  }
  if (spaces > 3) return null;
  const m = FENCE_OPEN.exec(line.slice(fenceAt));
  if (!m || (m[1][0] === '`' && m[2].includes('`'))) return null;
  const cont = marks.map((k) => k.quote ?? ' '.repeat(k.item)).join('') + ' '.repeat(spaces);
  return { marks, spaces, fence: m[1], info: m[2], lead: line.slice(0, fenceAt), cont };
}

// The line inside the containers `marks`: its text after their marks, ''
// for a blank line inside a list item, null where a container has ended.
function insideMarks(line, marks) {
  let at = 0;
  for (const k of marks) {
    if (k.quote) {
      const quote = /^ {0,3}> ?/.exec(line.slice(at));
      if (!quote) return null;
      at += quote[0].length;
    } else if (BLANK.test(line.slice(at))) return '';
    else {
      if (INDENT.exec(line.slice(at))[0].length < k.item) return null;
      at += k.item;
    }
  }
  return line.slice(at);
}

// Where the text of the list item that `line` opens or continues starts,
// as far as a fence needs it: the column after an item's mark, kept while
// the lines are blank or indented that far.
function nextListColumn(line, listColumn) {
  const item = LIST_MARK.exec(line);
  if (item) return item[0].length;
  if (BLANK.test(line)) return listColumn;
  return INDENT.exec(line)[0].length >= listColumn ? listColumn : 0;
}

/**
 * Every fenced block of `text` behind a placeholder (entries as for
 * `protectCode`); `open`: the last one runs on to the text's end unclosed.
 */
function scanFences(text, entries) {
  if (!text.includes('```') && !text.includes('~~~')) return { text, open: false };
  const lines = text.split('\n');
  const out = [];
  let open = false;
  let listColumn = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const fence = line.includes('```') || line.includes('~~~') ? fenceLead(line, listColumn) : null;
    if (!fence) {
      listColumn = nextListColumn(line, listColumn);
      out.push(line);
      continue;
    }
    const code = [];
    let closed = false;
    let j = i + 1;
    for (; j < lines.length; j++) {
      const inner = insideMarks(lines[j], fence.marks);
      if (inner === null) break;
      const close = FENCE_CLOSE.exec(inner);
      if (close && close[1][0] === fence.fence[0] && close[1].length >= fence.fence.length) {
        closed = true;
        break;
      }
      code.push(inner.replace(/^ +/, (s) => s.slice(Math.min(s.length, fence.spaces))).replace(/\r$/, ''));
    }
    open = !closed && j >= lines.length;
    const lang = fence.info.trim().split(/\s/)[0];
    const type = lang.toLowerCase() === 'mermaid' ? 'mermaid' : 'code';
    const body = code.length ? code.join('\n') + '\n' : '';
    out.push(`${fence.lead}\`\`\``, fence.cont + addEntry(entries, { type, lang, code: body }), `${fence.cont}\`\`\``);
    listColumn = nextListColumn(line, listColumn);
    i = closed ? j : j - 1;
  }
  return { text: out.join('\n'), open };
}

const protectFences = (text, entries) => scanFences(text, entries).text;

// A table's rows: the header line (it holds a "|"), the delimiter row under
// it and the lines after them up to a blank one, inside quotes too.
const TABLE_DELIMITER = /^\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;
const QUOTE_MARKS = /^(?: {0,3}> ?)*/;

function tableRows(lines) {
  const rows = new Set();
  const inner = (i) => lines[i].replace(QUOTE_MARKS, '');
  for (let i = 1; i < lines.length; i++) {
    if (!TABLE_DELIMITER.test(inner(i)) || !inner(i - 1).includes('|')) continue;
    rows.add(i - 1);
    for (; i < lines.length && !BLANK.test(inner(i)); i++) rows.add(i);
  }
  return rows;
}

// Inline code; in a table's cell "\|" is the cell's "|", in code too, as the
// table takes it before the cell's text is read.
function protectInlineCode(text, entries) {
  const inline = (code) => addEntry(entries, { type: 'inline', lang: '', code });
  if (!text.includes('\\|')) return text.replace(INLINE_CODE, (m, code) => inline(code));
  const lines = text.split('\n');
  const rows = tableRows(lines);
  return lines
    .map((line, i) => line.replace(INLINE_CODE, (m, code) => inline(rows.has(i) ? code.replaceAll('\\|', '|') : code)))
    .join('\n');
}

/**
 * Hides fenced and inline code behind placeholders. Returns the text and the
 * entries {type: "mermaid" | "code" | "inline", lang, code}, entry n behind
 * placeholder n.
 */
export function protectCode(text, entries = []) {
  return { text: protectInlineCode(protectFences(text, entries), entries), entries };
}

// The two passes of the math, typesetting with `render` once per formula
// (`typesetOnce`: TeX -> markup, null where it failed).
function mathPasses(entries, render, typesetOnce) {
  const typeset = (m, tex, display) => {
    const key = `${display ? 'D' : 'I'}${tex}`;
    let html = typesetOnce.get(key);
    if (html === undefined) {
      try {
        html = render(tex, display);
      } catch {
        html = null;
      }
      typesetOnce.set(key, html);
    }
    if (html === null) return m;
    return addEntry(entries, { type: 'math', lang: '', code: tex, html });
  };
  return {
    display: (text) => text.replace(DISPLAY_MATH, (m, tex) => typeset(m, tex.trim(), true)),
    inline: (text) => text.replace(INLINE_MATH, (m, tex) => typeset(m, tex, false)),
  };
}

/**
 * Typesets display math, then inline math, with `render(tex, displayMode)`
 * (which may throw: the match then stays as written). The markup is hidden
 * behind placeholders of type "math" as well, so that neither the inline
 * extras nor the Markdown parser change what KaTeX wrote (its MathML
 * annotation holds the TeX source, with "_" and "*" in it). A formula that
 * comes again is typeset once.
 */
export function protectMath(text, entries, render) {
  const math = mathPasses(entries, render, new Map());
  return math.inline(math.display(text));
}

const HIGHLIGHT = /==(?=[^\s=])([^=\n]*?[^\s=])==/g;
const SUBSCRIPT = /(?<![~\\])~(?!~)([^~\n]+)~(?!~)/g;
const SUPERSCRIPT = /\^([^\s^[\]]+)\^/g;
const EMOJI = /:([A-Za-z0-9_+-]+):/g;

/** Highlight, subscript, superscript and emoji short codes, in this order. */
export function applyInlineExtras(text) {
  return text
    .replace(HIGHLIGHT, '<mark>$1</mark>')
    .replace(SUBSCRIPT, '<sub>$1</sub>')
    .replace(SUPERSCRIPT, '<sup>$1</sup>')
    .replace(EMOJI, (m, name) => lookupEmoji(name.toLowerCase()) ?? m);
}

// ---- a rendering in parts ---------------------------------------------------

/**
 * The next part of `text` from `at`: up to right after the first blank line
 * ("\n\n") at or past `at + size`, or to the end. Returns its end.
 */
export function partEnd(text, at, size) {
  const cut = text.indexOf('\n\n', at + size);
  return cut < 0 ? text.length : cut + 2;
}

/**
 * The text passes (code, math, inline extras) over one part of a document
 * cut right after a blank line; `typesetOnce` is kept across the parts of one
 * rendering. The passes over the parts in order give what they give over the
 * whole text, as long as no fence or display formula runs on past a part's
 * end: where one may (a fence is still open at the part's end, or a "$$" is left over,
 * `toEnd` false), null, and the entries are as they were (the part then goes
 * on to the next cut). `render` as for `protectMath`, null for a text
 * without "$" (math is not looked for).
 */
export function protectPart(part, entries, render, typesetOnce, toEnd) {
  const before = entries.length;
  const fences = scanFences(part, entries);
  let text = fences.text;
  if (!toEnd && fences.open) {
    entries.length = before;
    return null;
  }
  text = protectInlineCode(text, entries);
  if (render) {
    const math = mathPasses(entries, render, typesetOnce);
    text = math.display(text);
    if (!toEnd && text.includes('$$')) {
      entries.length = before;
      return null;
    }
    text = math.inline(text);
  }
  return applyInlineExtras(text);
}

/** Whether a text may be rendered in parts: it holds no placeholder of its own. */
export const partsAllowed = (text) => !text.includes('%%NIBRELTOK');

const VOID_ELEMENTS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);
const TAG = /<(\/?)([A-Za-z][A-Za-z0-9:-]*)(?:[^>"']|"[^"]*"|'[^']*')*>|<!--[\s\S]*?(?:-->|$)/g;

/**
 * The elements that `html` leaves open, on top of those in `open` (names,
 * outermost first), as a new list: a piece of HTML that leaves nothing open
 * is cleaned and parsed as it is inside the whole. A comment left open
 * counts as an open element.
 */
export function openElements(html, open = []) {
  const stack = [...open];
  for (const m of html.matchAll(TAG)) {
    if (m[2] === undefined) {
      if (!m[0].endsWith('-->')) stack.push('!--');
      continue;
    }
    const name = m[2].toLowerCase();
    if (m[1]) {
      const i = stack.lastIndexOf(name);
      if (i >= 0) stack.length = i;
    } else if (!VOID_ELEMENTS.has(name) && !m[0].endsWith('/>')) stack.push(name);
  }
  return stack;
}

/** The HTML of a code entry ("code" and "inline"; a failed diagram is shown as plain code). */
export function codeHtml(entry) {
  const code = escapeHtml(entry.code);
  if (entry.type === 'inline') return `<code>${code}</code>`;
  const cls = entry.type === 'code' && entry.lang ? ` class="language-${escapeHtml(entry.lang)}"` : '';
  return `<pre><code${cls}>${code}</code></pre>`;
}

const PLACEHOLDERS = /<pre><code>%%NIBRELTOK(\d+)%%\n<\/code><\/pre>|<p>%%NIBRELTOK(\d+)%%<\/p>|%%NIBRELTOK(\d+)%%/g;

/**
 * Puts the entries' HTML (`htmls[n]` for placeholder n) back in one pass: a
 * fenced block's placeholder takes the place of the code block marked made
 * of it, a code block's placeholder alone in a paragraph the paragraph's;
 * math keeps its paragraph. What is put back is not looked at again, so a
 * placeholder text inside code stays code, and "$'" or "$&" in it stays text.
 */
export function restorePlaceholders(html, entries, htmls) {
  return html.replace(PLACEHOLDERS, (m, block, alone, inline) => {
    const n = Number(block ?? alone ?? inline);
    if (block !== undefined && n < htmls.length) return htmls[n];
    if (!(n < htmls.length)) return m;
    if (alone !== undefined && entries[n].type === 'math') return `<p>${htmls[n]}</p>`;
    return htmls[n];
  });
}

// ---- images ----------------------------------------------------------------

const IMG_TAG = /<img\b[^>]*>/gi;
const SIZED_ALT = /(\salt=")([^"]*)\|(\d+)(?:x(\d+))?"/;
const SIZE_ATTR = /\s(?:width|height)="[^"]*"/gi;

/** Images whose alt reads "text|W" or "text|WxH" get that width and height and the alt "text". */
export function applyImageSizes(html) {
  return html.replace(IMG_TAG, (tag) => {
    const m = SIZED_ALT.exec(tag);
    if (!m) return tag;
    const [, , text, w, h] = m;
    const rest = tag.replace(SIZED_ALT, (all, head) => `${head}${text}"`).replace(SIZE_ATTR, '');
    const size = ` width="${w}"` + (h ? ` height="${h}"` : '');
    return '<img' + size + rest.slice(4);
  });
}

const IMG_SRC = /(<img\b[^>]*?\ssrc=")([^"]*)(")/gi;
const DIRECT_SRC = /^(?:http:|https:|data:)/;

/** The src values of the fragment's images that name local files, each once, in document order. */
export function localImageSources(html) {
  const seen = new Set();
  for (const m of html.matchAll(IMG_SRC)) if (!DIRECT_SRC.test(m[2])) seen.add(m[2]);
  return [...seen];
}

/**
 * The local paths to try for an image source, in order: the value as
 * written, then entity-decoded and URI-decoded (marked writes sources
 * percent-encoded, so "截图.png" arrives as "%E6%88%AA%E5%9B%BE.png"). Only
 * paths of image types are offered: any other file is never embedded.
 */
export function imagePathCandidates(src, dir) {
  const written = src;
  let decoded = decodeAttributeEntities(src);
  try {
    decoded = decodeURI(decoded);
  } catch {
    // a broken percent sequence: the entity-decoded text
  }
  const out = [];
  for (const ref of [written, decoded]) {
    if (!ref || !isImagePath(ref)) continue;
    const path = resolveLocalPath(ref, dir);
    if (!out.includes(path)) out.push(path);
  }
  return out;
}

/** Every img src found in `urls` (value -> data URL) replaced, in one pass. */
export function replaceImageSources(html, urls) {
  if (!urls.size) return html;
  return html.replace(IMG_SRC, (m, head, src, tail) => (urls.has(src) ? head + urls.get(src) + tail : m));
}

// ---- video sources -----------------------------------------------------------

const MEDIA_SRC = /(<(?:video|source)\b[^>]*?\ssrc=")([^"]+)(")/g;
const DIRECT_MEDIA = /^(?:http:|https:|data:|asset:|blob:|\/\/|nibrel-file:)/;

/**
 * Relative video sources pointed at the document's folder through
 * `toUrl(folder)` (the local-file URL of the folder); the value itself is
 * appended as written. Without a folder the HTML stays as it is.
 */
export function rewriteVideoSources(html, dir, toUrl) {
  if (!dir) return html;
  return html.replace(MEDIA_SRC, (m, head, src, tail) =>
    DIRECT_MEDIA.test(src) ? m : head + escapeHtml(toUrl(dir)) + '/' + src + tail,
  );
}

// ---- the export page -----------------------------------------------------------

const FONT_SANS = '-apple-system,BlinkMacSystemFont,"PingFang SC","Helvetica Neue",sans-serif';
const FONT_MONO = '"SF Mono",Menlo,Consolas,monospace';

/** The style sheet of exported and printed documents. */
export const EXPORT_CSS = [
  `.md-export{max-width:760px;margin:0 auto;padding:28px 24px;font-family:${FONT_SANS};font-size:16px;line-height:1.75;color:#1a1a18}`,
  '.md-export h1,.md-export h2,.md-export h3,.md-export h4,.md-export h5,.md-export h6{font-weight:700;line-height:1.3;margin:1.5em 0 .6em}',
  '.md-export h1{font-size:1.9em;border-bottom:1px solid #e4e4e2;padding-bottom:.3em}',
  '.md-export h2{font-size:1.5em;border-bottom:1px solid #eee;padding-bottom:.25em}',
  '.md-export h3{font-size:1.27em}',
  '.md-export p{margin:.7em 0}',
  '.md-export a{color:#3a5cd6}',
  `.md-export code{font-family:${FONT_MONO};font-size:.9em;background:#f1f1ef;padding:.12em .35em;border-radius:4px}`,
  '.md-export pre{background:#f6f6f4;padding:14px 16px;border-radius:8px;overflow:auto}',
  '.md-export pre code{background:none;padding:0}',
  '.md-export blockquote{margin:.8em 0;padding:.2em 1em;border-left:3px solid #d7d7d4;color:#6b6a64}',
  '.md-export table{border-collapse:collapse;margin:.8em 0}',
  '.md-export th,.md-export td{border:1px solid #d7d7d4;padding:6px 13px}',
  '.md-export th{background:#f5f5f4}',
  '.md-export img{max-width:100%}',
  '.md-export ul,.md-export ol{padding-left:1.6em}',
  '.md-export hr{border:none;border-top:1px solid #e4e4e2;margin:1.5em 0}',
  '.md-export input[type=checkbox]{margin-right:.4em}',
].join('\n');

/** The text of the exported HTML file around a rendered fragment. */
export function exportedHtmlPage(title, fragment) {
  return (
    '<!doctype html>\n' +
    `<html lang="zh"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title><style>${EXPORT_CSS}</style></head>\n` +
    `<body><div class="md-export">${fragment}</div></body></html>`
  );
}

// ---- names -----------------------------------------------------------------------

/** The base name that exports offer: the file name without a Markdown extension, "未命名" without one. */
export function exportBaseName(path) {
  if (!path) return '未命名';
  const name = fileName(path) || '未命名';
  return name.replace(/\.(md|markdown|mdown|txt)$/i, '') || '未命名';
}
