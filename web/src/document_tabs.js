// Document tabs: every open document lives in a TabRecord; the one editor view
// shows the active one. Closing asks about unsaved changes; closing the
// window or quitting asks for every dirty tab in turn.
import { appWindow, invoke, processService } from './bridge.js';
import {
  BIG_DOC_CHARS,
  createEditorState,
  editorView,
  focusCompartment,
  focusExtension,
  previewCompartment,
  previewExtension,
  themeCompartment,
  themeExtension,
} from './editor_setup.js';
import {
  activeDirty,
  activeMtime,
  currentPath,
  dirName,
  fileName,
  setActiveDirty,
  setActiveMtime,
  setCurrentPath,
  setDocDir,
  setProgrammaticChange,
  SHORTCUT_PREFIX,
} from './state.js';
import { clearRecoverySlot, releaseRecovery, saveDocument, scheduleRecoveryWrite, watchActiveFile } from './document_files.js';
import { refreshOutline } from './outline_panel.js';
import { refreshCounts, refreshFilePath, setStatus } from './status_bar.js';
import { indexAfterClose } from './tab_choice.js';
import { scheduleZnxCheck } from './znx_checker.js';

const UNTITLED = '未命名';
const BIG_DOC_STATUS = '大文档模式：已停用实时渲染与语法高亮，保输入流畅（显示菜单可切回）';

/**
 * @typedef {object} TabRecord
 * @property {number} id         never reused; the first tab is 1
 * @property {string|null} path  exactly as opened or saved; null while untitled
 * @property {import('@codemirror/state').EditorState} state
 * @property {boolean} dirty
 * @property {number|null} mtime file time in ms, null until read
 * @property {number} scrollTop
 * @property {boolean} plain     big-document mode
 */

/** @type {TabRecord[]} the tabs in tab-bar order */
export const openTabs = [];
export let activeTabId = -1;
let tabCounter = 0;

/** Set once the window may close or the process is about to end. */
export let windowClosing = false;
/** Resolver of the open question of the unsaved-changes dialog, or null. */
let pendingCloseAnswer = null;

export function findTab(id) {
  return openTabs.find((t) => t.id === id) ?? null;
}

export function activeRecord() {
  return findTab(activeTabId);
}

/** The unsaved-changes dialog holds an open question. */
export function closeQuestionOpen() {
  return pendingCloseAnswer !== null;
}

function displayName(path) {
  return path ? fileName(path) : UNTITLED;
}

// The active tab's dirty flag is the working value, the others' their record's.
function isDirty(rec) {
  return rec.id === activeTabId ? activeDirty : rec.dirty;
}

// Saves the tab the close question was about. A save that succeeded can still
// leave it dirty when the user typed while the file was written: then it must
// not be closed without a new question.
async function saveForClose(rec) {
  return (await saveDocument()) && !isDirty(rec);
}

// ---- creating and switching ---------------------------------------------------

/** Start-up: the first tab takes the editor's initial state and becomes active. */
export function createFirstTab() {
  const rec = {
    id: ++tabCounter,
    path: null,
    state: editorView.state,
    dirty: false,
    mtime: null,
    scrollTop: 0,
    plain: false,
  };
  openTabs.push(rec);
  activeTabId = rec.id;
  return rec;
}

/** A new record at the end of the bar (not activated); texts over BIG_DOC_CHARS get a plain state. */
export function createTab(path, text) {
  const plain = text.length > BIG_DOC_CHARS;
  const rec = {
    id: ++tabCounter,
    path: path ?? null,
    state: createEditorState(text, plain),
    dirty: false,
    mtime: null,
    scrollTop: 0,
    plain,
  };
  openTabs.push(rec);
  if (plain) setStatus(BIG_DOC_STATUS);
  return rec;
}

/** Copies the working values into the active record. */
export function saveTabState() {
  const rec = activeRecord();
  if (!rec) return;
  rec.state = editorView.state;
  rec.path = currentPath;
  rec.dirty = activeDirty;
  rec.mtime = activeMtime;
  rec.scrollTop = editorView.scrollDOM.scrollTop;
}

/** Makes the record with `activeTabId` the one the page shows and works on. */
export function activateTab() {
  const rec = activeRecord();
  if (!rec) return;
  const versions = document.getElementById('versions-overlay');
  if (versions && !versions.hidden) versions.hidden = true;

  setCurrentPath(rec.path);
  setActiveDirty(rec.dirty);
  setActiveMtime(rec.mtime);
  setDocDir(rec.path ? dirName(rec.path) : null);
  watchActiveFile();

  setProgrammaticChange(true);
  try {
    editorView.setState(rec.state);
  } finally {
    setProgrammaticChange(false);
  }

  // A state kept in a tab may have been made under other modes.
  const effects = [themeCompartment.reconfigure(themeExtension())];
  if (!rec.plain) {
    effects.push(previewCompartment.reconfigure(previewExtension()));
    effects.push(focusCompartment.reconfigure(focusExtension()));
  }
  editorView.dispatch({ effects });

  refreshFilePath();
  refreshCounts();
  refreshOutline();
  scheduleZnxCheck();

  const top = rec.scrollTop ?? 0;
  const id = rec.id;
  editorView.scrollDOM.scrollTop = top;
  requestAnimationFrame(() => {
    if (activeTabId === id) editorView.scrollDOM.scrollTop = top;
  });
}

export function switchTab(id) {
  if (id === activeTabId || !findTab(id)) return;
  saveTabState();
  activeTabId = id;
  activateTab();
  renderTabBar();
  editorView.focus();
}

/** Opens a text in a new tab that becomes active. */
export function openInNewTab(path, text) {
  saveTabState();
  activeTabId = createTab(path, text).id;
  activateTab();
  renderTabBar();
}

export function newTab() {
  saveTabState();
  activeTabId = createTab(null, '').id;
  activateTab();
  renderTabBar();
  editorView.focus();
}

// ---- the tab bar -----------------------------------------------------------------

const SVG_NS = 'http://www.w3.org/2000/svg';

function closeIcon() {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'tab-x');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', 'M4.5 4.5l7 7M11.5 4.5l-7 7');
  svg.append(path);
  return svg;
}

/** Rebuilds `#tabbar`; the active tab is shown from the working values. */
export function renderTabBar() {
  const bar = document.getElementById('tabbar');
  if (!bar) return;
  const items = [];
  for (const rec of openTabs) {
    const active = rec.id === activeTabId;
    const path = active ? currentPath : rec.path;
    const dirty = active ? activeDirty : rec.dirty;
    const tab = document.createElement('div');
    tab.className = 'tab' + (active ? ' active' : '') + (dirty ? ' dirty' : '');
    tab.title = path ?? UNTITLED;
    const name = document.createElement('span');
    name.className = 'tab-name';
    name.textContent = displayName(path);
    const close = document.createElement('button');
    close.className = 'tab-close';
    close.title = '关闭';
    close.append(closeIcon());
    close.addEventListener('click', (e) => {
      e.stopPropagation();
      closeTab(rec.id);
    });
    tab.addEventListener('click', () => switchTab(rec.id));
    tab.addEventListener('auxclick', (e) => {
      if (e.button !== 1) return;
      e.preventDefault();
      closeTab(rec.id);
    });
    tab.append(name, close);
    items.push(tab);
  }
  const add = document.createElement('button');
  add.id = 'tab-add';
  add.title = `新建标签 (${SHORTCUT_PREFIX}N)`;
  add.textContent = '+';
  add.addEventListener('click', () => newTab());
  items.push(add);
  bar.replaceChildren(...items);
}

// ---- the unsaved-changes dialog --------------------------------------------------

/** Asks what to do with a document's unsaved changes: "save", "discard" or "cancel". */
export function askCloseChoice(name) {
  if (pendingCloseAnswer) answerCloseDialog('cancel');
  document.getElementById('close-msg').textContent = `「${name}」有未保存的改动。`;
  document.getElementById('close-overlay').hidden = false;
  document.getElementById('close-save').focus();
  return new Promise((resolve) => {
    pendingCloseAnswer = resolve;
  });
}

export function answerCloseDialog(answer) {
  const resolve = pendingCloseAnswer;
  if (!resolve) return;
  document.getElementById('close-overlay').hidden = true;
  pendingCloseAnswer = null;
  resolve(answer);
  editorView.focus();
}

/** The dialog's buttons and its backdrop. */
export function wireCloseDialog() {
  const overlay = document.getElementById('close-overlay');
  document.getElementById('close-save').addEventListener('click', () => answerCloseDialog('save'));
  document.getElementById('close-discard').addEventListener('click', () => answerCloseDialog('discard'));
  document.getElementById('close-cancel').addEventListener('click', () => answerCloseDialog('cancel'));
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) answerCloseDialog('cancel');
  });
}

/** Escape while the dialog is shown answers "cancel". */
export function closeDialogEscape(e) {
  if (e.key !== 'Escape' || document.getElementById('close-overlay').hidden) return false;
  answerCloseDialog('cancel');
  return true;
}

// ---- closing -----------------------------------------------------------------------

function snapshotUnsaved() {
  if (!currentPath) return;
  invoke('snapshot_content', { path: currentPath, content: editorView.state.doc.toString() }).catch(() => {});
}

/** Closes one tab, asking first when it has unsaved changes. */
export async function closeTab(id) {
  let index = openTabs.findIndex((t) => t.id === id);
  if (index < 0) return;
  const rec = openTabs[index];
  let wasActive = id === activeTabId;
  if (isDirty(rec)) {
    if (!wasActive) switchTab(id);
    const answer = await askCloseChoice(displayName(currentPath));
    if (answer === 'cancel') return;
    if (!findTab(id)) return;
    // Another tab may have been opened while the question was open.
    if (activeTabId !== id) switchTab(id);
    if (answer === 'save') {
      if (!(await saveForClose(rec))) return;
    } else {
      snapshotUnsaved();
    }
    index = openTabs.findIndex((t) => t.id === id);
    if (index < 0) return;
    wasActive = id === activeTabId;
  }
  openTabs.splice(index, 1);
  if (wasActive) releaseRecovery(id);
  if (openTabs.length === 0) {
    activeTabId = createTab(null, '').id;
    activateTab();
  } else if (wasActive) {
    activeTabId = openTabs[indexAfterClose(openTabs.length, index)].id;
    activateTab();
  }
  renderTabBar();
}

// Marks the tabs that a pass of closeAllTabs had discarded dirty again.
function markDirtyAgain(discarded) {
  const left = discarded.filter((rec) => openTabs.includes(rec));
  for (const rec of left) {
    rec.dirty = true;
    if (rec.id === activeTabId) setActiveDirty(true);
  }
  if (left.length) {
    refreshFilePath();
    renderTabBar();
  }
  return left;
}

// closeAllTabs with the list of the tabs it marked clean by discarding them.
async function closeAllTabsKeepingDiscarded() {
  saveTabState();
  const discarded = [];
  const undo = () => {
    markDirtyAgain(discarded);
    return { ok: false, discarded: [] };
  };
  for (const rec of [...openTabs]) {
    if (!openTabs.includes(rec) || !isDirty(rec)) continue;
    switchTab(rec.id);
    const answer = await askCloseChoice(displayName(currentPath));
    if (!openTabs.includes(rec)) continue;
    if (answer === 'cancel') return undo();
    if (activeTabId !== rec.id) switchTab(rec.id);
    if (answer === 'save') {
      if (!(await saveForClose(rec))) return undo();
    } else {
      snapshotUnsaved();
      rec.dirty = false;
      if (rec.id === activeTabId) setActiveDirty(false);
      discarded.push(rec);
      refreshFilePath();
      renderTabBar();
    }
  }
  clearRecoverySlot();
  return { ok: true, discarded };
}

/** Asks for every dirty tab in turn; true when the window or the program may end. */
export async function closeAllTabs() {
  return (await closeAllTabsKeepingDiscarded()).ok;
}

/**
 * closeAllTabs, then `finish` (ending the window, the process, an install).
 * When `finish` fails, the tabs whose changes were discarded for it count as
 * unsaved again and their recovery write is armed anew; the error is passed on.
 * Answers false when the user kept the tabs open.
 */
export async function closeAllTabsThen(finish) {
  const { ok, discarded } = await closeAllTabsKeepingDiscarded();
  if (!ok) return false;
  try {
    await finish();
    return true;
  } catch (e) {
    windowClosing = false;
    const restored = markDirtyAgain(discarded);
    if (restored.length) {
      const armed = restored.find((rec) => rec.id === activeTabId) ?? restored[restored.length - 1];
      scheduleRecoveryWrite(armed.id);
    }
    throw e;
  }
}

/** Asks about unsaved tabs, then ends the process with exit code 0. */
export async function quitApp() {
  try {
    await closeAllTabsThen(async () => {
      windowClosing = true;
      await processService.exit(0);
    });
  } catch (e) {
    setStatus(`退出失败：${e}`);
  }
}

/** The window's close button (and 关闭窗口) go through the same questions. */
export function installCloseRequestHandler() {
  appWindow.onCloseRequested(async (event) => {
    if (windowClosing) return;
    event.preventDefault();
    try {
      await closeAllTabsThen(async () => {
        windowClosing = true;
        await appWindow.destroy();
      });
    } catch (e) {
      setStatus(`关闭窗口失败：${e}`);
    }
  });
}
