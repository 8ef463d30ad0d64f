// Imports: TextBundle folders, TextPack files (unpacked beside themselves)
// and Word documents (converted by the lazily loaded reader).
import { dialog, invoke } from '../core/bridge.js';
import { setStatus } from '../core/status.js';
import { openDocument } from '../documents/document_files.js';
import { bundleCandidate, bundleFolderFor, bundleTextEntry } from './import_model.js';

/** Opens the text file of a bundle folder; the bundle folder is then the document's folder. */
export async function openTextBundle(path) {
  let entries;
  try {
    entries = await invoke('list_dir', { path });
  } catch (e) {
    setStatus(`读取失败：${e}`);
    return;
  }
  const entry = bundleTextEntry(entries);
  if (!entry) {
    setStatus('不是有效的 TextBundle（缺 text.*）');
    return;
  }
  await openDocument(entry.path);
}

/** The first of "<name>.textbundle", "<name> (2).textbundle", … that does not exist. */
export async function freeBundleFolder(path) {
  for (let k = 1; ; k++) {
    const candidate = bundleCandidate(path, k);
    const [exists] = await invoke('paths_exist', { paths: [candidate] });
    if (!exists) return candidate;
  }
}

/** Unpacks a TextPack into a new bundle folder beside it and opens that. */
export async function openTextPack(path) {
  setStatus('正在解包…');
  let folder;
  try {
    folder = await freeBundleFolder(bundleFolderFor(path));
    await invoke('unzip_textpack', { srcPath: path, destDir: folder });
  } catch (e) {
    setStatus(`打开失败：${e}`);
    return;
  }
  await openTextBundle(folder);
}

/** The open dialog for a TextPack file (pack true) or a TextBundle folder. */
export async function openBundleDialog(pack) {
  let chosen;
  try {
    chosen = await dialog.open(
      pack
        ? { multiple: false, directory: false, filters: [{ name: 'TextPack', extensions: ['textpack'] }] }
        : { multiple: false, directory: true },
    );
  } catch (e) {
    setStatus(`打开失败：${e}`);
    return;
  }
  if (Array.isArray(chosen)) chosen = chosen[0];
  if (typeof chosen !== 'string' || chosen === '') return;
  await (pack ? openTextPack(chosen) : openTextBundle(chosen));
}
