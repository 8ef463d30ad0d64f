// The watch on the active document's file: a change on disk reloads a clean
// document and offers a choice for a dirty one.
import { invoke, watchFile } from '../core/bridge.js';
import { DOCUMENT_REPLACED, emit } from '../core/events.js';
import { fileName } from '../core/paths.js';
import { activeDirty, activeMtime, currentPath } from '../core/state.js';
import { setStatus } from '../core/status.js';
import { reloadDocumentText, replaceDocumentText } from '../editor/document_text.js';
import { editorView } from '../editor/view.js';
import { markClean } from './dirty.js';
import { readDocumentText } from './document_read.js';
import { tabStore } from './tab_store.js';
import { decodeFileText } from './text_format.js';

const WATCH_DELAY_MS = 400;

let stopWatch = null;
let watchGeneration = 0;

/** The file time of a path in ms, or null when it cannot be read. */
export async function readMtime(path) {
  try {
    return (await invoke('file_mtime', { path })) ?? null;
  } catch {
    return null;
  }
}

/** Reads the active file's time, then watches it. */
export async function refreshMtimeAndWatch() {
  const tabId = tabStore.activeId;
  const path = currentPath();
  const mtime = path === null ? null : await readMtime(path);
  // A time read for a tab goes to that tab, also when another one is active by now.
  tabStore.recordMtime(tabId, path, mtime);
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
 * Compares the active file's time with the one its tab knows and, when the
 * file was changed outside, does what the watch does: reloads a clean
 * document, offers a choice for a dirty one. The watch calls it on each
 * change, and the activation of a tab, whose file may have changed while
 * another tab was shown.
 */
export async function checkActiveFile() {
  const tabId = tabStore.activeId;
  const path = currentPath();
  if (path === null) return;
  const mtime = await readMtime(path);
  if (mtime === null || tabId !== tabStore.activeId || currentPath() !== path) return;
  // A first reading only sets the time.
  if (tabStore.changedOnDisk(tabId, path, mtime)) return reloadFromDisk(mtime);
  else tabStore.recordMtime(tabId, path, mtime);
}

/** A tab became active: its file may have changed while another tab was shown (a new tab reads its time itself). */
export function checkActivatedFile() {
  if (activeMtime() !== null) checkActiveFile();
}

function hide(el) {
  el.classList.add('hidden');
}

/**
 * The active file changed on disk (its time is now `mtime`): reload a clean
 * document, offer a choice for a dirty one. The tab takes the new time once
 * its text is the file's or the user chose to keep theirs; until then a save
 * asks before it overwrites the change.
 */
async function reloadFromDisk(mtime) {
  const path = currentPath();
  if (path === null) return;
  const tabId = tabStore.activeId;
  let raw;
  try {
    raw = await readDocumentText(path);
  } catch {
    return;
  }
  // The text belongs to the document it was read for.
  if (tabId !== tabStore.activeId || currentPath() !== path) return;
  const { text, format } = decodeFileText(raw);
  if (activeDirty()) {
    showExternalToast(tabId, path, text, format, mtime);
    return;
  }
  tabStore.setFormat(tabId, format);
  tabStore.recordMtime(tabId, path, mtime);
  reloadDocumentText(text);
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

function showExternalToast(tabId, path, text, format, mtime) {
  const toast = document.getElementById('external-toast');
  noticeFor = { tabId, path };
  document.getElementById('external-info').textContent = `${fileName(path)} 已被其它程序修改`;
  toast.classList.remove('hidden');
  document.getElementById('external-reload').onclick = () => {
    if (tabId === tabStore.activeId && currentPath() === path) {
      tabStore.setFormat(tabId, format);
      tabStore.recordMtime(tabId, path, mtime);
      replaceDocumentText(text);
      markClean();
    }
    noticeFor = null;
    hide(toast);
    editorView.focus();
  };
  document.getElementById('external-keep').onclick = () => {
    // The next save overwrites the change without asking again.
    tabStore.recordMtime(tabId, path, mtime);
    noticeFor = null;
    hide(toast);
    editorView.focus();
  };
}
