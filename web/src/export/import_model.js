// The naming rules of the imports: the folder a TextPack unpacks into, the
// text file a TextBundle opens, the Word import's base name, picture prefix
// and the free name of a picture. Pure.
import { dirName, fileName } from '../core/paths.js';
import { numberedName } from './media_model.js';

/** The bundle folder a TextPack unpacks into first: "<folder>/<name>.textbundle". */
export function bundleFolderFor(packPath) {
  const name = fileName(packPath).replace(/\.textpack$/i, '') || 'bundle';
  return `${dirName(packPath)}/${name}.textbundle`;
}

/** The k-th candidate (k >= 2) of a bundle folder: "<name> (k).textbundle". */
export function bundleCandidate(path, k) {
  return k < 2 ? path : `${path.replace(/\.textbundle$/i, '')} (${k}).textbundle`;
}

const BUNDLE_TEXT = /^text\.(?:markdown|md|mdown|txt)$/i;

/** The first file entry of a listing named text.markdown / .md / .mdown / .txt, or null. */
export function bundleTextEntry(entries) {
  if (!Array.isArray(entries)) return null;
  return entries.find((e) => e && !e.is_dir && BUNDLE_TEXT.test(String(e.name))) ?? null;
}

/** The Word import's base name: the file name without ".docx", or "导入文档". */
export function docxBaseName(path) {
  return fileName(path).replace(/\.docx$/i, '') || '导入文档';
}

/** Picture names of an import begin with this: unsafe characters and blanks become "_", then "-". */
export function docxImagePrefix(base) {
  return `${base.replace(/[\\/:*?"<>|]+/g, '_').replace(/\s+/g, '_')}-`;
}

/** "media/a-image1.png" -> "media/a-image1-k.png" (k >= 2): still a plain link target. */
export function imageCandidate(name, k) {
  const folder = name.slice(0, name.lastIndexOf('/') + 1);
  return folder + numberedName(name.slice(folder.length), k);
}
