// The Word reader: a .docx to Markdown through mammoth (Word to HTML) and
// turndown (HTML to Markdown). Loaded on first use; the libraries are loaded
// on demand in turn.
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

let libraries = null;
async function loadLibraries() {
  libraries ??= (async () => {
    const mammoth = (await import('mammoth')).default;
    const TurndownService = (await import('turndown')).default;
    const gfm = await import('turndown-plugin-gfm');
    return { mammoth, service: importTurndown(TurndownService, gfm) };
  })().catch((e) => {
    libraries = null;
    throw e;
  });
  return libraries;
}

const base64ToBytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));

/**
 * A .docx's bytes (Base64) to { markdown, images: [{ name, b64 }] }; pictures
 * are named "media/<prefix>image<N>.<ext>".
 */
export async function docxBase64ToMarkdown(b64, prefix = '') {
  const { mammoth, service } = await loadLibraries();
  const images = [];
  const convertImage = mammoth.images.imgElement(async (image) => {
    const ext = DOCX_IMAGE_EXT[image.contentType] ?? 'png';
    const name = `media/${prefix}image${images.length + 1}.${ext}`;
    images.push({ name, b64: '' });
    const entry = images[images.length - 1];
    entry.b64 = await image.read('base64');
    return { src: name };
  });
  const bytes = base64ToBytes(b64);
  const { value } = await mammoth.convertToHtml({ arrayBuffer: bytes.buffer, buffer: bytes }, { convertImage });
  return { markdown: tidyMarkdown(service.turndown(value)), images };
}
