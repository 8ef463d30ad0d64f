// Heading folding: a fold service for heading sections, a toggle before
// every heading line that has something to fold, and fold all / unfold all.
// Lives in every full editor state, source mode included.
import { foldAll, foldEffect, foldService, foldedRanges, unfoldAll, unfoldEffect } from '@codemirror/language';
import { Decoration, ViewPlugin, WidgetType } from '@codemirror/view';
import { canFoldHeading, foldStartingAt, headingFoldRange, isHeadingFolded } from './headings_model.js';

export { headingFoldRange, isHeadingFolded };

/** Answers the heading section of a line (the editor asks it with the line's start). */
export const headingFoldService = foldService.of((state, lineStart) => headingFoldRange(state, lineStart));

/** Folds or unfolds the section of the heading whose line starts at `lineStart`. */
export function toggleHeadingFold(view, lineStart) {
  const { state } = view;
  const line = state.doc.lineAt(lineStart);
  // A fold that starts at the heading's end is this heading's, whatever its
  // end (fold all ends sections at their last block, not their last line).
  const folded = foldStartingAt(state, line.to);
  if (folded) {
    view.dispatch({ effects: unfoldEffect.of(folded) });
    return;
  }
  const range = headingFoldRange(state, line.from);
  if (range) view.dispatch({ effects: foldEffect.of(range) });
}

/** The editor's fold all: every top-level foldable range, from the top. */
export function foldAllHeadings(view) {
  return view ? foldAll(view) : false;
}

/** The editor's unfold all: every fold goes. */
export function unfoldAllHeadings(view) {
  return view ? unfoldAll(view) : false;
}

class FoldToggleWidget extends WidgetType {
  constructor(lineFrom, folded) {
    super();
    this.lineFrom = lineFrom;
    this.folded = folded;
  }
  eq(other) {
    return other.lineFrom === this.lineFrom && other.folded === this.folded;
  }
  toDOM(view) {
    const span = document.createElement('span');
    span.className = this.folded ? 'cm-fold-toggle is-folded' : 'cm-fold-toggle';
    span.setAttribute('aria-hidden', 'true');
    span.title = this.folded ? '展开' : '折叠';
    span.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
      let pos;
      try {
        pos = view.posAtDOM(span);
      } catch {
        return;
      }
      toggleHeadingFold(view, pos);
    });
    return span;
  }
  ignoreEvent() {
    return true;
  }
}

function toggleDecorations(view) {
  const { state } = view;
  const { doc } = state;
  const widgets = [];
  let last = -1;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      if (line.from > last) {
        last = line.from;
        if (canFoldHeading(doc, line)) {
          const widget = new FoldToggleWidget(line.from, isHeadingFolded(state, line.to));
          widgets.push(Decoration.widget({ widget, side: -1 }).range(line.from));
        }
      }
      pos = line.to + 1;
    }
  }
  return Decoration.set(widgets);
}

// Folds come and go by fold effects, and also when the cursor moves into one.
const foldsChanged = (update) => foldedRanges(update.state) !== foldedRanges(update.startState);

/** The toggles of the drawn heading lines. */
export const foldTogglePlugin = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = toggleDecorations(view);
    }
    update(update) {
      if (update.docChanged || update.viewportChanged || foldsChanged(update)) {
        this.decorations = toggleDecorations(update.view);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** What full editor states get for heading folding. */
export function headingFolding() {
  return [headingFoldService, foldTogglePlugin];
}
