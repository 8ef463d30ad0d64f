// The outline panel (大纲). The heading list is filled in by the outline
// builder; until then the panel keeps its empty text. `jumpToLine` is what
// every other module uses to bring a line into view.
import { EditorSelection } from '@codemirror/state';
import { editorView } from './editor_setup.js';

/** Rebuilds the outline at once. */
export function refreshOutline() {}

/** Rebuilds the outline after a pause in typing. */
export function scheduleOutlineRefresh() {}

/** Cursor to the start of a line (clamped to the document), scrolled into view, editor focused. */
export function jumpToLine(line) {
  if (!editorView) return;
  const doc = editorView.state.doc;
  const n = Math.min(Math.max(1, Math.floor(Number(line)) || 1), doc.lines);
  const pos = doc.line(n).from;
  editorView.dispatch({
    selection: EditorSelection.cursor(pos),
    scrollIntoView: true,
  });
  editorView.focus();
}
