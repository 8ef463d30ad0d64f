// The Word reader: a .docx to Markdown through mammoth (Word to HTML) and
// turndown (HTML to Markdown). Loaded on first use; the libraries are loaded
// on demand in turn.
import { docxSizeProblem, zipMembers } from './import_model.js';
import { cellRowsToMarkdown, DOCX_IMAGE_EXT, escapeExtras, strikeMarkdown, tableCellText, tidyMarkdown } from './word_model.js';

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

// The XML parser's message, "[xmldom error] entity not found:&j; @#[line:…]",
// as a short reason.
function conversionError(e) {
  const message = String(e?.message ?? e);
  const xml = /\[xmldom (?:error|fatalError|warning)\]\s*([^\n@]*)/.exec(message);
  if (!xml) return e;
  const entity = /entity not found:\s*(&[^;\s]*;?)/.exec(xml[1]);
  return new Error(entity ? `文档的 XML 含未知实体 ${entity[1]}` : `文档的 XML 无法解析（${xml[1].trim()}）`);
}

/**
 * A .docx's bytes (Base64) to { html, images: [{ name, b64 }] }; pictures
 * are named "media/<prefix>image<N>.<ext>". A file whose members declare more
 * than a document needs is refused before anything is inflated; a picture
 * whose bytes cannot be read is left out.
 */
export async function docxBase64ToHtml(b64, prefix = '') {
  const bytes = base64ToBytes(b64);
  const tooLarge = docxSizeProblem(zipMembers(bytes));
  if (tooLarge) throw new Error(tooLarge);
  const mammoth = await loadMammoth();
  const images = [];
  const convertImage = mammoth.images.imgElement(async (image) => {
    let data = '';
    try {
      data = await image.read('base64');
    } catch {
      // a reference to a member that is not there
    }
    if (!data) return {};
    const ext = DOCX_IMAGE_EXT[image.contentType] ?? 'png';
    const name = `media/${prefix}image${images.length + 1}.${ext}`;
    images.push({ name, b64: data });
    return { src: name };
  });
  try {
    const { value } = await mammoth.convertToHtml({ arrayBuffer: bytes.buffer, buffer: bytes }, { convertImage });
    return { html: value, images };
  } catch (e) {
    throw conversionError(e);
  }
}

/** The Markdown of the HTML a .docx was converted to. */
export async function wordHtmlToMarkdown(html) {
  return tidyMarkdown((await loadTurndown()).turndown(html));
}

/** A .docx's bytes (Base64) to { markdown, images }, as the two steps above. */
export async function docxBase64ToMarkdown(b64, prefix = '') {
  const { html, images } = await docxBase64ToHtml(b64, prefix);
  return { markdown: await wordHtmlToMarkdown(html), images };
}
