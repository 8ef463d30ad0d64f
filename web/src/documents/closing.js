// Closing tabs: one tab, asking first about unsaved changes, and every tab
// in turn before the window closes or the program quits.
import { appWindow, processService } from '../core/bridge.js';
import { snapshotContent } from '../core/commands.js';
import { forgetDrawingsOutside } from '../core/diagram_renderer.js';
import { setStatus } from '../core/status.js';
import { editorView } from '../editor/view.js';
import { askCloseChoice } from './close_dialog.js';
import { dirtyChanged } from './dirty.js';
import { saveDocument } from './document_save.js';
import { activateTab, createTab, saveTabState, switchTab } from './document_tabs.js';
import { clearRecoverySlot, releaseRecovery, scheduleRecoveryWrite } from './recovery.js';
import { indexAfterClose } from './tab_choice.js';
import { tabStore } from './tab_store.js';
import { displayName, renderTabBar } from './tabs_view.js';

/** Set once the window may close or the process is about to end. */
let windowClosing = false;

function askAboutActive() {
  return askCloseChoice(displayName(tabStore.active()?.path ?? null));
}

// Saves the tab the close question was about. A save that succeeded can still
// leave it dirty when the user typed while the file was written: then it must
// not be closed without a new question.
async function saveForClose(rec) {
  return (await saveDocument()) && !rec.dirty;
}

// Keeps the active tab's unsaved text as a version; resolves once it is
// stored (or failed: that is not reported).
function snapshotUnsaved() {
  const path = tabStore.active()?.path ?? null;
  if (!path) return Promise.resolve();
  return snapshotContent({ path, content: tabStore.fileText(tabStore.activeId) }).catch(() => {});
}

/** Closes one tab, asking first when it has unsaved changes. */
export async function closeTab(id) {
  let index = tabStore.indexOf(id);
  if (index < 0) return;
  const rec = tabStore.tabs[index];
  let wasActive = id === tabStore.activeId;
  if (rec.dirty) {
    if (!wasActive) switchTab(id);
    const answer = await askAboutActive();
    if (answer === 'cancel') return;
    if (!tabStore.find(id)) return;
    // Another tab may have been opened while the question was open.
    if (tabStore.activeId !== id) switchTab(id);
    if (answer === 'save') {
      if (!(await saveForClose(rec))) return;
    } else {
      await snapshotUnsaved();
    }
    index = tabStore.indexOf(id);
    if (index < 0) return;
    wasActive = id === tabStore.activeId;
  }
  tabStore.remove(id);
  forgetDrawingsOutside(tabStore.tabs.map((tab) => tabStore.stateOf(tab.id).doc.iterLines()));
  if (wasActive) releaseRecovery(id);
  if (tabStore.tabs.length === 0) {
    tabStore.activate(createTab(null, '').id);
    activateTab();
  } else if (wasActive) {
    tabStore.activate(tabStore.tabs[indexAfterClose(tabStore.tabs.length, index)].id);
    activateTab();
  }
  renderTabBar();
  // The close button that had the focus is gone: typing goes on in the document shown.
  if (wasActive) editorView.focus();
}

// Marks the tabs that a pass of closeAllTabs had discarded dirty again.
function markDirtyAgain(discarded) {
  const undone = tabStore.undoDiscards(discarded);
  if (undone.length) dirtyChanged();
  return undone;
}

// closeAllTabs with the list of the tabs it marked clean by discarding them.
async function closeAllTabsKeepingDiscarded() {
  saveTabState();
  const discarded = [];
  const stored = [];
  const undo = () => {
    markDirtyAgain(discarded);
    return { ok: false, discarded: [] };
  };
  for (const rec of [...tabStore.tabs]) {
    if (!tabStore.tabs.includes(rec) || !rec.dirty) continue;
    switchTab(rec.id);
    const answer = await askAboutActive();
    if (!tabStore.tabs.includes(rec)) continue;
    if (answer === 'cancel') return undo();
    if (tabStore.activeId !== rec.id) switchTab(rec.id);
    if (answer === 'save') {
      if (!(await saveForClose(rec))) return undo();
    } else {
      stored.push(snapshotUnsaved());
      tabStore.setDirty(rec.id, false);
      discarded.push(rec);
      dirtyChanged();
    }
  }
  // The window or the process ends next: the discarded texts are stored
  // first, and only then does the recovery slot let go of its record.
  await Promise.all(stored);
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
 * unsaved again and their recovery writes are armed anew; the error is passed on.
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
    for (const rec of markDirtyAgain(discarded)) scheduleRecoveryWrite(rec.id);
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
