// The 文件 panel: one opened folder as a tree whose levels load when first
// expanded, and the full-text search below that folder. Names, paths and hit
// texts enter the page as text only.
import { dialog } from '../core/bridge.js';
import { listDir, searchInDir } from '../core/commands.js';
import { el } from '../core/dom.js';
import { folderRoot, setFolderRoot } from '../core/state.js';
import { SEARCH_DELAY_MS, SEARCH_LIMIT, highlightParts, hitCountText } from './search_model.js';

const byId = (id) => document.getElementById(id);

// How a row or hit opens its document; start-up hands it in (the documents
// area answers it), so that this panel names no other feature.
let openPath = async () => {};
// Told the opened folder (wiki links resolve against it).
let rootChanged = () => {};

/** Highlights one tree row (or none): the file of the active document, when it was opened from the tree. */
export function markActiveTreeRow(row = null) {
  for (const r of document.querySelectorAll('.tree-row.active')) r.classList.remove('active');
  row?.classList.add('active');
}

export function showTree() {
  byId('results').hidden = true;
  byId('tree').hidden = false;
}

export function showResults() {
  byId('tree').hidden = true;
  byId('results').hidden = false;
}

/** The open dialog for a folder, then its first level as the tree. */
export async function openFolder() {
  let chosen;
  try {
    chosen = await dialog.open({ directory: true, multiple: false });
  } catch {
    return;
  }
  if (Array.isArray(chosen)) chosen = chosen[0];
  if (typeof chosen !== 'string' || chosen === '') return;
  setFolderRoot(chosen);
  rootChanged(chosen);
  cancelPendingSearch();
  searchSeq++;
  byId('search').value = '';
  const tree = byId('tree');
  tree.classList.remove('empty');
  const list = el('ul');
  tree.replaceChildren(list);
  await loadTreeLevel(chosen, list);
  showTree();
}

const folderLabel = (name, open) => `${open ? '▾' : '▸'} ${name}`;

/** One folder level into `list`; a failing listing leaves it empty. */
export async function loadTreeLevel(folder, list) {
  let entries;
  try {
    entries = await listDir({ path: folder });
  } catch {
    return;
  }
  if (!Array.isArray(entries)) return;
  const items = entries.map((entry) => {
    const item = el('li');
    const row = el('div', `tree-row ${entry.is_dir ? 'dir' : 'file'}`, entry.is_dir ? folderLabel(entry.name, false) : entry.name);
    row.title = String(entry.path);
    item.append(row);
    if (entry.is_dir) wireFolderRow(item, row, entry);
    else row.addEventListener('click', () => openPath(String(entry.path), row));
    return item;
  });
  list.replaceChildren(...items);
}

function wireFolderRow(item, row, entry) {
  let open = false;
  let nested = null;
  // The level's listing, started by the first opening and shared by every later one.
  let loading = null;
  row.addEventListener('click', async () => {
    open = !open;
    if (!open) {
      if (nested) nested.hidden = true;
      row.textContent = folderLabel(entry.name, false);
      return;
    }
    if (!loading) {
      nested = el('ul');
      nested.hidden = true;
      item.append(nested);
      loading = loadTreeLevel(String(entry.path), nested);
    }
    await loading;
    // Closed again while the level was loading.
    if (!open) return;
    nested.hidden = false;
    row.textContent = folderLabel(entry.name, true);
  });
}

// ---- search ----------------------------------------------------------------------

let searchTimer = null;
// Every search gets the next number; an answer is drawn only while its number is the newest.
let searchSeq = 0;

function cancelPendingSearch() {
  if (searchTimer !== null) clearTimeout(searchTimer);
  searchTimer = null;
}

function resultsMessage(text) {
  byId('results').replaceChildren(el('div', 'results-msg', text));
}

/** Searches the opened folder for `query` and shows the hits (or why there are none). */
export async function runFolderSearch(query) {
  const seq = ++searchSeq;
  if (query === '') {
    showTree();
    return;
  }
  if (folderRoot === null) {
    resultsMessage('先「打开文件夹」再搜索');
    showResults();
    return;
  }
  let hits;
  try {
    hits = await searchInDir({ root: folderRoot, query, limit: SEARCH_LIMIT });
  } catch (e) {
    if (seq !== searchSeq) return;
    resultsMessage(`搜索失败：${e}`);
    showResults();
    return;
  }
  if (seq !== searchSeq) return;
  renderSearchResults(Array.isArray(hits) ? hits : [], query);
  showResults();
}

/** The hit's text as nodes: the first match of the query in a <mark>. */
export function highlightMatch(text, query) {
  const parts = highlightParts(text, query);
  if (!parts) return [document.createTextNode(String(text ?? ''))];
  const mark = el('mark', null, parts[1]);
  return [document.createTextNode(parts[0]), mark, document.createTextNode(parts[2])];
}

export function renderSearchResults(hits, query) {
  if (hits.length === 0) {
    resultsMessage(`没有匹配「${query}」`);
    return;
  }
  const rows = [el('div', 'results-msg', hitCountText(hits.length))];
  let lastPath = null;
  for (const hit of hits) {
    const path = String(hit.path);
    if (path !== lastPath) {
      const head = el('div', 'result-file', hit.name);
      head.title = path;
      rows.push(head);
      lastPath = path;
    }
    const row = el('div', 'result-hit');
    row.append(el('span', 'ln', hit.line), ...highlightMatch(hit.text, query));
    row.addEventListener('click', () => openPath(path, null, Number(hit.line)));
    rows.push(row);
  }
  byId('results').replaceChildren(...rows);
}

/** Runs the search of the field's trimmed text now (Enter, the command `folder_search`). */
export function searchNow() {
  cancelPendingSearch();
  return runFolderSearch(byId('search').value.trim());
}

/**
 * Start: the search field's keys, how a row or hit opens its document
 * (open(path, row, line) resolves to true when the document opened), and who
 * hears of a newly opened folder (`onRoot(path)`).
 */
export function wireFolderBrowser({ open, onRoot = () => {} }) {
  rootChanged = onRoot;
  openPath = async (path, row = null, line = null) => {
    if ((await open(path, row, line)) && row) markActiveTreeRow(row);
  };
  const field = byId('search');
  field.addEventListener('input', () => {
    cancelPendingSearch();
    const query = field.value.trim();
    searchTimer = setTimeout(() => {
      searchTimer = null;
      runFolderSearch(query);
    }, SEARCH_DELAY_MS);
  });
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      searchNow();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      // Also drops a search still waiting for its pause, and an answer still on its way.
      cancelPendingSearch();
      searchSeq++;
      field.value = '';
      showTree();
    }
  });
}

/** The highlighted row stays only while its file is the active document. */
export function clearTreeRowOfOtherFile(activePath) {
  const row = document.querySelector('.tree-row.active');
  if (row && row.title !== activePath) markActiveTreeRow(null);
}
