// The active document's dirty mark: set by the user's changes, cleared when
// it matches its file. Each change arms the recovery write.
import { EditorView } from '@codemirror/view';
import { DIRTY_CHANGED, emit } from '../core/events.js';
import { programmaticChange } from '../core/state.js';
import { releaseRecovery, scheduleRecoveryWrite } from './recovery.js';
import { tabStore } from './tab_store.js';
import { renderTabBar } from './tabs_view.js';

/** The tabs' display after a tab's dirty flag or path changed. */
export function dirtyChanged(id = tabStore.activeId) {
  emit(DIRTY_CHANGED, { id });
  renderTabBar();
}

/** The user changed the active document. */
export function markDirty() {
  if (tabStore.setDirty(tabStore.activeId, true)) dirtyChanged();
  scheduleRecoveryWrite();
}

/**
 * The active document matches its file. Its pending recovery write and its
 * record in the slot go; with `keepSlot` the slot is left as it is.
 */
export function markClean({ keepSlot = false } = {}) {
  tabStore.setDirty(tabStore.activeId, false);
  dirtyChanged();
  releaseRecovery(tabStore.activeId, { keepSlot });
}

/**
 * The editor's listener that marks the document dirty on the user's changes
 * (not the page's own); every change moves the line breaks whose ending the
 * tab keeps.
 */
export function dirtyListener() {
  return EditorView.updateListener.of((update) => {
    if (!update.docChanged) return;
    tabStore.mapLineEnds(tabStore.activeId, update.changes);
    if (!programmaticChange) markDirty();
  });
}
