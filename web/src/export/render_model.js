// The text passes of the HTML rendering, apart from the engines (marked,
// KaTeX, mermaid) and the native channel: embeds, code and math hidden behind
// placeholders and put back, the inline extras, image sizes, local image
// sources, the CSV table and the export's base name. Pure.
import { escapeHtml, decodeAttributeEntities } from '../core/html_text.js';
import { fileName, resolveLocalPath } from '../core/paths.js';
import { lookupEmoji } from '../editor/emoji_shortcodes.js';
import { csvToTable } from '../live_preview/transclusion_model.js';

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

// ---- embeds --------------------------------------------------------------

const EMBED_LINE = /^!\[\[([^\]\n]+)\]\]$/;

/** The target of a whole-line embed "![[target]]", or null. */
export function embedTarget(line) {
  const m = EMBED_LINE.exec(line.trim());
  return m ? m[1] : null;
}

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
    const target = embedTarget(line);
    if (target !== null && !expansions.has(target)) expansions.set(target, expandEmbedLine(target, options));
  }
  if (!expansions.size) return text;
  const expanded = new Map();
  for (const [target, expansion] of expansions) expanded.set(target, await expansion);
  return lines.map((line) => {
    const target = embedTarget(line);
    return target === null ? line : expanded.get(target);
  }).join('\n');
}

/** CSV without quoting rules as one table: the same table an embed shows in the editor. */
export const csvToHtmlTable = csvToTable;

// ---- code and math behind placeholders ------------------------------------

const FENCE = /```([A-Za-z0-9_-]*)\n([\s\S]*?)```/g;
const INLINE_CODE = /`([^`\n]+)`/g;
const DISPLAY_MATH = /\$\$([\s\S]+?)\$\$/g;
const INLINE_MATH = /(?<!\\)\$(?=[^\s$])([^$\n]*?[^\s$])\$/g;

/**
 * Hides fenced and inline code behind placeholders. Returns the text and the
 * entries {type: "mermaid" | "code" | "inline", lang, code}, entry n behind
 * placeholder n.
 */
export function protectCode(text, entries = []) {
  const add = (entry) => placeholder(entries.push(entry) - 1);
  let out = text.replace(FENCE, (m, lang, code) => {
    const type = lang.toLowerCase() === 'mermaid' ? 'mermaid' : 'code';
    return '\n\n' + add({ type, lang, code }) + '\n\n';
  });
  out = out.replace(INLINE_CODE, (m, code) => add({ type: 'inline', lang: '', code }));
  return { text: out, entries };
}

/**
 * Typesets display math, then inline math, with `render(tex, displayMode)`
 * (which may throw: the match then stays as written). The markup is hidden
 * behind placeholders of type "math" as well, so that neither the inline
 * extras nor the Markdown parser change what KaTeX wrote (its MathML
 * annotation holds the TeX source, with "_" and "*" in it).
 */
export function protectMath(text, entries, render) {
  // A formula that comes again is typeset once (null: it failed).
  const typesetOnce = new Map();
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
    return placeholder(entries.push({ type: 'math', lang: '', code: tex, html }) - 1);
  };
  return text
    .replace(DISPLAY_MATH, (m, tex) => typeset(m, tex.trim(), true))
    .replace(INLINE_MATH, (m, tex) => typeset(m, tex, false));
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

/** The HTML of a code entry ("code" and "inline"; a failed diagram is shown as plain code). */
export function codeHtml(entry) {
  const code = escapeHtml(entry.code);
  if (entry.type === 'inline') return `<code>${code}</code>`;
  const cls = entry.type === 'code' && entry.lang ? ` class="language-${escapeHtml(entry.lang)}"` : '';
  return `<pre><code${cls}>${code}</code></pre>`;
}

const PLACEHOLDERS = /<p>%%NIBRELTOK(\d+)%%<\/p>|%%NIBRELTOK(\d+)%%/g;

/**
 * Puts the entries' HTML (`htmls[n]` for placeholder n) back in one pass: a
 * code block's placeholder alone in a paragraph takes the paragraph's place;
 * math keeps its paragraph. What is put back is not looked at again, so a
 * placeholder text inside code stays code, and "$'" or "$&" in it stays text.
 */
export function restorePlaceholders(html, entries, htmls) {
  return html.replace(PLACEHOLDERS, (m, alone, inline) => {
    const n = Number(alone ?? inline);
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
