// The TextBundle a document is exported as: which files it carries, the
// names they get under `assets/`, the text with its references pointed at
// them, and `info.json`. Pure: no DOM, no native channel.
import { fileName, isInsideFolder, resolveLocalPath } from '../core/paths.js';
import { isEmbedType, refExtension } from '../live_preview/transclusion_model.js';
import { findFrontmatterBlock, indexFrontmatterKeys } from '../panels/frontmatter_model.js';
import { beforeFragment, FENCE_LINE, LINK_DESTINATION, NOT_LOCAL } from '../panels/znx_model.js';
import { CJK_FACES, EAST_ASIAN_LANG, holdsCjk } from './cjk_model.js';
import { numberedName } from './media_model.js';

/** The Markdown type identifier of a bundle's text. */
export const MARKDOWN_TYPE = 'net.daringfireball.markdown';
export const CREATOR_URL = 'https://nibrel.quarn.ai';
export const CREATOR_ID = 'ai.quarn.nibrel';

function percentDecoded(text) {
  if (!text.includes('%')) return text;
  try {
    return decodeURI(text);
  } catch {
    return text; // a broken percent sequence names the file as written
  }
}

/**
 * The assets a text's references bring: embeds and images (links bring none),
 * the first reference of each target, in order, with its kind. `abs` is where
 * the file is read: the target itself when it begins with "/", else beside
 * the document, else (untitled) the target as written; `decoded`, where the
 * target holds percent escapes, is the same for the target with them decoded.
 */
export function bundleCandidates(refs, folder) {
  const seen = new Set();
  const out = [];
  for (const { target, kind } of refs) {
    if ((kind !== 'embed' && kind !== 'image') || seen.has(target)) continue;
    seen.add(target);
    const resolve = (path) => resolveLocalPath(path, folder);
    const asset = { ref: target, kind, abs: resolve(target) };
    // "%E5%9B%BE.png" and "my%20pic.png" name files the way a link writes them.
    const decoded = percentDecoded(target);
    if (decoded !== target) asset.decoded = resolve(decoded);
    out.push(asset);
  }
  return out;
}

// What an image reference shows: pictures, videos and sounds.
const MEDIA_EXTENSIONS = new Set([
  ...['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg', 'avif'],
  ...['mp4', 'webm', 'mov', 'm4v', 'ogv'],
  ...['mp3', 'm4a', 'aac', 'wav', 'ogg', 'oga', 'opus', 'flac'],
]);

const showsAs = (kind, path) => (kind === 'embed' ? isEmbedType(path) : MEDIA_EXTENSIONS.has(refExtension(path)));

/**
 * Whether a bundle may carry an existing asset: the file its reference names
 * and the file it really is (`real`, every link followed) are both of a type
 * the reference shows, and, for a document inside a bundle, the file lies
 * inside that bundle (`bundleRoot`, without links; null for other documents).
 */
export function mayCarry({ kind, abs }, real, bundleRoot) {
  if (!showsAs(kind, abs) || !showsAs(kind, real)) return false;
  return bundleRoot === null || isInsideFolder(real, bundleRoot);
}

/** The status's note of the references a bundle left out ('' for none). */
export function refusedNote(refs) {
  return refs.length ? `；未打包 ${refs.length} 个引用：${refs.join('、')}` : '';
}

/** The folder of a document when that folder is a TextBundle, else null. */
export function bundleFolderOf(folder) {
  return typeof folder === 'string' && /\.textbundle$/i.test(folder) ? folder : null;
}

/**
 * Gives every asset its unique name under assets/: its file's own name, or
 * the next of name-2, name-3, … when that is taken. Names clash without regard
 * to letter case, as they would on a file system that ignores it; a ref seen
 * before gets its name again.
 */
export function assignAssetNames(assets) {
  const byRef = new Map();
  const given = new Set();
  return assets.map((asset) => {
    let name = byRef.get(asset.ref);
    if (name === undefined) {
      const base = fileName(asset.abs, true).trim() || 'asset';
      for (let k = 1; given.has((name = numberedName(base, k)).toLowerCase()); k++);
      given.add(name.toLowerCase());
      byRef.set(asset.ref, name);
    }
    return { ...asset, name };
  });
}

const EMBED = /!\[\[([^\]\n]+)\]\]/g;
const LINK = new RegExp(String.raw`(!?\[[^\]]*\]\()${LINK_DESTINATION}((?:\s[^)]*)?\))`, 'g');
// A destination with a space or a parenthesis in it is only read whole in angle brackets.
const destination = (path) => (/[\s()]/.test(path) ? `<${path}>` : path);

/** One piece of a line outside code: embeds, images and links of the bundle's assets to assets/<name>. */
export function rewriteRefsInSegment(segment, names) {
  const embedded = segment.replace(EMBED, (whole, content) => {
    const name = names.get(beforeFragment(content));
    return name === undefined ? whole : `![[assets/${name}]]`;
  });
  return embedded.replace(LINK, (whole, open, bracketed, bare, close) => {
    const target = (bracketed ?? bare).trim();
    if (NOT_LOCAL.test(target)) return whole;
    const name = names.get(beforeFragment(target));
    return name === undefined ? whole : `${open}${destination(`assets/${name}`)}${close}`;
  });
}

const CODE_SPAN = /(`[^`]*`)/;

/** The text with its references to the bundle's assets rewritten; frontmatter, fenced code and code spans stay. */
export function rewriteAssetRefs(text, names) {
  if (!names.size) return text;
  const lines = text.split('\n');
  const block = findFrontmatterBlock(lines);
  let inFence = false;
  for (let i = block ? block.endLine : 0; i < lines.length; i++) {
    const line = lines[i];
    if (FENCE_LINE.test(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence) continue;
    // split() with a captured separator: the odd pieces are the code spans.
    lines[i] = line
      .split(CODE_SPAN)
      .map((piece, k) => (k % 2 ? piece : rewriteRefsInSegment(piece, names)))
      .join('');
  }
  return lines.join('\n');
}

/** The text of info.json: two-space indentation, no final line break; "sourceURL" only with a file name. */
export function bundleInfoJson(fileName) {
  const info = {
    version: 2,
    type: MARKDOWN_TYPE,
    transient: false,
    creatorURL: CREATOR_URL,
    creatorIdentifier: CREATOR_ID,
    [CREATOR_ID]: { version: 1 },
  };
  if (fileName) info.sourceURL = fileName;
  return JSON.stringify(info, null, 2);
}

// A metadata value as pandoc reads it (Markdown): ASCII punctuation escaped,
// in YAML single quotes.
const metadataText = (s) => `'${String(s).replace(/[!-/:-@[-`{-~]/g, '\\$&').replace(/'/g, "''")}'`;

/**
 * The text pandoc converts: the document with what an output needs and its
 * frontmatter does not say added as metadata, at the top of its frontmatter
 * or in a block of its own before the text (pandoc reads only a first
 * block). EPUB: a title (the document's name) and a language; LaTeX of a text
 * with CJK writing: its language and the faces xelatex sets it in. Other
 * texts go unchanged.
 */
export function pandocInput(format, name, text) {
  // A byte-order mark would hide the frontmatter from pandoc once something stands before it.
  const body = text.replace(/^\uFEFF/, '');
  const fields = [];
  if (format === 'epub') fields.push(['title', metadataText(name)], ['lang', holdsCjk(body) ? EAST_ASIAN_LANG : 'en']);
  // xelatex sets it with babel's Chinese line breaking, in faces that hold
  // both the Chinese and the Latin letters.
  if (format === 'latex' && holdsCjk(body)) fields.push(['lang', EAST_ASIAN_LANG], ...Object.entries(CJK_FACES).map(([key, face]) => [key, metadataText(face)]));
  const own = findFrontmatterBlock(body.split('\n'));
  const said = own ? indexFrontmatterKeys(own.body) : new Map();
  const lines = fields.filter(([key]) => !said.has(key)).map(([key, value]) => `${key}: ${value}`);
  // babel's name of the language, with the language only.
  if (format === 'latex' && lines.includes(`lang: ${EAST_ASIAN_LANG}`)) lines.splice(1, 0, 'babel-lang: chinese-simplified');
  if (!lines.length) return text;
  if (own) return body.replace(/^[^\n]*\n/, (fence) => `${fence}${lines.join('\n')}\n`);
  return `---\n${lines.join('\n')}\n---\n\n${body}`;
}
