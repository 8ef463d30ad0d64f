// The handle of the page's one editor view. Every module that works on the
// view reads it here; only the editor setup sets it.

/** The single editor view; null until the editor setup has made it. */
export let editorView = null;

export function setEditorView(view) {
  editorView = view;
}
