// Saving the active document: asking for a name when it has none, writing
// it, and recording the result in the tab the save started in.
import { dialog } from '../core/bridge.js';
import { addRecent, snapshotContent, snapshotVersion, writeTextFile } from '../core/commands.js';
import { DOCUMENT_SAVED, emit } from '../core/events.js';
import { fileName } from '../core/paths.js';
import { currentPath } from '../core/state.js';
import { setStatus } from '../core/status.js';
import { editorView } from '../editor/view.js';
import { dirtyChanged } from './dirty.js';
import { switchTab } from './document_tabs.js';
import { MARKDOWN_EXTENSIONS } from './file_types.js';
import { asOwnWrite, readStamp } from './file_watch.js';
import { tabStore } from './tab_store.js';
import { renderTabBar } from './tabs_view.js';

const ignore = () => {};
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
  const tabId = tabStore.activeId;
  let target = currentPath();
  if (!target || asNew) {
    let chosen;
    try {
      chosen = await dialog.save({
        defaultPath: currentPath() ?? '未命名.md',
        filters: [{ name: 'Markdown', extensions: MARKDOWN_EXTENSIONS }],
      });
    } catch (e) {
      setStatus(`保存失败：${e}`);
      return false;
    }
    if (typeof chosen !== 'string' || chosen === '') return false;
    target = chosen;
  }
  if (!(await mayOverwrite(tabId, target))) return false;
  // The save belongs to the tab that was active when it started.
  if (tabStore.activeId !== tabId) {
    if (!tabStore.find(tabId)) return false;
    switchTab(tabId);
  }
  const doc = editorView.state.doc;
  const content = tabStore.fileText(tabId);
  let stamp;
  try {
    // The file's new stamp is read before the watch looks at the file again.
    stamp = await asOwnWrite(target, async () => {
      await writeTextFile({ path: target, content });
      return readStamp(target);
    });
  } catch (e) {
    await reportSaveFailure(target, content, String(e));
    return false;
  }
  recordSaved(tabId, target, doc, stamp);
  snapshotVersion({ path: target }).catch(ignore);
  addRecent({ path: target }).catch(ignore);
  setStatus('已保存 ✓');
  return true;
}

// A save over the tab's own file asks first when another program changed the
// file's bytes since the tab read or wrote it, also when the change kept the
// file's time. (A new name was asked about by the save dialog.)
async function mayOverwrite(tabId, target) {
  if (tabStore.find(tabId)?.path !== target) return true;
  const stamp = await readStamp(target);
  if (!tabStore.changedOnDisk(tabId, target, stamp)) return true;
  const message = `「${fileName(target)}」已被其它程序修改。\n\n保存将用当前内容覆盖那些修改，无法撤销。仍要保存吗？`;
  try {
    return (await dialog.message({ kind: 'warning', title: '文件已被外部修改', message, buttons: ['取消', '仍要保存'] })) === 1;
  } catch {
    return window.confirm(message);
  }
}

// After a write: the tab has the path and the file's new stamp, and is clean
// unless its text changed while the write ran. The user may have switched
// tabs meanwhile, so the store records it for that tab rather than whatever
// tab is active now.
// What follows from it (the notice of an outside change, the recovery
// record, the file watch) listens to DOCUMENT_SAVED.
function recordSaved(tabId, target, savedDoc, stamp) {
  const outcome = tabStore.recordWrite(tabId, target, savedDoc);
  if (!outcome) return;
  if (tabStore.dropCleanCopies(tabId, target).length) renderTabBar();
  tabStore.recordStamp(tabId, target, stamp);
  dirtyChanged(tabId);
  emit(DOCUMENT_SAVED, { id: tabId, path: target, clean: outcome.clean });
}

async function reportSaveFailure(target, content, error) {
  setStatus(`保存失败：${error}`);
  snapshotContent({ path: target, content }).catch(ignore);
  const message =
    `保存失败：${error}\n\n当前内容已自动暂存，可在「文件 → 版本历史」中找回。\n` +
    '请检查文件是否只读、被其它程序占用，或所在目录是否有写入权限。';
  try {
    await dialog.message({ kind: 'error', title: '保存失败', message });
  } catch {
    window.alert(`保存失败：${error}`);
  }
}
