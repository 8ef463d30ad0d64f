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
// Calls of refreshCounts so far, and whether the characters wait for a frame.
let calls = 0;
let charsPending = false;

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
 * the characters come in the first frame after the change's own that draws
 * no other change: written in a letter's frame, the status line and the
 * typed line are repainted as one box reaching from the one to the other
 * (the engine joins a frame's damaged areas).
 */
export function refreshCounts({ typing = false } = {}) {
  countEl ??= document.getElementById('count');
  if (!countEl || !editorView) return;
  calls++;
  if (!typing) countEl.textContent = charCountText(editorView.state.doc.length);
  else if (!charsPending) {
    charsPending = true;
    // This callback runs before the change's frame is drawn.
    requestAnimationFrame(() => charsAfterFrame(calls));
  }
  clearTimeout(wordTimer);
  wordTimer = setTimeout(() => {
    wordTimer = null;
    const doc = editorView.state.doc;
    countEl.textContent = fullCountText(countWords(doc), doc.length);
  }, WORD_COUNT_DELAY_MS);
}

// The characters in the next frame, unless a call came since the last frame (its change is drawn in this one).
function charsAfterFrame(seen) {
  requestAnimationFrame(() => {
    if (calls !== seen) return charsAfterFrame(calls);
    charsPending = false;
    // Frames wait while the window is hidden: the words may have come first.
    if (wordTimer !== null) countEl.textContent = charCountText(editorView.state.doc.length);
  });
}

/** The editor's listener that keeps the counts up to date while typing. */
export function countsListener() {
  return EditorView.updateListener.of((update) => {
    if (update.docChanged) refreshCounts({ typing: true });
  });
}
