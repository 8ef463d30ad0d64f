// The frontmatter dialog: edits the active document's frontmatter field by
// field and writes it back as one editor change. It belongs to the document
// it was opened on and closes when another tab comes to the front.
import { isolateHistory } from '@codemirror/commands';
import { setStatus } from '../core/status.js';
import { tabStore } from '../documents/tab_store.js';
import { editorView } from '../editor/view.js';
import { frontmatterChange, frontmatterFromForm, parseFrontmatter, serializeFrontmatter } from './frontmatter_model.js';
import { refreshZnxPanel } from './znx_checker.js';

// The raw blocks read when the dialog was opened; written back unchanged.
let keptRawBlocks = [];
// The tab the dialog was opened on; its fields are written there or nowhere.
let openedOn = null;

const byId = (id) => document.getElementById(id);
const isOpen = () => !byId('fm-overlay').hidden;

/** One key/value row at the end of "其他字段". */
export function addExtraFieldRow(key = '', value = '') {
  const row = document.createElement('div');
  row.className = 'fm-extra-row';
  const input = (cls, placeholder, text) => {
    const el = document.createElement('input');
    el.className = cls;
    el.placeholder = placeholder;
    el.spellcheck = false;
    el.value = text;
    return el;
  };
  const del = document.createElement('button');
  del.type = 'button';
  del.className = 'fm-del';
  del.title = '删除';
  del.textContent = '×';
  del.addEventListener('click', () => row.remove());
  row.append(input('fm-ek', '字段', key), input('fm-ev', '值', value), del);
  byId('fm-extras').append(row);
  return row;
}

/** Opens the dialog on the active document's frontmatter (empty fields without a closed block). */
export function openFrontmatterEditor() {
  if (!editorView) return;
  const fm = parseFrontmatter(editorView.state.doc.toString());
  byId('fm-type').value = fm.type;
  byId('fm-title').value = fm.title;
  byId('fm-desc').value = fm.description;
  byId('fm-tags').value = fm.tags.join(', ');
  byId('fm-ts').value = fm.timestamp;
  keptRawBlocks = fm.rawBlocks;
  byId('fm-extras').replaceChildren();
  for (const { key, value } of fm.extras) addExtraFieldRow(key, value);
  const note = byId('fm-raw-note');
  note.hidden = keptRawBlocks.length === 0;
  note.textContent = keptRawBlocks.length ? `另有 ${keptRawBlocks.length} 处复杂 / 嵌套结构，保存时原样保留。` : '';
  openedOn = tabStore.activeId;
  byId('fm-overlay').hidden = false;
  byId('fm-type').focus();
}

/** Hides the dialog, dropping its edits; the editor gets the focus unless `focusEditor` is false. */
export function closeFrontmatterEditor({ focusEditor = true } = {}) {
  byId('fm-overlay').hidden = true;
  openedOn = null;
  if (focusEditor) editorView?.focus();
}

/** Writes the form into the document as one undoable change. */
export function writeFrontmatter() {
  if (!editorView || !isOpen()) return;
  if (tabStore.activeId !== openedOn) {
    closeFrontmatterEditor({ focusEditor: false });
    return;
  }
  const extras = [...byId('fm-extras').querySelectorAll('.fm-extra-row')].map((row) => ({
    key: row.querySelector('.fm-ek').value,
    value: row.querySelector('.fm-ev').value,
  }));
  const fm = frontmatterFromForm(
    {
      type: byId('fm-type').value,
      title: byId('fm-title').value,
      description: byId('fm-desc').value,
      tags: byId('fm-tags').value,
      timestamp: byId('fm-ts').value,
      extras,
    },
    keptRawBlocks,
  );
  const change = frontmatterChange(editorView.state.doc.toString(), serializeFrontmatter(fm));
  // Its own undo step: neither joined to the typing before it nor to the typing after it.
  editorView.dispatch({ changes: change, annotations: isolateHistory.of('full'), userEvent: 'input.frontmatter' });
  closeFrontmatterEditor();
  refreshZnxPanel();
  setStatus('已写入 frontmatter ✓');
}

/** The dialog's buttons, the overlay click and Escape. */
export function wireFrontmatterEditor() {
  const overlay = byId('fm-overlay');
  byId('fm-close').addEventListener('click', () => closeFrontmatterEditor());
  byId('fm-cancel').addEventListener('click', () => closeFrontmatterEditor());
  byId('fm-save').addEventListener('click', writeFrontmatter);
  byId('fm-add-field').addEventListener('click', () => addExtraFieldRow());
  byId('fm-today').addEventListener('click', () => {
    byId('fm-ts').value = new Date().toISOString().slice(0, 10);
  });
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) closeFrontmatterEditor();
  });
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !isOpen()) return;
    e.preventDefault();
    closeFrontmatterEditor();
  });
}

/**
 * A tab came to the front (`TAB_ACTIVATED` {id}): the dialog's fields belong
 * to the one it was opened on, so it closes for any other. The focus is left
 * to the tab switch, so that keys typed into the dialog meanwhile do not land
 * in the other document.
 */
export function frontmatterEditorTabActivated({ id } = {}) {
  if (isOpen() && id !== openedOn) closeFrontmatterEditor({ focusEditor: false });
}
