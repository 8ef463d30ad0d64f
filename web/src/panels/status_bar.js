// The status line: the document's path `#filepath` and the counts `#count`
// (the message text `#perf` is core/status.js). Every text goes in as plain
// text.
import { EditorView } from '@codemirror/view';
import { activeDirty, currentPath } from '../core/state.js';
import { editorView } from '../editor/view.js';
import { countWords, charCountText, fullCountText } from './word_count.js';

const WORD_COUNT_DELAY_MS = 200;

let filePathEl = null;
let countEl = null;
let wordTimer = null;

/** Looks up the status line's elements once (start-up). */
export function initStatusBar() {
  filePathEl = document.getElementById('filepath');
  countEl = document.getElementById('count');
}

/** `#filepath`: "● " while dirty, then the full path or "未命名". */
export function refreshFilePath() {
  filePathEl ??= document.getElementById('filepath');
  if (filePathEl) filePathEl.textContent = (activeDirty() ? '● ' : '') + (currentPath() ?? '未命名');
}

/**
 * `#count`: the characters at once, the words as well once no call has come
 * for 200 ms (each call postpones the word count). While typing (`typing`),
 * both wait for that pause: a letter's frame that also redraws the status
 * line repaints the page from the changed line down to the status line.
 */
export function refreshCounts({ typing = false } = {}) {
  countEl ??= document.getElementById('count');
  if (!countEl || !editorView) return;
  if (!typing) countEl.textContent = charCountText(editorView.state.doc.length);
  clearTimeout(wordTimer);
  wordTimer = setTimeout(() => {
    wordTimer = null;
    const doc = editorView.state.doc;
    countEl.textContent = fullCountText(countWords(doc), doc.length);
  }, WORD_COUNT_DELAY_MS);
}

/** The editor's listener that brings the counts up to date after each pause in typing. */
export function countsListener() {
  return EditorView.updateListener.of((update) => {
    if (update.docChanged) refreshCounts({ typing: true });
  });
}
