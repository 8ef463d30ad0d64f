// Document tabs: every open document has a record in the tab store; the one
// editor view shows the active one. Creating, switching and showing tabs;
// closing them is closing.js.
import { TAB_ACTIVATED, emit } from '../core/events.js';
import { setProgrammaticChange } from '../core/state.js';
import { setStatus } from '../core/status.js';
import { BIG_DOC_CHARS } from '../editor/editor_model.js';
import {
  createEditorState,
  focusCompartment,
  focusExtension,
  gutterCompartment,
  gutterExtension,
  htmlCompartment,
  htmlExtension,
  previewCompartment,
  previewExtension,
  themeCompartment,
  themeExtension,
} from '../editor/editor_setup.js';
import { editorView } from '../editor/view.js';
import { tabStore } from './tab_store.js';
import { renderTabBar } from './tabs_view.js';

const BIG_DOC_STATUS = '大文档模式：已停用实时渲染与语法高亮，保输入流畅（显示菜单可切回）';

/** Start-up: the first tab takes the editor's initial state and becomes active. */
export function createFirstTab() {
  tabStore.setLiveState(() => editorView.state);
  const rec = tabStore.add({ state: editorView.state });
  tabStore.activate(rec.id);
  return rec;
}

/**
 * A new record at the end of the bar (not activated); texts over BIG_DOC_CHARS
 * get a plain state. `text` is a string or the editor's `Text`; `format` is
 * the form of the file the text came from.
 */
export function createTab(path, text, format) {
  const plain = text.length > BIG_DOC_CHARS;
  const rec = tabStore.add({ path: path ?? null, state: createEditorState(text, plain), plain, format });
  if (plain) setStatus(BIG_DOC_STATUS);
  return rec;
}

/**
 * The active tab takes a text too big for the live preview (over
 * BIG_DOC_CHARS) as createTab would give it: a plain state, its undo
 * history starting here. False for a smaller text, which is left to the
 * caller.
 */
export function takeBigText(text) {
  if (text.length <= BIG_DOC_CHARS) return false;
  tabStore.setPlain(tabStore.activeId, true, createEditorState(text, true));
  activateTab();
  setStatus(BIG_DOC_STATUS);
  return true;
}

/** Keeps the view's state and scroll position in the active record. */
export function saveTabState() {
  tabStore.stash(editorView.scrollDOM.scrollTop);
}

/** Makes the store's active record the one the page shows and works on. */
export function activateTab() {
  const rec = tabStore.active();
  if (!rec) return;
  setProgrammaticChange(true);
  try {
    editorView.setState(rec.state);
  } finally {
    setProgrammaticChange(false);
  }

  // A state kept in a tab may have been made under other modes.
  const effects = [themeCompartment.reconfigure(themeExtension()), gutterCompartment.reconfigure(gutterExtension())];
  if (!rec.plain) {
    effects.push(previewCompartment.reconfigure(previewExtension()));
    effects.push(focusCompartment.reconfigure(focusExtension()));
    if (htmlCompartment.get(rec.state) !== htmlExtension()) effects.push(htmlCompartment.reconfigure(htmlExtension()));
  }
  editorView.dispatch({ effects });

  emit(TAB_ACTIVATED, { id: rec.id });

  const top = rec.scrollTop ?? 0;
  const id = rec.id;
  editorView.scrollDOM.scrollTop = top;
  requestAnimationFrame(() => {
    if (tabStore.activeId === id) editorView.scrollDOM.scrollTop = top;
  });
}

/** Shows the record `rec` after keeping the active one's state. */
function showTab(rec) {
  saveTabState();
  tabStore.activate(rec.id);
  activateTab();
  renderTabBar();
}

export function switchTab(id) {
  const rec = tabStore.find(id);
  if (id === tabStore.activeId || !rec) return;
  showTab(rec);
  editorView.focus();
}

/** Opens a text in a new tab that becomes active. */
export function openInNewTab(path, text, format) {
  showTab(createTab(path, text, format));
}

export function newTab() {
  showTab(createTab(null, ''));
  editorView.focus();
}
