// The ZNX panel. The checks fill it in once they exist; until then the panel
// keeps its start text.
import { EditorView } from '@codemirror/view';

/** Checks the active document after a pause in typing (only while the panel is shown). */
export function scheduleZnxCheck() {}

/** Checks the active document at once and fills the panel. */
export function refreshZnxPanel() {}

/** The editor's listener that checks the document again after typing. */
export function znxListener() {
  return EditorView.updateListener.of((update) => {
    if (update.docChanged) scheduleZnxCheck();
  });
}
