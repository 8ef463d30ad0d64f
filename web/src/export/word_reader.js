// The Word reader: a .docx to Markdown through mammoth (Word to HTML) and
// turndown (HTML to Markdown). Loaded on first use; the libraries are loaded
// on demand in turn.
import { docxSizeProblem, zipMembers } from './import_model.js';
import {
  cellRowsToMarkdown,
  DOCX_CODE_FONT,
  DOCX_CODE_SIZE,
  DOCX_IMAGE_EXT,
  escapeExtras,
  fencedCode,
  footnoteDefinition,
  scriptMarkdown,
  strikeMarkdown,
  tableCellText,
  tidyMarkdown,
} from './word_model.js';

export { DOCX_IMAGE_EXT };

const childrenNamed = (el, names) => [...el.childNodes].filter((n) => n.nodeType === 1 && names.includes(n.nodeName.toLowerCase()));

/** A cell's text: turndown of its content, on one line. */
export function wordTableCellText(cell, service) {
  return tableCellText(service.turndown(cell.innerHTML ?? ''));
}

/** A Word table as a Markdown table (rows of nested tables are not collected). */
export function wordTableToMarkdown(table, service) {
  const rows = [];
  for (const child of childrenNamed(table, ['tr', 'thead', 'tbody', 'tfoot'])) {
    if (child.nodeName.toLowerCase() === 'tr') rows.push(child);
    else rows.push(...childrenNamed(child, ['tr']));
  }
  return cellRowsToMarkdown(rows.map((tr) => childrenNamed(tr, ['th', 'td']).map((cell) => wordTableCellText(cell, service))));
}

// Footnotes and endnotes as mammoth writes them: a reference
// <sup><a href="#footnote-3" id="footnote-ref-3">[1]</a></sup>, and at the end
// a list of <li id="footnote-3">…<a href="#footnote-ref-3">↑</a></li>.
const NOTE = /^(?:footnote|endnote)-/;
const NOTE_REF = /^#(?:footnote|endnote)-(?!ref-)/;
const NOTE_BACK = /^#(?:footnote|endnote)-ref-/;
const noteLabel = (link) => /^\[(\d+)\]$/.exec(link.textContent.trim())?.[1] ?? null;
const elements = (node) => [...node.childNodes].filter((n) => n.nodeType === 1);

// The reference link inside a <sup>, or null.
function noteReference(sup) {
  const [link, ...more] = elements(sup);
  return !more.length && link?.nodeName === 'A' && NOTE_REF.test(link.getAttribute('href') ?? '') && noteLabel(link) ? link : null;
}

const isNoteList = (ol) => {
  const items = elements(ol);
  return items.length > 0 && items.every((li) => li.nodeName === 'LI' && NOTE.test(li.getAttribute('id') ?? ''));
};

// A note's label: the number its reference shows, else its place in the list.
function definitionLabel(li, index) {
  const ref = li.ownerDocument?.getElementById?.(li.getAttribute('id').replace('-', '-ref-'));
  return (ref && noteLabel(ref)) ?? String(index + 1);
}

// The text of a code block: its text, with each line break a "\n".
function preText(node) {
  let text = '';
  for (const child of node.childNodes) {
    if (child.nodeType === 3) text += child.nodeValue;
    else if (child.nodeName === 'BR') text += '\n';
    else if (child.nodeType === 1) text += preText(child);
  }
  return text;
}

/** The turndown service of the import, with its rules. */
export function importTurndown(TurndownService, gfm) {
  const service = new TurndownService({
    headingStyle: 'atx',
    codeBlockStyle: 'fenced',
    bulletListMarker: '-',
    emDelimiter: '*',
    hr: '---',
  });
  service.use([gfm.taskListItems]);
  const escape = service.escape.bind(service);
  service.escape = (text) => escapeExtras(escape(text));
  service.addRule('strikethrough', { filter: ['del', 's', 'strike'], replacement: (content) => strikeMarkdown(content) });
  service.addRule('wordTable', { filter: 'table', replacement: (_content, node) => wordTableToMarkdown(node, service) });
  // Later rules come first: a note's reference before the superscript it is in.
  service.addRule('script', { filter: ['sup', 'sub'], replacement: (content, node) => scriptMarkdown(node.nodeName.toLowerCase(), content) });
  service.addRule('noteReference', {
    filter: (node) => node.nodeName === 'SUP' && noteReference(node) !== null,
    replacement: (_c, node) => `[^${noteLabel(noteReference(node))}]`,
  });
  service.addRule('noteBackLink', { filter: (node) => node.nodeName === 'A' && NOTE_BACK.test(node.getAttribute('href') ?? ''), replacement: () => '' });
  service.addRule('noteList', {
    filter: (node) => node.nodeName === 'OL' && isNoteList(node),
    replacement: (_c, node) => {
      const notes = elements(node).map((li, i) => footnoteDefinition(definitionLabel(li, i), service.turndown(li.innerHTML)));
      return `\n\n${notes.join('\n\n')}\n\n`;
    },
  });
  service.addRule('wordCode', { filter: (node) => node.nodeName === 'PRE', replacement: (_c, node) => fencedCode(preText(node)) });
  return service;
}

// The libraries, each loaded on first use (mammoth runs in the Word worker,
// turndown on the page, which has the DOM it walks).
const once = (load) => {
  let promise = null;
  return () =>
    (promise ??= load().catch((e) => {
      promise = null;
      throw e;
    }));
};
const loadMammoth = once(async () => (await import('mammoth')).default);
const loadTurndown = once(async () => importTurndown((await import('turndown')).default, await import('turndown-plugin-gfm')));

const base64ToBytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));

/** Why a file that is no ZIP archive at all is not imported. */
export const NOT_A_DOCX = '文件已损坏，或不是 Word 文档（.docx）';

// Paragraph styles mammoth does not map itself: quotes, and code (a run of
// code paragraphs is one block).
const QUOTE_STYLES = ['Quote', 'Intense Quote', 'Block Text', '引用', '明显引用'];
const EXPORTED_CODE = 'Nibrel Code';
const CODE_STYLES = ['Source Code', 'Code', 'HTML Preformatted', 'Plain Text', 'Code Block', '代码', EXPORTED_CODE];
const WORD_STYLES = [
  ...QUOTE_STYLES.map((name) => `p[style-name='${name}'] => blockquote > p:fresh`),
  ...CODE_STYLES.map((name) => `p[style-name='${name}'] => pre:separator('\\n')`),
];

// The export writes code lines as paragraphs of one style-less run in its code
// face at 9 pt: such a paragraph is taken as code.
function markExportedCode(paragraph) {
  if (paragraph.styleId || paragraph.styleName) return paragraph;
  const runs = paragraph.children.filter((c) => c.type === 'run');
  const exported =
    runs.length > 0 && runs.length === paragraph.children.length && runs.every((r) => r.font === DOCX_CODE_FONT && r.fontSize === DOCX_CODE_SIZE / 2);
  return exported ? { ...paragraph, styleName: EXPORTED_CODE } : paragraph;
}

// A picture that is not in the file: its link (from the reader's message, which
// differs between its browser and node builds), else its alt text.
function missingPicture(e, alt) {
  const link = /external image:? '([^']*)'/.exec(String(e?.message ?? ''))?.[1];
  return link || alt || '';
}

// The XML parser's message, "[xmldom error] entity not found:&j; @#[line:…]",
// as a short reason.
function conversionError(e) {
  const message = String(e?.message ?? e);
  const xml = /\[xmldom (?:error|fatalError|warning)\]\s*([^\n@]*)/.exec(message);
  if (!xml) return new Error(readerReason(message));
  const entity = /entity not found:\s*(&[^;\s]*;?)/.exec(xml[1]);
  return new Error(entity ? `文档的 XML 含未知实体 ${entity[1]}` : `文档的 XML 无法解析（${xml[1].trim()}）`);
}

// The reader's own messages (English) as a short reason.
function readerReason(message) {
  if (/main document part/i.test(message)) return '文件里没有 Word 文档的正文（word/document.xml）';
  if (/zip|corrupt|end of data|signature|crc32|compression|central directory/i.test(message)) return NOT_A_DOCX;
  console.warn('Word import:', message);
  return '文件无法作为 Word 文档读取';
}

/**
 * A .docx's bytes (Base64) to { html, images: [{ name, b64 }], missing };
 * pictures are named "media/<prefix>image<N>.<ext>". A file that is no ZIP
 * archive, or whose members declare more than a document needs, is refused
 * before anything is inflated; a picture whose bytes are not in the file (a
 * linked one, a member that is gone) is left out, and `missing` names it by
 * its link or alt text.
 */
export async function docxBase64ToHtml(b64, prefix = '') {
  const bytes = base64ToBytes(b64);
  const members = zipMembers(bytes);
  if (!members) throw new Error(NOT_A_DOCX);
  const tooLarge = docxSizeProblem(members);
  if (tooLarge) throw new Error(tooLarge);
  const mammoth = await loadMammoth();
  const images = [];
  const missing = [];
  const convertImage = mammoth.images.imgElement(async (image) => {
    let data = '';
    try {
      data = await image.read('base64');
    } catch (e) {
      // A linked picture (kept outside the file) or a member that is not there.
      missing.push(missingPicture(e, image.altText));
    }
    if (!data) return {};
    const ext = DOCX_IMAGE_EXT[image.contentType] ?? 'png';
    const name = `media/${prefix}image${images.length + 1}.${ext}`;
    images.push({ name, b64: data });
    return { src: name };
  });
  try {
    const { value } = await mammoth.convertToHtml(
      { arrayBuffer: bytes.buffer, buffer: bytes },
      { convertImage, styleMap: WORD_STYLES, transformDocument: mammoth.transforms.paragraph(markExportedCode) },
    );
    return { html: value, images, missing };
  } catch (e) {
    throw conversionError(e);
  }
}

/** The Markdown of the HTML a .docx was converted to. */
export async function wordHtmlToMarkdown(html) {
  return tidyMarkdown((await loadTurndown()).turndown(html));
}

/** A .docx's bytes (Base64) to { markdown, images, missing }, as the two steps above. */
export async function docxBase64ToMarkdown(b64, prefix = '') {
  const { html, images, missing } = await docxBase64ToHtml(b64, prefix);
  return { markdown: await wordHtmlToMarkdown(html), images, missing };
}
