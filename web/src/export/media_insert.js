// Pictures and videos into the documents: a pasted image goes to the user's
// upload command or into `assets/` beside the document, and its link into
// the place it was pasted into once it is stored; dropped documents open, a
// dropped Word file is imported, dropped images and videos are copied into
// `assets/` and referred to at the cursor.
import { dialog, listen, readClipboardImage } from '../core/bridge.js';
import { copyFile, pathsExist, uploadImage, writeBinaryFile } from '../core/commands.js';
import { fileName } from '../core/paths.js';
import { setStatus } from '../core/status.js';
import { editorView } from '../editor/view.js';
import { activeDocFolder } from '../core/state.js';
import { fillPlace, forgetPlace, takePlace } from '../editor/pending_places.js';
import { editTab } from '../documents/dirty.js';
import { tabStore } from '../documents/tab_store.js';
import {
  bytesToBase64,
  droppedMediumMarkup,
  imageExtFor,
  nextFreeName,
  safeAssetName,
  sortDrop,
  uploadAddress,
} from './media_model.js';

// What start-up hands in from the other areas.
const hooks = {
  imageSettings: () => ({ imgMode: 'local', imgCommand: '' }),
  saveDocument: async () => false,
  routeOpenPaths: async () => {},
  importDocx: async () => {},
};

/** Replaces every range of the selection by the text (the cursor after each) and focuses the editor. */
export function insertAtCursor(text) {
  if (!editorView) return;
  editorView.dispatch(editorView.state.replaceSelection(text), { userEvent: 'input.paste', scrollIntoView: true });
  editorView.focus();
}

async function pathExists(path) {
  const answer = await pathsExist({ paths: [path] });
  return Array.isArray(answer) && answer[0] === true;
}

/** The active document's folder; an untitled document is saved first when the user agrees. Null otherwise. */
export async function ensureSavedFolder(label) {
  const folder = activeDocFolder();
  if (folder) return folder;
  let choice;
  try {
    choice = await dialog.message({
      title: '先保存文档？',
      message: `${label}会复制到文档旁的 assets/ 文件夹，需要先保存当前文档。`,
      kind: 'info',
      buttons: ['保存…', '取消'],
    });
  } catch {
    return null;
  }
  if (choice !== 0) return null;
  if (!(await hooks.saveDocument())) return null;
  return activeDocFolder();
}

// Names of pasted images handed out in this page: a second paste within the
// same millisecond, or one whose write is still under way, takes the next name.
const pastedNames = new Set();

// The place of a paste in the shown tab, which its link fills once the
// image is stored, whichever tab is shown by then.
function pastePlace() {
  const { id, effects } = takePlace(editorView.state);
  editorView.dispatch({ effects });
  return { tabId: tabStore.activeId, id };
}

// Fills the paste's place with `text`; false when its tab was closed (or its
// text replaced whole) meanwhile.
function fillPastePlace(place, text) {
  if (!editTab(place.tabId, (state) => fillPlace(state, place.id, text))) return false;
  if (place.tabId === tabStore.activeId) editorView.focus();
  return true;
}

// A paste whose link never comes (the upload or the write failed, no
// folder was chosen) lets go of its place; its tab's text is not touched.
function forgetPastePlace(place) {
  const effects = forgetPlace(place.id);
  if (place.tabId === tabStore.activeId) editorView.dispatch({ effects });
  else if (tabStore.find(place.tabId)) tabStore.keepState(place.tabId, tabStore.stateOf(place.tabId).update({ effects }).state);
}

/** A pasted image: uploaded by the user's command, or stored as assets/image-<ms>.<ext>. */
export async function handlePastedImage(bytes, mime) {
  const ext = imageExtFor(mime);
  const dataBase64 = bytesToBase64(bytes);
  const { imgMode, imgCommand } = hooks.imageSettings();
  const place = pastePlace();
  if (imgMode === 'command' && String(imgCommand ?? '').trim() !== '') {
    try {
      setStatus('正在上传图片…');
      const address = uploadAddress(await uploadImage({ command: imgCommand, ext, dataBase64 }));
      if (address === '') throw new Error('命令未返回 URL');
      if (fillPastePlace(place, `![](${address})`)) setStatus('图片已上传 ✓');
      else setStatus(`图片已上传，但粘贴它的文档已关闭，链接未插入：${address}`);
    } catch (e) {
      forgetPastePlace(place);
      setStatus(`图片上传失败：${e}`);
    }
    return;
  }
  const folder = await ensureSavedFolder('粘贴的图片');
  if (!folder) {
    forgetPastePlace(place);
    return;
  }
  let name;
  try {
    name = await nextFreeName(
      `image-${Date.now()}.${ext}`,
      async (candidate) => pastedNames.has(`${folder}/${candidate}`) || (await pathExists(`${folder}/assets/${candidate}`)),
    );
    pastedNames.add(`${folder}/${name}`);
    await writeBinaryFile({ path: `${folder}/assets/${name}`, dataBase64 });
  } catch (e) {
    forgetPastePlace(place);
    setStatus(`保存图片失败：${e}`);
    return;
  }
  if (fillPastePlace(place, `![](assets/${name})`)) setStatus('图片已存入 assets/ ✓');
  else setStatus(`图片已存入 assets/${name}，但粘贴它的文档已关闭，链接未插入`);
}

const base64ToBytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

/** The image the clipboard holds, read by the shell (the paste event carries none here), or null. */
async function clipboardImage() {
  try {
    const answer = await readClipboardImage();
    if (answer && typeof answer.dataBase64 === 'string' && answer.dataBase64 !== '')
      return { bytes: base64ToBytes(answer.dataBase64), mime: String(answer.mime ?? 'image/png') };
  } catch {
    // no image to be had
  }
  return null;
}

// Pastes that carried no plain text, held back from the editor.
const heldBack = new WeakSet();

/**
 * The listener of "paste" on #editor in the capturing phase, before the
 * editor's own: a paste without plain text is an image's (or nothing). The
 * editor would paste what the web view makes of such a clipboard instead (an
 * SVG image's markup), so here the paste only removes the selected text.
 */
function holdBackPasteWithoutText(event) {
  const data = event.clipboardData;
  if (!data || !editorView?.contentDOM.contains(event.target) || data.getData('text/plain') !== '') return;
  event.preventDefault();
  heldBack.add(event);
  if (!editorView.state.selection.ranges.every((r) => r.empty))
    editorView.dispatch(editorView.state.replaceSelection(''), { userEvent: 'input.paste' });
}

/** The listener of "paste" on #editor: runs after the editor has pasted the text. */
export async function handlePaste(event) {
  for (const item of event.clipboardData?.items ?? []) {
    if (item.kind !== 'file' || !item.type.startsWith('image/')) continue;
    const file = item.getAsFile();
    if (!file) continue;
    event.preventDefault();
    await handlePastedImage(new Uint8Array(await file.arrayBuffer()), file.type || item.type);
    return;
  }
  // Read now: the event's data is gone once it has been handled.
  const addresses = heldBack.has(event) ? event.clipboardData.getData('text/uri-list') : '';
  const image = await clipboardImage();
  if (image) await handlePastedImage(image.bytes, image.mime);
  // No image after all: addresses (a URI list) go in as the editor pastes them.
  else if (addresses) insertAtCursor(addresses);
}

/**
 * The copy of a dropped medium in the folder's assets: under its own name made
 * safe, or the next free one when another file has that name. A medium that
 * already lies there is used as it is.
 */
async function placeDroppedMedium(path, folder) {
  const dest = (name) => `${folder}/assets/${name}`;
  const name = await nextFreeName(safeAssetName(fileName(path, true)), async (candidate) =>
    dest(candidate) === path ? false : pathExists(dest(candidate)),
  );
  if (dest(name) !== path) await copyFile({ src: path, dest: dest(name) });
  return name;
}

/** The shell's "drop": documents open, the first Word file is imported, media are copied and inserted. */
export async function handleFileDrop(payload) {
  const { documents, words, media, any } = sortDrop(payload?.paths);
  if (documents.length) await hooks.routeOpenPaths(documents);
  if (words.length) {
    await hooks.importDocx(words[0]);
    if (words.length > 1) setStatus('一次导入一个 Word 文档，已取第一个');
  }
  if (!media.length) {
    if (!documents.length && !words.length && any > 0)
      setStatus('暂不支持该类型（可拖入 .md / .txt / .docx / TextBundle / 图片 / 视频）');
    return;
  }
  const folder = await ensureSavedFolder('拖入的图片/视频');
  if (!folder) return;
  for (const path of media) {
    try {
      insertAtCursor(droppedMediumMarkup(await placeDroppedMedium(path, folder)));
    } catch (e) {
      setStatus(`拖入失败：${e}`);
      return;
    }
  }
  setStatus('已复制到 assets/ ✓');
}

/** Start-up, last: the paste listeners on #editor and, inside the shell, the drop listener. */
export function installMediaInsertion(given, { shell = true } = {}) {
  Object.assign(hooks, given);
  const editor = document.getElementById('editor');
  editor?.addEventListener('paste', holdBackPasteWithoutText, true);
  editor?.addEventListener('paste', (e) => {
    handlePaste(e).catch((err) => console.error('paste failed', err));
  });
  if (shell) listen('drop', ({ payload }) => handleFileDrop(payload).catch((err) => console.error('drop failed', err)));
}
