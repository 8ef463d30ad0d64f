// Imports: TextBundle folders, TextPack files (unpacked beside themselves)
// and Word documents (converted by the lazily loaded reader).
import { dialog } from '../core/bridge.js';
import { listDir, pathsExist, readFileBase64, realPaths, unzipTextpack, writeBinaryFile, writeTextFile } from '../core/commands.js';
import { setStatus } from '../core/status.js';
import { dirName, isInsideFolder } from '../core/paths.js';
import { docDir } from '../core/state.js';
import { openDocument } from '../documents/document_files.js';
import { checkActiveFile } from '../documents/file_watch.js';
import { tabStore } from '../documents/tab_store.js';
import { callWordWorker } from './word_calls.js';
import { bundleCandidate, bundleFolderFor, bundleTextEntry, docxBaseName, docxImagePrefix, imageCandidate, importedStatus } from './import_model.js';

let reader = null;
/** The Word reader module, loaded once. */
export const loadWordReader = () =>
  (reader ??= import('./word_reader.js').catch((e) => {
    reader = null;
    throw e;
  }));

/**
 * Opens the text file of a bundle folder; the bundle folder is then the
 * document's folder. A text that leads out of the bundle (a link) is refused:
 * opening it would read, and saving it write, a file elsewhere.
 */
export async function openTextBundle(path) {
  let entry;
  let inside;
  try {
    entry = bundleTextEntry(await listDir({ path }));
    const [root, real] = entry ? await realPaths({ paths: [path, entry.path] }) : [];
    inside = isInsideFolder(real, root);
  } catch (e) {
    setStatus(`读取失败：${e}`);
    return;
  }
  if (!entry) {
    setStatus('不是有效的 TextBundle（缺 text.*）');
    return;
  }
  if (!inside) {
    setStatus(`不是有效的 TextBundle（${entry.name} 指向包外的文件）`);
    return;
  }
  await openDocument(entry.path);
}

/** The first of "<name>.textbundle", "<name> (2).textbundle", … that does not exist. */
export async function freeBundleFolder(path) {
  for (let k = 1; ; k++) {
    const candidate = bundleCandidate(path, k);
    const [exists] = await pathsExist({ paths: [candidate] });
    if (!exists) return candidate;
  }
}

/** Unpacks a TextPack into a new bundle folder beside it and opens that. */
export async function openTextPack(path) {
  setStatus('正在解包…');
  let folder;
  try {
    folder = await freeBundleFolder(bundleFolderFor(path));
    await unzipTextpack({ srcPath: path, destDir: folder });
  } catch (e) {
    setStatus(`打开失败：${e}`);
    return;
  }
  await openTextBundle(folder);
}

// The path a dialog answered (its first, where it answers a list), or null.
async function pickPath(kind, options) {
  let chosen = await dialog[kind](options);
  if (Array.isArray(chosen)) chosen = chosen[0];
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}

/** The open dialog for a TextPack file (pack true) or a TextBundle folder. */
export async function openBundleDialog(pack) {
  let chosen;
  try {
    chosen = await pickPath(
      'open',
      pack
        ? { multiple: false, directory: false, filters: [{ name: 'TextPack', extensions: ['textpack'] }] }
        : { multiple: false, directory: true, ...(docDir() ? { defaultPath: docDir() } : {}) },
    );
  } catch (e) {
    setStatus(`打开失败：${e}`);
    return;
  }
  if (!chosen) return;
  await (pack ? openTextPack(chosen) : openTextBundle(chosen));
}

/** A .docx file to { markdown, images, missing }; picture names begin with `prefix`. */
export async function docxToMarkdown(path, prefix = '') {
  const b64 = await readFileBase64({ path });
  const reader = await loadWordReader();
  // mammoth's conversion runs in the worker; turndown needs the page's DOM.
  const { html, images, missing } = await callWordWorker({ kind: 'import', b64, prefix }, { fallback: () => reader.docxBase64ToHtml(b64, prefix) });
  return { markdown: await reader.wordHtmlToMarkdown(html), images, missing };
}

const PICTURE_BATCH = 16;

/**
 * Writes a picture under the first of its names where no file is or the same
 * bytes already are; answers the name used.
 */
async function writePicture(folder, image) {
  for (let k = 1; ; k++) {
    const name = imageCandidate(image.name, k);
    const path = `${folder}/${name}`;
    const [exists] = await pathsExist({ paths: [path] });
    if (exists) {
      let same = false;
      try {
        same = (await readFileBase64({ path })) === image.b64;
      } catch {
        // unreadable: a name of its own
      }
      if (same) return name;
      continue;
    }
    await writeBinaryFile({ path, dataBase64: image.b64 });
    return name;
  }
}

/** Imports a Word document (asks for it without a path) into a Markdown file of the user's choosing. */
export async function importDocx(source = null) {
  let target;
  let base;
  try {
    source ??= await pickPath('open', { multiple: false, directory: false, filters: [{ name: 'Word 文档', extensions: ['docx'] }] });
    if (!source) return;
    base = docxBaseName(source);
    target = await pickPath('save', { defaultPath: `${base}.md`, filters: [{ name: 'Markdown', extensions: ['md'] }] });
    if (!target) return;
  } catch (e) {
    setStatus(`导入失败：${e?.message ?? e}`);
    return;
  }
  let count;
  let missing;
  try {
    setStatus('正在导入 Word 文档…');
    const converted = await docxToMarkdown(source, docxImagePrefix(base));
    const { markdown, images } = converted;
    missing = converted.missing ?? [];
    const folder = dirName(target);
    let text = markdown;
    // Pictures whose own name is free are written a batch at a time; the
    // others look for a name one by one (no candidate of one picture's series
    // is another picture's own name).
    const taken = images.length ? await pathsExist({ paths: images.map((image) => `${folder}/${image.name}`) }) : [];
    const free = images.filter((_, i) => !taken[i]);
    for (let i = 0; i < free.length; i += PICTURE_BATCH)
      await Promise.all(free.slice(i, i + PICTURE_BATCH).map((image) => writeBinaryFile({ path: `${folder}/${image.name}`, dataBase64: image.b64 })));
    for (const image of images.filter((_, i) => taken[i])) {
      const name = await writePicture(folder, image);
      if (name !== image.name) text = text.replaceAll(`](${image.name})`, () => `](${name})`);
    }
    await writeTextFile({ path: target, content: text });
    count = images.length;
  } catch (e) {
    setStatus(`导入失败：${e?.message ?? e}`);
    return;
  }
  try {
    const wasOpen = tabStore.findByPath(target) !== null;
    await openDocument(target);
    // A tab that had the target shows the imported text, as after an outside change.
    if (wasOpen) await checkActiveFile();
  } catch (e) {
    setStatus(`导入失败：${e?.message ?? e}`);
    return;
  }
  setStatus(importedStatus(count, missing));
}
