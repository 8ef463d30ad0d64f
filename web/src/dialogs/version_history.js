// The version history dialog (版本历史): the snapshots kept for the active
// document, one shown as text or compared line by line with the editor,
// put back as one undoable edit, deleted, or all cleared. The dialog
// belongs to the document that was active when it opened; every answer is
// checked against the dialog's document and row before it is used.
import { isolateHistory } from '@codemirror/commands';
import { dialog } from '../core/bridge.js';
import {
  clearVersions as clearVersionsCommand,
  deleteVersion as deleteVersionCommand,
  listVersions,
  readVersion,
} from '../core/commands.js';
import { TAB_ACTIVATED, on } from '../core/events.js';
import { el } from '../core/dom.js';
import { SHORTCUT_PREFIX, currentPath } from '../core/state.js';
import { setStatus } from '../core/status.js';
import { workerClient } from '../core/worker_calls.js';
import { tabStore } from '../documents/tab_store.js';
import { decodeFileText } from '../documents/text_format.js';
import { editorView } from '../editor/view.js';
import {
  DIFF_TOO_LARGE,
  diffLineText,
  diffStatText,
  diffSummary,
  fileNameOf,
  formatVersionSize,
  formatVersionTime,
  skipText,
} from './version_model.js';

const byId = (id) => document.getElementById(id);

const CROSS =
  '<svg class="tab-x" viewBox="0 0 24 24" aria-hidden="true"><path d="M18 6 6 18M6 6l12 12"/></svg>';

// The dialog's state: its document (path and tab), the text of the version
// last read, the view mode (kept for the page's lifetime), the number of the
// latest list refresh, row read and comparison (older answers are dropped),
// and the texts the two views show now (a switch between them draws nothing
// anew when neither text changed).
const dlg = {
  path: null,
  tab: null,
  selected: null,
  mode: 'content',
  rows: 0,
  listSeq: 0,
  readSeq: 0,
  diffSeq: 0,
  previewOf: null,
  diffOf: null,
};

// The comparison last asked for, while its texts are the ones to compare: a
// row's comparison starts as soon as the row is read (in the worker), so
// that 与当前对比 finds it worked out or on its way.
let pending = null;

const shown = () => !byId('versions-overlay').hidden;

export function closeVersionHistory() {
  const overlay = document.getElementById('versions-overlay');
  if (overlay && !overlay.hidden) overlay.hidden = true;
  pending = null;
}

/** The question box; only the answer "yes" counts as consent (a box that fails to open is a no). */
async function confirmed(title, message, yes) {
  try {
    return (await dialog.message({ kind: 'warning', title, message, buttons: ['取消', yes] })) === 1;
  } catch {
    return false;
  }
}

export async function openVersionHistory() {
  const path = currentPath();
  if (path === null) {
    setStatus('当前文档还没保存过，保存后才有版本历史');
    return;
  }
  const tab = tabStore.activeId;
  dlg.path = path;
  dlg.tab = tab;
  byId('versions-title').textContent = `版本历史 — ${fileNameOf(path)}`;
  await refreshVersionList();
  // Another tab came to the front meanwhile: the dialog is not shown over it.
  if (!ownsActiveTab(path, tab)) return;
  renderVersionView();
  byId('versions-overlay').hidden = false;
}

/** The dialog belongs to `path` in tab `tab`, and that tab is the one shown. */
const ownsActiveTab = (path = dlg.path, tab = dlg.tab) =>
  path !== null && dlg.path === path && dlg.tab === tab && tabStore.activeId === tab && currentPath() === path;

/** The dialog leaves its document: hidden, and answers still on their way are dropped. */
function leaveDocument() {
  closeVersionHistory();
  dlg.path = dlg.tab = null;
  setSelected(null);
}

function setSelected(text) {
  dlg.selected = text;
  byId('vh-restore').disabled = text === null;
}

export async function refreshVersionList() {
  const path = dlg.path;
  if (path === null) return;
  const seq = ++dlg.listSeq;
  // A row read still on its way belongs to the list being replaced.
  dlg.readSeq++;
  let list;
  try {
    list = await listVersions({ path });
  } catch {
    list = [];
  }
  if (seq !== dlg.listSeq || path !== dlg.path) return;
  if (!Array.isArray(list)) list = [];
  setSelected(null);
  byId('vh-clear').disabled = list.length === 0;
  dlg.rows = list.length;
  const box = byId('vh-list');
  if (list.length === 0) {
    box.replaceChildren(el('div', 'vh-empty', '还没有历史版本。之后每次保存（内容有变化）都会自动记录一版。'));
    return;
  }
  box.replaceChildren(...list.map((entry, i) => versionRow(path, entry, i === 0)));
}

function versionRow(path, entry, newest) {
  const time = formatVersionTime(entry.ts);
  const row = el('div', 'vh-row');
  row.append(el('span', 'vh-time', time));
  if (newest) row.append(el('span', 'vh-tag', '最新'));
  row.append(el('span', 'vh-size', formatVersionSize(entry.size)));
  const del = el('button', 'vh-del');
  del.type = 'button';
  del.title = '删除此版本';
  del.innerHTML = CROSS;
  row.append(del);
  row.addEventListener('click', () => selectRow(path, row, String(entry.id)));
  del.addEventListener('click', (e) => {
    e.stopPropagation();
    deleteVersion(path, String(entry.id), time);
  });
  return row;
}

async function selectRow(path, row, id) {
  for (const r of byId('vh-list').querySelectorAll('.vh-row.active')) r.classList.remove('active');
  row.classList.add('active');
  const seq = ++dlg.readSeq;
  // Until the answer comes, nothing is selected: a restore cannot write another row's text.
  setSelected(null);
  let text;
  try {
    text = await readVersion({ path, id });
  } catch (e) {
    if (seq !== dlg.readSeq || path !== dlg.path) return;
    setSelected(null);
    showText(byId('vh-preview'), `读取失败：${e}`);
    byId('vh-diff').replaceChildren(el('div', null, `读取失败：${e}`));
    // The views no longer show what they drew last: the next row draws anew.
    dlg.previewOf = dlg.diffOf = null;
    dlg.diffSeq++;
    return;
  }
  if (seq !== dlg.readSeq || path !== dlg.path) return;
  // A version holds the text as the file did (its line endings, its
  // byte-order mark); shown, compared and restored as the editor holds text.
  setSelected(decodeFileText(String(text ?? '')).text);
  if (callDiffWorker.offThread()) comparison(dlg.selected, editorView.state.doc.toString());
  renderVersionView();
}

export function renderVersionView() {
  const diffMode = dlg.mode === 'diff';
  const preview = byId('vh-preview');
  const diff = byId('vh-diff');
  preview.hidden = diffMode;
  diff.hidden = !diffMode;
  byId('vh-mode-content').classList.toggle('active', !diffMode);
  byId('vh-mode-diff').classList.toggle('active', diffMode);
  if (dlg.selected === null) {
    const hint = dlg.rows > 0 ? '选择左侧版本查看' : '';
    showText(preview, hint);
    showText(diff, hint);
    dlg.previewOf = dlg.diffOf = null;
    dlg.diffSeq++;
    return;
  }
  if (diffMode) renderVersionDiff(dlg.selected, editorView.state.doc.toString(), diff);
  else if (dlg.previewOf !== dlg.selected) {
    drawText(preview, dlg.selected);
    dlg.previewOf = dlg.selected;
  }
}

// ---- the comparison, off the page's thread ------------------------------------

// The worker, started on first use; where it cannot run, the comparison is
// worked out here.
const callDiffWorker = workerClient('/assets/diff_worker.js');
const compareOffThread = (oldText, newText) =>
  callDiffWorker({ oldText, newText }, { fallback: () => diffSummary(oldText, newText) });

function comparison(versionText, currentText) {
  if (!pending || pending.versionText !== versionText || pending.currentText !== currentText) {
    pending = { versionText, currentText, summary: compareOffThread(versionText, currentText) };
  }
  return pending.summary;
}

export async function renderVersionDiff(versionText, currentText, container) {
  const of = dlg.diffOf;
  if (of && of.versionText === versionText && of.currentText === currentText) return;
  dlg.diffOf = null;
  const seq = ++dlg.diffSeq;
  container.replaceChildren(el('div', 'vh-diff-stat', '正在对比…'));
  const summary = await comparison(versionText, currentText);
  if (seq !== dlg.diffSeq) return;
  dlg.diffOf = { versionText, currentText };
  if (summary === null) {
    container.replaceChildren(el('div', null, DIFF_TOO_LARGE));
    return;
  }
  drawRows(container, summary);
}

// ---- long views, drawn in chunks as they come into view ------------------------

const CHUNK_ROWS = 200;
// A row's height until its chunk is drawn: a diff line (12.5 px type, 1.6
// line height) and a line of the version's text (1.65).
const DIFF_ROW_PX = 20;
const TEXT_ROW_PX = 20.6;
const chunkRows = new WeakMap(); // chunk -> { rows, draw }
const chunkObservers = new Map(); // view -> its observer

function fillChunk(chunk) {
  const entry = chunkRows.get(chunk);
  if (!entry) return;
  chunkRows.delete(chunk);
  const box = chunk.parentElement;
  chunkObservers.get(box)?.unobserve(chunk);
  const above = chunk.offsetTop + chunk.offsetHeight <= box.scrollTop;
  const before = chunk.offsetHeight;
  chunk.style.height = '';
  chunk.append(...entry.draw(entry.rows));
  // A chunk drawn above the view keeps what is in view where it was.
  if (above) box.scrollTop += chunk.offsetHeight - before;
}

/**
 * Shows `head` (nodes) and then `rows` in `box`, in chunks of class `cls`
 * that are drawn as they near the view: `draw(rows, last)` gives a chunk's
 * nodes; an undrawn chunk is `rowPx` high per row.
 */
function drawChunked(box, head, rows, { cls, rowPx, draw }) {
  chunkObservers.get(box)?.disconnect();
  const observer = new IntersectionObserver(
    (entries) => {
      for (const e of entries) if (e.isIntersecting) fillChunk(e.target);
    },
    { root: box, rootMargin: '1500px 0px' },
  );
  chunkObservers.set(box, observer);
  const chunks = [];
  for (let i = 0; i < rows.length; i += CHUNK_ROWS) {
    const chunk = el('div', cls);
    const part = rows.slice(i, i + CHUNK_ROWS);
    const last = i + CHUNK_ROWS >= rows.length;
    chunkRows.set(chunk, { rows: part, draw: (r) => draw(r, last) });
    chunk.style.height = `${part.length * rowPx}px`;
    chunks.push(chunk);
  }
  box.replaceChildren(...head, ...chunks);
  if (chunks.length > 0) fillChunk(chunks[0]);
  for (const chunk of chunks) if (chunkRows.has(chunk)) observer.observe(chunk);
}

/** A short text in place of what `box` showed, chunks and all. */
function showText(box, text) {
  chunkObservers.get(box)?.disconnect();
  box.textContent = text;
}

const rowElement = (row) =>
  row.skip !== undefined ? el('div', 'vh-diff-skip', skipText(row.skip)) : el('div', `vh-diff-line ${row.type}`, diffLineText(row));

function drawRows(container, { counts, rows }) {
  drawChunked(container, [el('div', 'vh-diff-stat', diffStatText(counts))], rows, {
    cls: 'vh-diff-rows',
    rowPx: DIFF_ROW_PX,
    draw: (part) => part.map(rowElement),
  });
}

// The version's text, its lines in chunks (a line break ends every chunk but
// the last, so the view's text is the version's).
function drawText(preview, text) {
  drawChunked(preview, [], text.split('\n'), {
    cls: 'vh-text-lines',
    rowPx: TEXT_ROW_PX,
    draw: (lines, last) => [document.createTextNode(lines.join('\n') + (last ? '' : '\n'))],
  });
}

/**
 * Asks first; on yes runs the command on the snapshots of `path`, says so,
 * and shows the list again while the dialog still has that document.
 */
async function changeVersions(path, [title, message, yes], [change, args], done, failed) {
  if (!(await confirmed(title, message, yes))) return;
  try {
    await change({ path, ...args });
  } catch (e) {
    setStatus(`${failed}${e}`);
    return;
  }
  setStatus(done);
  if (path !== dlg.path) return;
  await refreshVersionList();
  renderVersionView();
}

const deleteVersion = (path, id, time) =>
  changeVersions(
    path,
    ['删除历史版本', `删除 ${time} 这一版？删除后不可恢复。`, '删除'],
    [deleteVersionCommand, { id }],
    '已删除该历史版本',
    '删除失败：',
  );

function clearVersions() {
  if (dlg.path === null) return;
  changeVersions(
    dlg.path,
    ['清空版本历史', '清空这份文档的全部历史版本？清空后不可恢复。', '清空'],
    [clearVersionsCommand, {}],
    '已清空版本历史',
    '清空失败：',
  );
}

/**
 * The selected version replaces the editor's text as one ordinary edit:
 * dirty, and one undo takes it back. Only into the dialog's own document.
 */
function restoreVersion() {
  const text = dlg.selected;
  if (text === null || !shown()) return;
  if (!ownsActiveTab()) {
    leaveDocument();
    return;
  }
  editorView.dispatch({
    changes: { from: 0, to: editorView.state.doc.length, insert: text },
    userEvent: 'input.restore',
    annotations: isolateHistory.of('full'),
  });
  closeVersionHistory();
  setStatus(`已恢复历史版本（${SHORTCUT_PREFIX}Z 可撤销，保存后生效）`);
  editorView.focus();
}

function setMode(mode) {
  dlg.mode = mode;
  renderVersionView();
}

/** First load: the dialog's buttons, its backdrop and Escape; another tab hides it. */
export function wireVersionHistory() {
  on(TAB_ACTIVATED, ({ id } = {}) => {
    if (dlg.path !== null && id !== dlg.tab) leaveDocument();
  });
  byId('btn-versions-close').addEventListener('click', closeVersionHistory);
  byId('versions-overlay').addEventListener('click', (e) => {
    if (e.target === e.currentTarget) closeVersionHistory();
  });
  byId('vh-mode-content').addEventListener('click', () => setMode('content'));
  byId('vh-mode-diff').addEventListener('click', () => setMode('diff'));
  byId('vh-restore').addEventListener('click', restoreVersion);
  byId('vh-clear').addEventListener('click', clearVersions);
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && shown()) {
      e.preventDefault();
      closeVersionHistory();
    }
  });
}
