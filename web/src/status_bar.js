// The status line: the message text `#perf`, the document's path `#filepath`
// and the counts `#count`. Every text goes in as plain text.
import { editorView } from './editor_setup.js';
import { activeDirty, currentPath } from './state.js';
import { countWords, charCountText, fullCountText } from './word_count.js';

export { countWords };

const WORD_COUNT_DELAY_MS = 200;

let perfEl = null;
let filePathEl = null;
let countEl = null;
let wordTimer = null;

/** Looks up the status line's elements once (start-up). */
export function initStatusBar() {
  perfEl = document.getElementById('perf');
  filePathEl = document.getElementById('filepath');
  countEl = document.getElementById('count');
}

function element(cached, id) {
  return cached ?? document.getElementById(id);
}

/** One line of plain text in `#perf`, replacing what was there. */
export function setStatus(text) {
  perfEl = element(perfEl, 'perf');
  if (perfEl) perfEl.textContent = String(text ?? '');
}

/** `#filepath`: "● " while dirty, then the full path or "未命名". */
export function refreshFilePath() {
  filePathEl = element(filePathEl, 'filepath');
  if (filePathEl) filePathEl.textContent = (activeDirty ? '● ' : '') + (currentPath ?? '未命名');
}

/**
 * `#count`: the characters at once, the words as well once no call has come
 * for 200 ms (each call postpones the word count).
 */
export function refreshCounts() {
  countEl = element(countEl, 'count');
  if (!countEl || !editorView) return;
  countEl.textContent = charCountText(editorView.state.doc.length);
  clearTimeout(wordTimer);
  wordTimer = setTimeout(() => {
    wordTimer = null;
    const doc = editorView.state.doc;
    countEl.textContent = fullCountText(countWords(doc.toString()), doc.length);
  }, WORD_COUNT_DELAY_MS);
}

/** What a control of a feature that this build does not have yet answers. */
export function reportNotReady(feature) {
  setStatus(`「${feature}」功能尚未实现`);
}
