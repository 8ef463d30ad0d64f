// The outline panel (大纲): the active document's headings, each a click
// away from its line. Rebuilt at once on tab switches and when the panel is
// shown, and 250 ms after the last change of the text or growth of the
// syntax tree; while the panel is hidden nothing is read or drawn (showing
// it rebuilds it). A state without the Markdown language (big-document
// mode) has no syntax tree and so no headings.
import { language, syntaxTree } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { jumpToLine } from '../editor/document_text.js';
import { sameHeadings, trackHeadings } from '../editor/headings_model.js';
import { editorView } from '../editor/view.js';

const OUTLINE_DELAY_MS = 250;
const EMPTY_TEXT = '当前文档没有标题';

let timer = null;
// The list shown last, and the changes of the text since (from its document
// to the one they lead to), so that a rebuild while the parser catches up
// after an edit keeps the headings past the parsed part.
let shown = null;
let pending = null;
// The entries the panel shows now.
let drawn = null;

/** Left padding in px of an outline item of a heading level. */
export const outlineIndent = (level) => 12 + (level - 1) * 14;

/** Rebuilds `#outline` at once from the editor's current syntax tree. */
export function refreshOutline() {
  clearTimeout(timer);
  timer = null;
  const box = document.getElementById('outline');
  if (!box || !editorView) return;
  if (document.getElementById('panel-outline')?.hidden) {
    // The next rebuild, when the panel is shown, starts afresh.
    shown = null;
    pending = null;
    return;
  }
  const { state } = editorView;
  if (!state.facet(language)) {
    shown = pending = null;
    draw(box, []);
    return;
  }
  const carried = pending ? shown && pending.from === shown.doc && pending.to === state.doc : shown?.doc === state.doc;
  shown = trackHeadings(state, syntaxTree(state), carried ? shown : null, pending?.changes);
  pending = null;
  draw(box, shown.list);
}

function draw(box, headings) {
  if (drawn && sameHeadings(drawn, headings)) return;
  drawn = headings;
  box.replaceChildren();
  if (!headings.length) {
    box.className = 'empty';
    box.textContent = EMPTY_TEXT;
    return;
  }
  box.removeAttribute('class');
  for (const h of headings) {
    const item = document.createElement('div');
    item.className = 'outline-item';
    item.style.paddingLeft = `${outlineIndent(h.level)}px`;
    if (h.level === 1) item.style.fontWeight = '600';
    item.textContent = h.text;
    item.title = h.text;
    item.addEventListener('click', () => jumpToLine(h.line));
    box.append(item);
  }
}

/** Rebuilds the outline 250 ms after the last call. */
export function scheduleOutlineRefresh() {
  clearTimeout(timer);
  timer = setTimeout(refreshOutline, OUTLINE_DELAY_MS);
}

/** The editor's listener: the outline follows edits and the background parse. */
export function outlineListener() {
  return EditorView.updateListener.of((update) => {
    if (update.docChanged) {
      // A state set in between (another tab) breaks the chain; the next rebuild starts afresh.
      const chained = pending && pending.to === update.startState.doc;
      pending = chained
        ? { from: pending.from, to: update.state.doc, changes: pending.changes.compose(update.changes) }
        : { from: update.startState.doc, to: update.state.doc, changes: update.changes };
    }
    if (update.docChanged || syntaxTree(update.state) !== syntaxTree(update.startState)) scheduleOutlineRefresh();
  });
}
