// The active document's whole text, read from and written into the view as
// the page's own change (not the user's).
import { Transaction } from '@codemirror/state';
import { asProgrammaticChange } from '../core/state.js';
import { editorView } from './view.js';

export function editorText() {
  return editorView.state.doc.toString();
}

/**
 * Replaces the whole text as the page's own change, cursor at the start. It
 * is one undo step unless `undoable` is false: a file read into an empty tab
 * starts that tab's history, so no undo takes the text back to nothing.
 */
export function replaceDocumentText(text, { undoable = true } = {}) {
  asProgrammaticChange(() =>
    editorView.dispatch({
      changes: { from: 0, to: editorView.state.doc.length, insert: text },
      selection: { anchor: 0 },
      scrollIntoView: true,
      ...(undoable ? {} : { annotations: Transaction.addToHistory.of(false) }),
    }),
  );
}

/** Replaces the whole text as the page's own change, keeping the cursor where it was (clamped). */
export function reloadDocumentText(text) {
  const cursor = Math.min(editorView.state.selection.main.head, text.length);
  asProgrammaticChange(() =>
    editorView.dispatch({
      changes: { from: 0, to: editorView.state.doc.length, insert: text },
      selection: { anchor: cursor },
    }),
  );
}

/** Cursor to the start of a line (clamped to the document), scrolled into view, editor focused. */
export function jumpToLine(line) {
  if (!editorView) return;
  const doc = editorView.state.doc;
  const n = Math.min(Math.max(1, Math.floor(Number(line)) || 1), doc.lines);
  // Focus first: an editor that gets the focus after the change may take the
  // web view's own caret (the top of the document) for its selection.
  editorView.focus();
  editorView.dispatch({
    selection: { anchor: doc.line(n).from },
    scrollIntoView: true,
  });
}
