// Start-up's offer of the unsaved text an earlier run left: the recovery
// slot's record and the further records of its other unsaved tabs. 恢复 opens
// each in a new tab, 丢弃 lets them go.
import { listRecoveryRecords, readRecovery, readRecoveryRecord } from '../core/commands.js';
import { fileName } from '../core/paths.js';
import { editorView } from '../editor/view.js';
import { markDirty } from './dirty.js';
import { openInNewTab } from './document_tabs.js';
import { discardOfferedRecord, offerTaken, recordOffered } from './recovery.js';
import { tabStore } from './tab_store.js';
import { renderTabBar } from './tabs_view.js';
import { decodeFileText } from './text_format.js';

const hasText = (record) => record && typeof record.content === 'string' && record.content !== '';

// The further records on disk with text, oldest first, each with its key.
async function furtherRecords() {
  const keys = await listRecoveryRecords();
  const found = [];
  for (const key of keys) {
    const record = await readRecoveryRecord({ key }).catch(() => null);
    if (hasText(record)) found.push({ ...record, key });
  }
  return found;
}

/** Start-up: offers the stored unsaved texts when there are any. */
export async function checkRecovery() {
  try {
    const [slot, further] = await Promise.all([
      readRecovery().catch(() => null),
      furtherRecords().catch(() => []),
    ]);
    const same = (r) => r.path === slot?.path && r.content === slot?.content;
    const records = further.filter((r) => !hasText(slot) || !same(r));
    if (records.length || hasText(slot)) showRecoveryToast(hasText(slot) ? slot : null, records);
  } catch {
    // nothing to offer
  }
}

function hide(el) {
  el.classList.add('hidden');
}

const pathOf = (record) => (typeof record.path === 'string' ? record.path : null);

/**
 * Offers the slot's `record` (or null) and the `further` records; the slot's
 * comes last, so that the most recent text is the tab shown after 恢复.
 */
export function showRecoveryToast(record, further = []) {
  const toast = document.getElementById('recovery-toast');
  const all = [...further, ...(record ? [record] : [])];
  document.getElementById('recovery-info').textContent = all
    .map((r) => `${pathOf(r) ? fileName(pathOf(r)) : '未命名文稿'} · ${r.saved_at ?? ''}`)
    .join('\n');
  toast.classList.remove('hidden');
  recordOffered(record ? { path: pathOf(record), content: record.content } : null, further.map((r) => r.key));
  document.getElementById('recovery-restore').onclick = () => {
    const restored = all.map((r) => {
      // A record holds the text as its file would: the tab keeps that file's form.
      const { text, format } = decodeFileText(r.content);
      openInNewTab(pathOf(r), text, format);
      markDirty();
      return { tabId: tabStore.activeId, key: r.key ?? null };
    });
    offerTaken(restored);
    renderTabBar();
    hide(toast);
    editorView.focus();
  };
  document.getElementById('recovery-discard').onclick = () => {
    discardOfferedRecord();
    hide(toast);
  };
}
