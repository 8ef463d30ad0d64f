// The Word writer: Markdown (marked's tokens) to a .docx file built with the
// docx library. Loaded on first use. Images come from a loader the caller
// gives, so that the conversion itself needs no page.
import {
  AlignmentType,
  BorderStyle,
  Document,
  ExternalHyperlink,
  FootnoteReferenceRun,
  HeadingLevel,
  ImageRun,
  LevelFormat,
  Packer,
  Paragraph,
  ShadingType,
  Table,
  TableCell,
  TableRow,
  TextRun,
  WidthType,
} from 'docx';
import { markdownTokens } from '../core/markdown.js';
import { CJK_SANS, EAST_ASIAN_LANG, holdsCjk } from './cjk_model.js';
import { DOCX_CODE_FONT as CODE_FONT, DOCX_CODE_SIZE } from './word_model.js';

export const DOCX_HEADINGS = Object.freeze([
  HeadingLevel.HEADING_1,
  HeadingLevel.HEADING_2,
  HeadingLevel.HEADING_3,
  HeadingLevel.HEADING_4,
  HeadingLevel.HEADING_5,
  HeadingLevel.HEADING_6,
]);
export const DOCX_ALIGNMENTS = Object.freeze({ center: AlignmentType.CENTER, right: AlignmentType.RIGHT, left: AlignmentType.LEFT });
export const DOCX_IMAGE_TYPES = Object.freeze({ 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/bmp': 'bmp' });
export const DOCX_IMAGE_MAX_WIDTH = 520;
export const QUOTE_BORDER = Object.freeze({ left: { style: BorderStyle.SINGLE, size: 18, color: 'C8C8C8', space: 12 } });
const SHADE = { type: ShadingType.SOLID, color: 'F2F2F0', fill: 'F2F2F0' };
const INDENT_STEP = 360;
// Word holds nine list levels (0..8); deeper Markdown lists use the last.
export const DOCX_LIST_LEVELS = 9;

// Every list level, numbered or bulleted, stands one step further in, where
// the later paragraphs of its items stand.
const levelIndent = (n) => ({ paragraph: { indent: { left: (n + 1) * INDENT_STEP, hanging: 260 } } });

/** The numbering definition of ordered lists that start at `start`. */
function orderedDefinition(reference, start) {
  return {
    reference,
    levels: Array.from({ length: DOCX_LIST_LEVELS }, (_, n) => ({
      level: n,
      format: LevelFormat.DECIMAL,
      text: `%${n + 1}.`,
      alignment: AlignmentType.START,
      start: n === 0 ? start : 1,
      style: levelIndent(n),
    })),
  };
}

export const BULLET_REFERENCE = 'bullet';
const BULLET_MARKS = ['●', '○', '■'];

/** The numbering definition of bulleted lists, indented as the ordered ones. */
const bulletDefinition = () => ({
  reference: BULLET_REFERENCE,
  levels: Array.from({ length: DOCX_LIST_LEVELS }, (_, n) => ({
    level: n,
    format: LevelFormat.BULLET,
    text: BULLET_MARKS[n % BULLET_MARKS.length],
    alignment: AlignmentType.LEFT,
    style: levelIndent(n),
  })),
});

/**
 * The numbering of ordered lists: each top-level list (and each ordered list
 * that is not directly inside an ordered one) is an instance of its own, so
 * every list counts from its own start; lists inside an ordered item go on at
 * the next level of their parent's instance.
 */
export class ListNumbering {
  constructor() {
    this.instances = 0;
    this.starts = new Set([1]);
    this.bullets = false;
  }

  /** The numbering of a bulleted paragraph at a level. */
  bullet(level) {
    this.bullets = true;
    return { reference: BULLET_REFERENCE, level };
  }

  reference(start) {
    const s = Number.isInteger(start) && start >= 0 ? start : 1;
    this.starts.add(s);
    return s === 1 ? 'ol' : `ol-from-${s}`;
  }

  /** A fresh instance for a list that starts at `start`: { reference, instance }. */
  open(start) {
    return { reference: this.reference(start), instance: ++this.instances };
  }

  /** The numbering configuration the document needs. */
  config() {
    const ordered = [...this.starts].map((s) => orderedDefinition(s === 1 ? 'ol' : `ol-from-${s}`, s));
    return this.bullets ? [...ordered, bulletDefinition()] : ordered;
  }
}

const runText = (text, fmt) =>
  new TextRun({
    text,
    bold: fmt.bold || undefined,
    italics: fmt.italics || undefined,
    strike: fmt.strike || undefined,
    style: fmt.link ? 'Hyperlink' : undefined,
    font: fmt.font,
  });

/** The runs of inline tokens, with inherited formatting { bold, italics, strike, link }. */
export async function docxInlineRuns(tokens, fmt, ctx) {
  const runs = [];
  for (const t of tokens ?? []) {
    switch (t.type) {
      case 'text':
        if (t.tokens?.length) runs.push(...(await docxInlineRuns(t.tokens, fmt, ctx)));
        else runs.push(runText(t.text ?? '', fmt));
        break;
      case 'escape':
        runs.push(runText(t.text ?? '', fmt));
        break;
      case 'strong':
        runs.push(...(await docxInlineRuns(t.tokens, { ...fmt, bold: true }, ctx)));
        break;
      case 'em':
        runs.push(...(await docxInlineRuns(t.tokens, { ...fmt, italics: true }, ctx)));
        break;
      case 'del':
        // One tilde on each side is this program's subscript: written as typed.
        if (typeof t.raw === 'string' && !t.raw.startsWith('~~')) {
          runs.push(runText(t.raw, fmt));
          break;
        }
        runs.push(...(await docxInlineRuns(t.tokens, { ...fmt, strike: true }, ctx)));
        break;
      case 'codespan':
        runs.push(runText(t.text ?? '', { ...fmt, font: CODE_FONT }));
        break;
      case 'br':
        runs.push(new TextRun({ break: 1 }));
        break;
      case 'footnoteRef':
        runs.push(new FootnoteReferenceRun(Number(t.id)));
        break;
      case 'link':
        runs.push(
          new ExternalHyperlink({
            link: String(t.href ?? ''),
            children: await docxInlineRuns(t.tokens, { ...fmt, link: true }, ctx),
          }),
        );
        break;
      case 'image': {
        const image = await docxImageRun(t.href, ctx, t.text);
        runs.push(image ?? new TextRun({ text: t.text || String(t.href ?? ''), italics: true }));
        break;
      }
      default:
        if (typeof t.text === 'string') runs.push(runText(t.text, fmt));
    }
  }
  return runs;
}

/** The size an image is written at: natural size, at most 520 wide. */
export function docxImageSize(naturalWidth, naturalHeight) {
  const w = naturalWidth || DOCX_IMAGE_MAX_WIDTH;
  const h = naturalHeight || Math.round(DOCX_IMAGE_MAX_WIDTH * 0.6);
  const scale = w > DOCX_IMAGE_MAX_WIDTH ? DOCX_IMAGE_MAX_WIDTH / w : 1;
  return { width: Math.round(w * scale), height: Math.round(h * scale) };
}

/**
 * The image run of a reference, with its alt text as the picture's
 * description, or null. ctx.loadImage(href, dir) answers
 * { bytes, mime, width, height } or null.
 */
export async function docxImageRun(href, ctx, alt = '') {
  try {
    const image = await ctx.loadImage(String(href ?? ''), ctx.dir);
    if (!image) return null;
    const type = DOCX_IMAGE_TYPES[image.mime];
    if (!type) return null;
    const altText = alt ? { name: '', description: String(alt), title: String(alt) } : undefined;
    return new ImageRun({ type, data: image.bytes, transformation: docxImageSize(image.width, image.height), altText });
  } catch {
    return null;
  }
}

const para = (children, ctx, extra = {}) =>
  new Paragraph({
    children,
    ...(ctx.quote ? { border: QUOTE_BORDER } : {}),
    ...(ctx.indent || ctx.quote ? { indent: { left: (ctx.indent ?? 0) + (ctx.quote ? INDENT_STEP : 0) } } : {}),
    ...extra,
  });

const codeParagraphs = (text, ctx) =>
  String(text ?? '')
    .split('\n')
    .map(
      (line) =>
        new Paragraph({
          children: [new TextRun({ text: line === '' ? ' ' : line, font: CODE_FONT, size: DOCX_CODE_SIZE })],
          shading: SHADE,
          spacing: { before: 0, after: 0 },
          ...(ctx.indent ? { indent: { left: ctx.indent } } : {}),
        }),
    );

async function tableBlock(t, ctx) {
  const align = (c) => DOCX_ALIGNMENTS[t.align?.[c]] ?? AlignmentType.LEFT;
  const cell = async (c, i, header) =>
    new TableCell({
      ...(header ? { shading: SHADE } : {}),
      children: [new Paragraph({ alignment: align(i), children: await docxInlineRuns(c.tokens, { bold: header }, ctx) })],
    });
  const rows = [
    new TableRow({ tableHeader: true, children: await Promise.all(t.header.map((c, i) => cell(c, i, true))) }),
  ];
  for (const row of t.rows) rows.push(new TableRow({ children: await Promise.all(row.map((c, i) => cell(c, i, false))) }));
  const table = new Table({
    width: { size: 100, type: WidthType.PERCENTAGE },
    rows,
    ...(ctx.indent ? { indent: { size: ctx.indent, type: WidthType.DXA } } : {}),
  });
  return [table, new Paragraph({ children: [] })];
}

/** The Word blocks of one block token. ctx: { quote, indent, dir, loadImage, numbering }. */
export async function docxBlock(t, ctx) {
  switch (t.type) {
    case 'heading': {
      const depth = Math.min(6, Math.max(1, Number.isFinite(t.depth) ? t.depth : 1));
      return [
        new Paragraph({
          heading: DOCX_HEADINGS[depth - 1],
          children: await docxInlineRuns(t.tokens, {}, ctx),
          ...(ctx.indent ? { indent: { left: ctx.indent } } : {}),
        }),
      ];
    }
    case 'paragraph':
      return [para(await docxInlineRuns(t.tokens, {}, ctx), ctx)];
    case 'text':
      return [para(await docxInlineRuns(t.tokens?.length ? t.tokens : [{ type: 'text', text: t.text }], {}, ctx), ctx)];
    case 'blockquote': {
      const out = [];
      for (const child of t.tokens ?? []) out.push(...(await docxBlock(child, { ...ctx, quote: true })));
      return out;
    }
    case 'list':
      return docxList(t, 0, ctx);
    case 'code':
      return codeParagraphs(t.text, ctx);
    case 'table':
      return tableBlock(t, ctx);
    case 'hr':
      return [new Paragraph({ children: [], border: { bottom: { style: BorderStyle.SINGLE, size: 6, color: 'CCCCCC' } } })];
    case 'space':
    case 'html':
      return [];
    default:
      if (typeof t.text === 'string') return [para(await docxInlineRuns(t.tokens, {}, ctx), ctx)];
      return [];
  }
}

const BLOCK_CHILDREN = new Set(['code', 'table', 'blockquote', 'heading', 'hr', 'html']);

/**
 * The paragraphs of a list at a level. An item's first paragraph carries its
 * number or bullet; its later paragraphs and its blocks (code, tables,
 * quotes, headings) are indented under it; nested lists go one level down.
 * `instance` is the ordered numbering the list continues (lists inside an
 * ordered item), else a new one is opened.
 */
export async function docxList(list, level, ctx, instance = null) {
  const lvl = Math.min(level, DOCX_LIST_LEVELS - 1);
  const numbering = list.ordered ? instance ?? ctx.numbering.open(Number(list.start) || (list.start === 0 ? 0 : 1)) : null;
  const indent = (lvl + 1) * INDENT_STEP;
  const out = [];
  for (const item of list.items ?? []) {
    let first = true;
    for (const child of item.tokens ?? []) {
      if (child.type === 'list') {
        out.push(...(await docxList(child, level + 1, ctx, list.ordered && child.ordered ? numbering : null)));
        continue;
      }
      if (child.type === 'checkbox') continue;
      if (BLOCK_CHILDREN.has(child.type)) {
        out.push(...(await docxBlock(child, { ...ctx, quote: false, indent })));
        continue;
      }
      const runs = await docxInlineRuns(child.tokens?.length ? child.tokens : [{ type: 'text', text: child.text ?? '' }], {}, ctx);
      if (item.task && first) runs.unshift(new TextRun({ text: item.checked ? '☑ ' : '☐ ' }));
      let mark;
      if (first)
        mark = { numbering: numbering ? { reference: numbering.reference, instance: numbering.instance, level: lvl } : ctx.numbering.bullet(lvl) };
      else mark = { indent: { left: indent } };
      out.push(new Paragraph({ children: runs, ...mark }));
      first = false;
    }
  }
  return out;
}

/** Standard Base64 of bytes, converted 32,768 bytes at a time. */
export function bytesToBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/**
 * The document's footnotes, by number, from the list of those referred to
 * (the first of the tokens): each one's paragraphs.
 */
export async function docxFootnotes(list, ctx) {
  const notes = {};
  if (list?.type !== 'footnotes') return notes;
  for (const note of list.items) {
    const blocks = [];
    for (const t of note.content ?? []) blocks.push(...(await docxBlock(t, ctx)));
    const paragraphs = blocks.filter((b) => b instanceof Paragraph);
    notes[Number(note.refs[0].id)] = { children: paragraphs.length ? paragraphs : [new Paragraph({ children: [] })] };
  }
  return notes;
}

/** The Word document of a Markdown text (the docx library's Document). */
export async function markdownToDocument(text, dir, loadImage) {
  // A picture referenced again is read once.
  const images = new Map();
  const loadOnce = (href, from) => {
    const key = `${from}\n${href}`;
    if (!images.has(key)) images.set(key, Promise.resolve().then(() => loadImage(href, from)));
    return images.get(key);
  };
  const ctx = { quote: false, indent: 0, dir: dir ?? null, loadImage: loadOnce, numbering: new ListNumbering() };
  const children = [];
  const tokens = markdownTokens(text, { footnotes: true });
  for (const token of tokens) children.push(...(await docxBlock(token, ctx)));
  return new Document({
    footnotes: await docxFootnotes(tokens[0], ctx),
    numbering: { config: ctx.numbering.config() },
    // Chinese text: its language and face, so that Word and LibreOffice set it in a Chinese font.
    ...(holdsCjk(text) ? { styles: { default: { document: { run: { font: { eastAsia: CJK_SANS }, language: { eastAsia: EAST_ASIAN_LANG } } } } } } : {}),
    sections: [{ children: children.length ? children : [new Paragraph({ children: [] })] }],
  });
}

/** The .docx file of a Markdown text, as Base64. `dir` is the document's folder (or null). */
export async function markdownToDocx(text, dir, loadImage) {
  const blob = await Packer.toBlob(await markdownToDocument(text, dir, loadImage));
  return bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
}
