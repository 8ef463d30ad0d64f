// The naming rules of the imports: the folder a TextPack unpacks into, the
// text file a TextBundle opens, the Word import's base name, picture prefix
// and the free name of a picture; the size check of a Word file's members
// before anything is inflated. Pure.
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

/**
 * The status after a Word import: the pictures written under media/, and
 * those left out because the file does not hold them (named by link or alt
 * text where they have one).
 */
export function importedStatus(count, missing = []) {
  const notes = [];
  if (count > 0) notes.push(`含 ${count} 张图片，在 media/ 下`);
  if (missing.length) {
    const names = missing.filter((name) => name !== '');
    notes.push(`${missing.length} 张图片不在文件内，未导入${names.length ? `：${names.join('、')}` : ''}`);
  }
  return notes.length ? `已导入 ✓（${notes.join('；')}）` : '已导入 ✓';
}

/** "media/a-image1.png" -> "media/a-image1-k.png" (k >= 2): still a plain link target. */
export function imageCandidate(name, k) {
  const folder = name.slice(0, name.lastIndexOf('/') + 1);
  return folder + numberedName(name.slice(folder.length), k);
}

/** The most one member of a Word file may declare it inflates to. */
export const DOCX_MEMBER_LIMIT = 32 * 1024 * 1024;
/** The most all members of a Word file together may declare. */
export const DOCX_TOTAL_LIMIT = 128 * 1024 * 1024;

const MiB = (n) => `${Math.ceil(n / (1024 * 1024))} MB`;

/**
 * The members of a ZIP file as its central directory declares them:
 * [{ name, size }] (size: inflated bytes; a ZIP64 size counts as Infinity),
 * or null when no central directory is found.
 */
export function zipMembers(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const stop = Math.max(0, bytes.length - 22 - 0xffff);
  let end = -1;
  for (let i = bytes.length - 22; i >= stop; i--)
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  if (end < 0) return null;
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const members = [];
  const names = new TextDecoder();
  for (let k = 0; k < count; k++) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) return null;
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const skip = nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    members.push({ name: names.decode(bytes.subarray(at + 46, at + 46 + nameLength)), size: size === 0xffffffff ? Infinity : size });
    at += 46 + skip;
  }
  return members;
}

/**
 * Why a Word file is refused before it is inflated, or null: a member, or
 * all of them together, declaring more than a document needs.
 */
export function docxSizeProblem(members) {
  let total = 0;
  for (const { name, size } of members ?? []) {
    if (size > DOCX_MEMBER_LIMIT) return `文件内的 ${name} 解压后超过 ${MiB(DOCX_MEMBER_LIMIT)}，不像是文档`;
    total += size;
  }
  if (total > DOCX_TOTAL_LIMIT) return `文件解压后超过 ${MiB(DOCX_TOTAL_LIMIT)}，不像是文档`;
  return null;
}
