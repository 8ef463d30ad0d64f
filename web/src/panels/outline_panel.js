// The outline panel (大纲). The heading list is filled in by the outline
// builder; until then the panel keeps its empty text. Lines are brought into
// view with the editor's `jumpToLine`.
import { EditorView } from '@codemirror/view';

/** Rebuilds the outline at once. */
export function refreshOutline() {}

/** Rebuilds the outline after a pause in typing. */
export function scheduleOutlineRefresh() {}

/** The editor's listener that rebuilds the outline after typing. */
export function outlineListener() {
  return EditorView.updateListener.of((update) => {
    if (update.docChanged) scheduleOutlineRefresh();
  });
}
