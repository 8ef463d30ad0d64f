// What the exports ask of the native side alike: the save dialog of one file
// type, and a local image read as a data URL.
import { dialog } from '../core/bridge.js';
import { readImageDataUrl } from '../core/commands.js';
import { imagePathCandidates } from './render_model.js';

/** The path chosen for "<base>.<extension>" under the one filter `label`; null when the dialog is cancelled. */
export async function askExportPath(base, extension, label) {
  const path = await dialog.save({ defaultPath: `${base}.${extension}`, filters: [{ name: label, extensions: [extension] }] });
  return typeof path === 'string' && path !== '' ? path : null;
}

/** A local image source as a data URL: the first of its spellings that reads; null when none does. */
export async function readLocalImage(src, dir) {
  for (const path of imagePathCandidates(src, dir)) {
    try {
      return await readImageDataUrl({ path });
    } catch {
      // the next spelling
    }
  }
  return null;
}
