// The active document's dirty mark: set by the user's changes, cleared when
// it matches its file. Each change arms the recovery write.
import { EditorView } from '@codemirror/view';
import { DIRTY_CHANGED, emit } from '../core/events.js';
import { programmaticChange } from '../core/state.js';
import { editorView } from '../editor/view.js';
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

/**
 * An edit of the user's made later on their behalf (the link of an upload
 * that ended): `makeSpec(state)` answers the transaction spec for tab `id`'s
 * state, or null for none. In the shown tab it goes through the view (and
 * its listeners); in another its kept state takes it, and the tab is unsaved
 * with its recovery write armed. False when the tab is gone or there was
 * nothing to do.
 */
export function editTab(id, makeSpec) {
  if (!tabStore.find(id)) return false;
  const shown = id === tabStore.activeId;
  const state = shown ? editorView.state : tabStore.stateOf(id);
  const spec = makeSpec(state);
  if (!spec) return false;
  if (shown) {
    editorView.dispatch(spec);
    return true;
  }
  tabStore.keepState(id, state.update(spec).state);
  if (tabStore.setDirty(id, true)) dirtyChanged(id);
  scheduleRecoveryWrite(id);
  return true;
}
