// Start-up's offer of the unsaved text that the recovery slot holds from an
// earlier run: 恢复 opens it in a new tab, 丢弃 lets it go.
import { invoke } from '../core/bridge.js';
import { fileName } from '../core/paths.js';
import { editorView } from '../editor/view.js';
import { markDirty } from './dirty.js';
import { openInNewTab } from './document_tabs.js';
import { discardOfferedRecord, offerTaken, recordOffered } from './recovery.js';
import { renderTabBar } from './tabs_view.js';
import { decodeFileText } from './text_format.js';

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
  recordOffered({ path, content: record.content });
  document.getElementById('recovery-restore').onclick = () => {
    offerTaken();
    // The slot holds the text as its file would: the tab keeps that file's form.
    const { text, format } = decodeFileText(record.content);
    openInNewTab(path, text, format);
    markDirty();
    renderTabBar();
    hide(toast);
    editorView.focus();
  };
  document.getElementById('recovery-discard').onclick = () => {
    discardOfferedRecord();
    hide(toast);
  };
}
