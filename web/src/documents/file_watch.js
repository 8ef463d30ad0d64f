// The watch on the active document's file: a change on disk reloads a clean
// document and offers a choice for a dirty one; a file that is gone or no
// longer reads as text is told of, and its tab counts as unsaved. A change
// is a change of the file's bytes (its size and digest), whatever its time
// says.
import { watchFile } from '../core/bridge.js';
import { fileStamp } from '../core/commands.js';
import { DOCUMENT_REPLACED, emit } from '../core/events.js';
import { fileName } from '../core/paths.js';
import { activeDirty, activeMtime, currentPath } from '../core/state.js';
import { setStatus } from '../core/status.js';
import { reloadDocumentText, replaceDocumentText } from '../editor/document_text.js';
import { editorView } from '../editor/view.js';
import { markClean, markDirty } from './dirty.js';
import { readDocumentText } from './document_read.js';
import { tabStore } from './tab_store.js';
import { decodeFileText } from './text_format.js';

const WATCH_DELAY_MS = 400;

let stopWatch = null;
let watchGeneration = 0;
// The paths our own saves are writing now, with how many writes each: the
// watch sees such a write before the save has read the file's new stamp,
// and must not take it for another program's.
const ownWrites = new Map();

/** Runs `write` (a save of `path`); the watch passes over the file meanwhile. */
export async function asOwnWrite(path, write) {
  ownWrites.set(path, (ownWrites.get(path) ?? 0) + 1);
  try {
    return await write();
  } finally {
    const left = ownWrites.get(path) - 1;
    if (left > 0) ownWrites.set(path, left);
    else ownWrites.delete(path);
  }
}

// The stamp a tab keeps for a file that another program took away: any file
// that appears under the name later differs from it.
const GONE = Object.freeze({ mtime: 0, size: -1, digest: '' });

/**
 * What the file at `path` holds now (the FileStamp of `file_stamp`): null
 * when no file has that name, undefined when it cannot be told.
 */
export async function readStamp(path) {
  try {
    return (await fileStamp({ path })) ?? null;
  } catch {
    return undefined;
  }
}

/** Reads the active file's stamp, then watches it. */
export async function refreshMtimeAndWatch() {
  const tabId = tabStore.activeId;
  const path = currentPath();
  const stamp = path === null ? null : await readStamp(path);
  // A stamp read for a tab goes to that tab, also when another one is active by now.
  tabStore.recordStamp(tabId, path, stamp);
  if (tabId === tabStore.activeId) await watchActiveFile();
}

/** Watches the active document's file (and nothing else). */
export async function watchActiveFile() {
  const generation = ++watchGeneration;
  if (stopWatch) {
    const stop = stopWatch;
    stopWatch = null;
    stop();
  }
  const path = currentPath();
  if (path === null) return;
  let stop;
  try {
    stop = await watchFile(path, () => onFileChanged(path), { delayMs: WATCH_DELAY_MS, recursive: false });
  } catch {
    return; // the document is then not watched
  }
  if (generation !== watchGeneration) stop();
  else stopWatch = stop;
}

function onFileChanged(path) {
  if (currentPath() === path) checkActiveFile();
}

/**
 * Compares the active file with the stamp its tab knows and, when the file
 * was changed outside, does what the watch does: reloads a clean document,
 * offers a choice for a dirty one, tells of a file that is gone. The watch
 * calls it on each change, and the activation of a tab, whose file may have
 * changed while another tab was shown.
 */
export async function checkActiveFile() {
  const tabId = tabStore.activeId;
  const path = currentPath();
  if (path === null || ownWrites.has(path)) return;
  const stamp = await readStamp(path);
  if (stamp === undefined || tabId !== tabStore.activeId || currentPath() !== path || ownWrites.has(path)) return;
  if (stamp === null) return fileGone(tabId, path);
  // A first reading only sets the stamp.
  if (tabStore.changedOnDisk(tabId, path, stamp)) return reloadFromDisk(stamp);
  else tabStore.recordStamp(tabId, path, stamp);
}

// The active tab's file was deleted or moved away by another program: its
// text now lives only in the tab, which counts as unsaved (closing it asks;
// a save writes the file again). Told once, until a file is there again.
function fileGone(tabId, path) {
  const known = tabStore.find(tabId)?.stamp;
  if (!known || known === GONE) return;
  tabStore.recordStamp(tabId, path, GONE);
  markDirty();
  showNotice(tabId, path, `${fileName(path)} 已被其它程序删除或移走`, null);
}

/** A tab became active: its file may have changed while another tab was shown (a new tab reads its stamp itself). */
export function checkActivatedFile() {
  if (activeMtime() !== null) checkActiveFile();
}

function hide(el) {
  el.classList.add('hidden');
}

/**
 * The active file changed on disk (it holds `stamp` now): reload a clean
 * document, offer a choice for a dirty one. The tab takes the new stamp once
 * its text is the file's or the user chose to keep theirs; until then a save
 * asks before it overwrites the change. A file that no longer reads as text
 * (another encoding, too big) is told of, and the tab keeps its text as
 * unsaved.
 */
async function reloadFromDisk(stamp) {
  const path = currentPath();
  if (path === null) return;
  const tabId = tabStore.activeId;
  let raw;
  let error = null;
  try {
    raw = await readDocumentText(path);
  } catch (e) {
    error = String(e);
  }
  // The text belongs to the document it was read for.
  if (tabId !== tabStore.activeId || currentPath() !== path) return;
  if (error !== null) {
    if (!activeDirty()) markDirty();
    showNotice(tabId, path, `${fileName(path)} 已被其它程序修改，但无法读取：${error}`, { stamp });
    return;
  }
  const { text, format } = decodeFileText(raw);
  if (activeDirty()) {
    showNotice(tabId, path, `${fileName(path)} 已被其它程序修改`, { stamp, text, format });
    return;
  }
  tabStore.recordStamp(tabId, path, stamp);
  reloadDocumentText(text);
  tabStore.setFormat(tabId, format);
  emit(DOCUMENT_REPLACED, { id: tabId });
  setStatus('已载入外部修改');
}

// The tab and path the notice is shown for, while it is shown.
let noticeFor = null;

/**
 * A save wrote the tab's file over the outside change: the notice's choice
 * is made (its 重新载入 would bring back text the file no longer holds).
 */
export function dismissExternalNotice(tabId, path) {
  if (noticeFor?.tabId !== tabId || noticeFor.path !== path) return;
  noticeFor = null;
  hide(document.getElementById('external-toast'));
}

/**
 * The notice of an outside change of `path`, with `info` as its text. With
 * `change.text` (and its `format`) it offers to reload that text; its
 * `change.stamp` is what the file holds now, which 保留我的 takes (the next
 * save overwrites the file without asking again).
 */
function showNotice(tabId, path, info, change) {
  const toast = document.getElementById('external-toast');
  noticeFor = { tabId, path };
  document.getElementById('external-info').textContent = info;
  toast.classList.remove('hidden');
  const reload = document.getElementById('external-reload');
  reload.classList.toggle('hidden', change?.text === undefined);
  reload.onclick = () => {
    if (tabId === tabStore.activeId && currentPath() === path) {
      tabStore.recordStamp(tabId, path, change.stamp);
      replaceDocumentText(change.text);
      tabStore.setFormat(tabId, change.format);
      markClean();
    }
    noticeFor = null;
    hide(toast);
    editorView.focus();
  };
  document.getElementById('external-keep').onclick = () => {
    if (change) tabStore.recordStamp(tabId, path, change.stamp);
    noticeFor = null;
    hide(toast);
    editorView.focus();
  };
}
