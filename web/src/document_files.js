// Document files: opening paths into tabs, saving, the dirty state, the one
// crash-recovery slot, the watch on the active document's file and the
// routing of incoming paths.
import { dialog, invoke, watchFile } from './bridge.js';
import { editorView } from './editor_setup.js';
import {
  activeDirty,
  activeMtime,
  asProgrammaticChange,
  currentPath,
  dirName,
  fileName,
  setActiveDirty,
  setActiveMtime,
  setCurrentPath,
  setDocDir,
} from './state.js';
import {
  activeRecord,
  activeTabId,
  findTab,
  openInNewTab,
  openTabs,
  renderTabBar,
  switchTab,
} from './document_tabs.js';
import { routePaths } from './open_routes.js';
import { recoveryRelease } from './recovery_slot.js';
import { jumpToLine, scheduleOutlineRefresh } from './outline_panel.js';
import { refreshCounts, refreshFilePath, reportNotReady, setStatus } from './status_bar.js';

export const MARKDOWN_EXTENSIONS = ['md', 'markdown', 'mdown', 'txt'];
const RECOVERY_DELAY_MS = 3000;
const WATCH_DELAY_MS = 400;

const ignore = () => {};

function editorText() {
  return editorView.state.doc.toString();
}

// ---- opening -------------------------------------------------------------------

// Opens that are reading their file, by path: a second open of the same path
// waits for the first instead of making a second tab.
const opening = new Map();

function showOpenTab(rec, line) {
  switchTab(rec.id);
  if (line != null) jumpToLine(line);
}

/** Opens a path in a tab (or selects the tab that has it), optionally at a 1-based line. */
export async function openDocument(path, row = null, line = null) {
  const open = openTabs.find((t) => t.path === path);
  if (open) return showOpenTab(open, line);
  const inFlight = opening.get(path);
  if (inFlight) {
    await inFlight;
    const opened = openTabs.find((t) => t.path === path);
    if (opened) showOpenTab(opened, line);
    return;
  }
  const job = readIntoTab(path, line);
  opening.set(path, job);
  try {
    await job;
  } finally {
    opening.delete(path);
  }
}

async function readIntoTab(path, line) {
  const t0 = performance.now();
  let text;
  try {
    text = await invoke('read_text_file', { path });
  } catch (e) {
    setStatus(`打开失败：${e}`);
    return;
  }
  const t1 = performance.now();
  const rec = activeRecord();
  if (rec && currentPath === null && !activeDirty && editorView.state.doc.length === 0) {
    // The empty untitled tab takes the document.
    setCurrentPath(path);
    rec.path = path;
    setDocDir(dirName(path));
    replaceDocumentText(text);
    // A record in the slot may be the one offered at start: it stays.
    markClean({ keepSlot: true });
  } else {
    openInNewTab(path, text);
  }
  if (line != null) jumpToLine(line);
  refreshMtimeAndWatch();
  invoke('snapshot_version', { path }).catch(ignore);
  invoke('add_recent', { path }).catch(ignore);
  setStatus(`读盘 ${Math.round(t1 - t0)}ms`);
  renderTabBar();
}

/** The open dialog for one Markdown or text file. */
export async function openWithDialog() {
  let chosen;
  try {
    chosen = await dialog.open({
      multiple: false,
      directory: false,
      filters: [{ name: 'Markdown / 文本', extensions: MARKDOWN_EXTENSIONS }],
    });
  } catch (e) {
    setStatus(`打开失败：${e}`);
    return;
  }
  if (Array.isArray(chosen)) chosen = chosen[0];
  if (typeof chosen === 'string' && chosen !== '') await openDocument(chosen);
}

/** Paths from a second start, the pending list or a drop, one after the other. */
export function routeOpenPaths(list) {
  return routePaths(list, {
    document: (path) => openDocument(path),
    textpack: () => reportNotReady('打开 TextPack'),
    textbundle: () => reportNotReady('打开 TextBundle'),
    failed: (path, e) => setStatus(`打开失败：${e}`),
  });
}

// ---- saving ---------------------------------------------------------------------

let saving = false;

/** Saves the active document (asking for a name when it has none); true when saved. */
export function saveDocument() {
  return saveRoutine(false);
}

/** Saves the active document under a new name; true when saved. */
export function saveDocumentAs() {
  return saveRoutine(true);
}

async function saveRoutine(asNew) {
  if (saving) return false;
  saving = true;
  try {
    return await saveActiveTab(asNew);
  } finally {
    saving = false;
  }
}

async function saveActiveTab(asNew) {
  const tabId = activeTabId;
  let target = currentPath;
  if (!target || asNew) {
    let chosen;
    try {
      chosen = await dialog.save({
        defaultPath: currentPath ?? '未命名.md',
        filters: [{ name: 'Markdown', extensions: MARKDOWN_EXTENSIONS }],
      });
    } catch (e) {
      setStatus(`保存失败：${e}`);
      return false;
    }
    if (typeof chosen !== 'string' || chosen === '') return false;
    target = chosen;
  }
  // The save belongs to the tab that was active when it started.
  if (activeTabId !== tabId) {
    if (!findTab(tabId)) return false;
    switchTab(tabId);
  }
  const doc = editorView.state.doc;
  const content = doc.toString();
  try {
    await invoke('write_text_file', { path: target, content });
  } catch (e) {
    await reportSaveFailure(target, content, String(e));
    return false;
  }
  recordSaved(tabId, target, doc);
  invoke('snapshot_version', { path: target }).catch(ignore);
  invoke('add_recent', { path: target }).catch(ignore);
  setStatus('已保存 ✓');
  return true;
}

// After a write: the tab has the path, and is clean unless its text changed
// while the write ran. The user may have switched tabs meanwhile, so the
// record is updated rather than whatever tab is active now.
function recordSaved(tabId, target, savedDoc) {
  const rec = findTab(tabId);
  if (!rec) return;
  if (tabId === activeTabId) {
    setCurrentPath(target);
    rec.path = target;
    setDocDir(dirName(target));
    if (editorView.state.doc.eq(savedDoc)) markClean();
    else {
      refreshFilePath();
      renderTabBar();
    }
    refreshMtimeAndWatch();
    return;
  }
  rec.path = target;
  if (rec.state.doc.eq(savedDoc)) {
    rec.dirty = false;
    releaseRecovery(tabId);
  }
  renderTabBar();
  readMtime(target).then((mtime) => storeMtime(tabId, target, mtime));
}

async function reportSaveFailure(target, content, error) {
  setStatus(`保存失败：${error}`);
  invoke('snapshot_content', { path: target, content }).catch(ignore);
  const message =
    `保存失败：${error}\n\n当前内容已自动暂存，可在「文件 → 版本历史」中找回。\n` +
    '请检查文件是否只读、被其它程序占用，或所在目录是否有写入权限。';
  try {
    await dialog.message({ kind: 'error', title: '保存失败', message });
  } catch {
    window.alert(`保存失败：${error}`);
  }
}

// ---- dirty state and the recovery slot ----------------------------------------------

let recoveryTimer = null;
let recoveryTabId = null;
// The tab whose text the page last wrote to the slot; null while unknown.
let slotTabId = null;

/** The user changed the active document. */
export function markDirty() {
  if (!activeDirty) {
    setActiveDirty(true);
    const rec = activeRecord();
    if (rec) rec.dirty = true;
    refreshFilePath();
    renderTabBar();
  }
  scheduleRecoveryWrite();
}

/**
 * The active document matches its file. Its pending recovery write and its
 * record in the slot go; with `keepSlot` the slot is left as it is.
 */
export function markClean({ keepSlot = false } = {}) {
  setActiveDirty(false);
  const rec = activeRecord();
  if (rec) rec.dirty = false;
  refreshFilePath();
  renderTabBar();
  releaseRecovery(activeTabId, { keepSlot });
}

/**
 * Writes the recovery slot 3,000 ms after the last change, with the text of
 * the tab the timer was armed for, even if another tab is active by then.
 */
export function scheduleRecoveryWrite(tabId = activeTabId) {
  clearTimeout(recoveryTimer);
  recoveryTabId = tabId;
  recoveryTimer = setTimeout(writeRecovery, RECOVERY_DELAY_MS);
}

export function cancelRecoveryWrite() {
  clearTimeout(recoveryTimer);
  recoveryTimer = null;
  recoveryTabId = null;
}

function emptySlot() {
  slotTabId = null;
  invoke('clear_recovery').catch(ignore);
}

/** Cancels the pending write and empties the slot, whoever's text it holds. */
export function clearRecoverySlot() {
  cancelRecoveryWrite();
  emptySlot();
}

/**
 * The tab no longer has unsaved text: its own pending write is cancelled and
 * the slot emptied when it holds that tab's text (or nobody knows whose), so
 * another dirty tab keeps its record.
 */
export function releaseRecovery(tabId, { keepSlot = false } = {}) {
  const { cancelTimer, clearSlot } = recoveryRelease(tabId, { timerTabId: recoveryTabId, slotTabId, keepSlot });
  if (cancelTimer) cancelRecoveryWrite();
  if (clearSlot) emptySlot();
}

const SAVED_AT_FORMAT = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hour12: false,
});

function writeRecovery() {
  const tabId = recoveryTabId;
  recoveryTimer = null;
  recoveryTabId = null;
  const rec = findTab(tabId);
  if (!rec) return;
  const active = tabId === activeTabId;
  slotTabId = tabId;
  invoke('write_recovery', {
    path: (active ? currentPath : rec.path) ?? null,
    content: active ? editorText() : rec.state.doc.toString(),
    savedAt: SAVED_AT_FORMAT.format(new Date()),
  }).catch(ignore);
}

/** Start-up: offers the stored unsaved text when there is one. */
export async function checkRecovery() {
  try {
    const record = await invoke('read_recovery');
    if (record && typeof record.content === 'string' && record.content !== '') showRecoveryToast(record);
  } catch {
    // nothing to offer
  }
}

function hide(el) {
  el.classList.add('hidden');
}

export function showRecoveryToast(record) {
  const toast = document.getElementById('recovery-toast');
  const path = typeof record.path === 'string' ? record.path : null;
  const name = path ? fileName(path) : '未命名文稿';
  document.getElementById('recovery-info').textContent = `${name} · ${record.saved_at ?? ''}`;
  toast.classList.remove('hidden');
  document.getElementById('recovery-restore').onclick = () => {
    openInNewTab(path, record.content);
    markDirty();
    renderTabBar();
    hide(toast);
    editorView.focus();
  };
  // Once a tab has written the slot, the offered record is gone already and
  // the slot holds that tab's unsaved text: 丢弃 leaves it.
  document.getElementById('recovery-discard').onclick = () => {
    if (slotTabId === null) emptySlot();
    hide(toast);
  };
}

// ---- the watch on the active file ------------------------------------------------------

let stopWatch = null;
let watchGeneration = 0;

async function readMtime(path) {
  try {
    return (await invoke('file_mtime', { path })) ?? null;
  } catch {
    return null;
  }
}

// A time read for a tab goes to that tab, also when another one is active by now.
function storeMtime(tabId, path, mtime) {
  if (tabId === activeTabId) {
    if (currentPath === path) setActiveMtime(mtime);
    return;
  }
  const rec = findTab(tabId);
  if (rec && rec.path === path) rec.mtime = mtime;
}

/** Reads the active file's time, then watches it. */
export async function refreshMtimeAndWatch() {
  const tabId = activeTabId;
  const path = currentPath;
  const mtime = path === null ? null : await readMtime(path);
  storeMtime(tabId, path, mtime);
  if (tabId === activeTabId) await watchActiveFile();
}

/** Watches the active document's file (and nothing else). */
export async function watchActiveFile() {
  const generation = ++watchGeneration;
  if (stopWatch) {
    const stop = stopWatch;
    stopWatch = null;
    stop();
  }
  const path = currentPath;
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
  if (currentPath !== path) return;
  const mtime = await readMtime(path);
  if (mtime === null || currentPath !== path) return;
  if (activeMtime === null) {
    setActiveMtime(mtime);
    return;
  }
  if (mtime !== activeMtime) {
    setActiveMtime(mtime);
    reloadFromDisk();
  }
}

/** The active file changed on disk: reload a clean document, offer a choice for a dirty one. */
export async function reloadFromDisk() {
  const path = currentPath;
  if (path === null) return;
  const tabId = activeTabId;
  let text;
  try {
    text = await invoke('read_text_file', { path });
  } catch {
    return;
  }
  // The text belongs to the document it was read for.
  if (tabId !== activeTabId || currentPath !== path) return;
  if (activeDirty) {
    showExternalToast(tabId, path, text);
    return;
  }
  const cursor = Math.min(editorView.state.selection.main.head, text.length);
  asProgrammaticChange(() =>
    editorView.dispatch({
      changes: { from: 0, to: editorView.state.doc.length, insert: text },
      selection: { anchor: cursor },
    }),
  );
  refreshCounts();
  scheduleOutlineRefresh();
  setStatus('已载入外部修改');
}

function showExternalToast(tabId, path, text) {
  const toast = document.getElementById('external-toast');
  document.getElementById('external-info').textContent = `${fileName(path)} 已被其它程序修改`;
  toast.classList.remove('hidden');
  document.getElementById('external-reload').onclick = () => {
    if (tabId === activeTabId && currentPath === path) {
      replaceDocumentText(text);
      markClean();
    }
    hide(toast);
  };
  document.getElementById('external-keep').onclick = () => hide(toast);
}

/** Replaces the whole text as the page's own change (one undo step), cursor at the start. */
export function replaceDocumentText(text) {
  asProgrammaticChange(() =>
    editorView.dispatch({
      changes: { from: 0, to: editorView.state.doc.length, insert: text },
      selection: { anchor: 0 },
      scrollIntoView: true,
    }),
  );
}
