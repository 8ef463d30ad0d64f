// The size syntax of images and the reading and rewriting of HTML image
// tags, plain text in, plain values out; and how the live preview draws
// images.
import { parseWikiLink } from './wiki_model.js';

const SIZE_SUFFIX = /^([\s\S]*)\|(\d+)(?:x(\d+))?$/;

/**
 * An image's alt text with an optional size at its end: "logo|300" is 300px
 * wide, "logo|300x200" 300 by 200. Returns { alt, width, height } with the
 * numbers null when absent.
 */
export function parseImageSize(alt) {
  const m = SIZE_SUFFIX.exec(alt);
  if (!m) return { alt, width: null, height: null };
  return { alt: m[1], width: Number(m[2]), height: m[3] === undefined ? null : Number(m[3]) };
}

// One attribute of a tag: its name, then optionally "=" and a value in
// double quotes, single quotes or bare.
const ATTRIBUTE = /\s*([^\s"'>/=]+)(?:\s*=\s*("([^"]*)"|'([^']*)'|[^\s"'=<>`]+))?|\s*\//y;

/**
 * The first "<img" tag of `html` (letters in any case): where it lies and
 * its attributes, each { name (lower case), value, quoted, from, to } with
 * offsets into `html` (to of the whole attribute, valueFrom..valueTo of its
 * value). Null when there is no such tag.
 */
export function findImgTag(html) {
  const start = html.search(/<img(?=[\s/>])/i);
  if (start < 0) return null;
  const attrs = [];
  let pos = start + 4;
  for (;;) {
    ATTRIBUTE.lastIndex = pos;
    const m = ATTRIBUTE.exec(html);
    if (!m || m[0].length === 0) break;
    if (m[1] !== undefined) {
      const raw = m[2];
      const quoted = raw !== undefined && (raw[0] === '"' || raw[0] === "'");
      const value = raw === undefined ? '' : quoted ? raw.slice(1, -1) : raw;
      const valueTo = pos + m[0].length - (quoted ? 1 : 0);
      attrs.push({
        name: m[1].toLowerCase(),
        value,
        quoted,
        from: pos,
        to: pos + m[0].length,
        valueFrom: valueTo - value.length,
        valueTo,
      });
    }
    pos += m[0].length;
  }
  const close = html.indexOf('>', pos);
  return { from: start, to: close < 0 ? html.length : close + 1, attrs };
}

const attr = (tag, name) => tag.attrs.find((a) => a.name === name);

// The declarations of a style attribute, with their text as written.
const declarations = (style) => style.split(';');
const property = (decl) => decl.slice(0, decl.indexOf(':')).trim().toLowerCase();
const value = (decl) => decl.slice(decl.indexOf(':') + 1).trim();
const PX_WIDTH = /^(\d+(?:\.\d+)?)px$/i;
const ZOOM = /^(\d+(?:\.\d+)?%?)$/;

/**
 * The image of the first "<img" tag of `html`: { src, width, height, zoom }
 * (width and height numbers or null, zoom the text of the style's zoom or
 * null), or null when the tag has no quoted src.
 */
export function parseImgTag(html) {
  const tag = findImgTag(html);
  if (!tag) return null;
  const src = tag.attrs.find((a) => a.name === 'src' && a.quoted);
  if (!src) return null;
  const number = (a) => {
    const m = a && /^\d+/.exec(a.value.trim());
    return m ? Number(m[0]) : null;
  };
  let width = number(attr(tag, 'width'));
  const height = number(attr(tag, 'height'));
  let zoom = null;
  const style = attr(tag, 'style');
  if (style) {
    for (const decl of declarations(style.value)) {
      if (!decl.includes(':')) continue;
      const name = property(decl);
      const v = value(decl);
      if (name === 'width' && PX_WIDTH.test(v)) width = Math.trunc(Number(PX_WIDTH.exec(v)[1]));
      else if (name === 'zoom' && ZOOM.test(v)) zoom = v;
    }
  }
  return { src: src.value, width, height, zoom };
}

/**
 * `html` with the width of its first image tag set to `width` pixels: the
 * tag's zoom and pixel-width declarations go (an empty style attribute with
 * them), then its first width attribute takes the new value, or one is put
 * right after "<img". Everything outside that tag stays as it is.
 */
export function setImgTagWidth(html, width) {
  const tag = findImgTag(html);
  if (!tag) return html;
  const edits = [];
  const style = attr(tag, 'style');
  if (style) {
    const kept = declarations(style.value).filter((decl) => {
      if (!decl.includes(':')) return true;
      const name = property(decl);
      return !(name === 'zoom' || (name === 'width' && PX_WIDTH.test(value(decl))));
    });
    const rest = kept.join(';').trim();
    if (rest.replaceAll(';', '').trim() === '') edits.push({ from: style.from, to: style.to, insert: '' });
    else if (rest !== style.value) {
      const q = html[style.valueFrom - 1] === "'" ? "'" : '"';
      edits.push({ from: style.valueFrom - (style.quoted ? 1 : 0), to: style.valueTo + (style.quoted ? 1 : 0), insert: q + rest + q });
    }
  }
  const old = attr(tag, 'width');
  if (old) edits.push({ from: old.from, to: old.to, insert: `${/^\s*/.exec(html.slice(old.from, old.to))[0]}width="${width}"` });
  else edits.push({ from: tag.from + 4, to: tag.from + 4, insert: ` width="${width}"` });
  edits.sort((a, b) => b.from - a.from);
  let out = html;
  for (const e of edits) out = out.slice(0, e.from) + e.insert + out.slice(e.to);
  return out;
}

const MARKDOWN_IMAGE_WHOLE = /^!\[([^\]]*)\]\(([\s\S]*)\)$/;

/**
 * The source of an image after a resize to `width` pixels, or null when
 * `text` is not an image of the kind `kind` names ("Image" for Markdown, else
 * HTML). A Markdown image keeps only the new width: "![a|300x200](b.png)"
 * becomes "![a|250](b.png)".
 */
export function resizedImageSource(kind, text, width) {
  if (kind === 'Image') {
    const m = MARKDOWN_IMAGE_WHOLE.exec(text);
    if (!m) return null;
    return `![${m[1].replace(/\|\d+(?:x\d+)?$/, '')}|${width}](${m[2]})`;
  }
  if (!parseImgTag(text)) return null;
  return setImgTagWidth(text, width);
}

// The live preview's images (handlers of its walk, see preview_model.js): a
// Markdown image or an HTML image tag on one line drawn as the image, an
// embed in running text as the name it embeds.
const MARKDOWN_IMAGE = /^!\[([^\]]*)\]\(([^)\s]+)/;
const INLINE_EMBED = /^!\[\[([^[\]\n]+)\]\]$/;

/** The size string of an HTML image: "|W", "|WxH" or empty (a height alone is ignored). */
export function imgTagSizeText(img) {
  if (img.width == null) return '';
  return img.height == null ? `|${img.width}` : `|${img.width}x${img.height}`;
}

/** Whether the image node `image` is an embed alone on its line ("![[file]]"), which goes with the whole line. */
export function isEmbedLine(cx, image) {
  const src = cx.text(image.from, image.to);
  return src.startsWith('![[') && src.endsWith(']]') && cx.doc.lineAt(image.from).text.trim() === src;
}

function image(cx, ref) {
  if (!cx.nodeTouched(ref)) {
    const src = cx.text(ref.from, ref.to);
    const m = MARKDOWN_IMAGE.exec(src);
    // An alt text over several lines stays raw, marks included.
    if (src.includes('\n')) return false;
    if (m) {
      cx.widget(ref.from, ref.to, { type: 'image', src: m[2], alt: m[1], zoom: null });
      return false;
    }
    // An embed in running text shows the name it embeds, as one piece:
    // hidden brackets after the name would take End and a click past the
    // line's end (both land after the last shown character).
    const embed = INLINE_EMBED.exec(src);
    if (embed && !isEmbedLine(cx, ref)) {
      cx.widget(ref.from, ref.to, { type: 'embed', name: parseWikiLink(embed[1]).label });
      return false;
    }
  }
  return undefined;
}

function htmlImage(cx, ref) {
  if (!cx.nodeTouched(ref)) {
    const html = cx.text(ref.from, ref.to);
    // A tag or block over several lines stays raw.
    const img = html.includes('\n') ? null : parseImgTag(html);
    if (img) {
      cx.widget(ref.from, ref.to, { type: 'image', src: img.src, alt: imgTagSizeText(img), zoom: img.zoom });
      return false;
    }
  }
  return undefined;
}

export const IMAGE_HANDLERS = Object.freeze({ Image: image, HTMLTag: htmlImage, HTMLBlock: htmlImage });
