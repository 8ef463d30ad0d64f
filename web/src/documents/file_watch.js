// The watch on the active document's file: a change on disk reloads a clean
// document and offers a choice for a dirty one.
import { invoke, watchFile } from '../core/bridge.js';
import { DOCUMENT_REPLACED, emit } from '../core/events.js';
import { fileName } from '../core/paths.js';
import { activeDirty, activeMtime, currentPath } from '../core/state.js';
import { setStatus } from '../core/status.js';
import { reloadDocumentText, replaceDocumentText } from '../editor/document_text.js';
import { markClean } from './dirty.js';
import { tabStore } from './tab_store.js';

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

async function onFileChanged(path) {
  if (currentPath() !== path) return;
  const mtime = await readMtime(path);
  if (mtime === null || currentPath() !== path) return;
  const known = activeMtime();
  tabStore.recordMtime(tabStore.activeId, path, mtime);
  if (known !== null && mtime !== known) reloadFromDisk();
}

function hide(el) {
  el.classList.add('hidden');
}

/** The active file changed on disk: reload a clean document, offer a choice for a dirty one. */
export async function reloadFromDisk() {
  const path = currentPath();
  if (path === null) return;
  const tabId = tabStore.activeId;
  let text;
  try {
    text = await invoke('read_text_file', { path });
  } catch {
    return;
  }
  // The text belongs to the document it was read for.
  if (tabId !== tabStore.activeId || currentPath() !== path) return;
  if (activeDirty()) {
    showExternalToast(tabId, path, text);
    return;
  }
  reloadDocumentText(text);
  emit(DOCUMENT_REPLACED, { id: tabId });
  setStatus('已载入外部修改');
}

function showExternalToast(tabId, path, text) {
  const toast = document.getElementById('external-toast');
  document.getElementById('external-info').textContent = `${fileName(path)} 已被其它程序修改`;
  toast.classList.remove('hidden');
  document.getElementById('external-reload').onclick = () => {
    if (tabId === tabStore.activeId && currentPath() === path) {
      replaceDocumentText(text);
      markClean();
    }
    hide(toast);
  };
  document.getElementById('external-keep').onclick = () => hide(toast);
}
