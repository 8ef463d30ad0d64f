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

// The toggle finds its heading when pressed, so two toggles that show the
// same are equal wherever they stand: an edit above a heading leaves its
// toggle's element in place.
class FoldToggleWidget extends WidgetType {
  constructor(folded) {
    super();
    this.folded = folded;
  }
  eq(other) {
    return other.folded === this.folded;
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

// The toggles of the heading lines of `ranges` (the visible ones, or some of them).
function toggleDecorations(state, ranges) {
  const { doc } = state;
  const widgets = [];
  let last = -1;
  for (const { from, to } of ranges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      if (line.from > last) {
        last = line.from;
        if (canFoldHeading(doc, line)) {
          const widget = new FoldToggleWidget(isHeadingFolded(state, line.to));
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

// Whether a line has a toggle depends on its text and the next line's (see
// canFoldHeading): after an edit within the visible part only the changed
// lines and the line above each change get their toggles again.
function editedToggles(decorations, update) {
  const { state } = update;
  const { doc } = state;
  const lines = [];
  update.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    const first = doc.lineAt(fromB);
    lines.push({ from: first.number > 1 ? doc.line(first.number - 1).from : first.from, to: doc.lineAt(toB).to });
  });
  const inView = lines
    .flatMap((l) => update.view.visibleRanges.map((v) => ({ from: Math.max(l.from, v.from), to: Math.min(l.to, v.to) })))
    .filter((r) => r.from <= r.to);
  const add = toggleDecorations(state, inView);
  const ranges = [];
  for (let c = add.iter(); c.value; c.next()) ranges.push(c.value.range(c.from));
  return decorations.map(update.changes).update({
    add: ranges,
    filter: (from) => lines.every((l) => from < l.from || from > l.to),
    filterFrom: lines[0].from,
    filterTo: lines.at(-1).to,
  });
}

/** The toggles of the drawn heading lines. */
export const foldTogglePlugin = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = toggleDecorations(view.state, view.visibleRanges);
    }
    update(update) {
      if (update.viewportMoved || foldsChanged(update)) {
        this.decorations = toggleDecorations(update.state, update.view.visibleRanges);
      } else if (update.docChanged) {
        this.decorations = editedToggles(this.decorations, update);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** What full editor states get for heading folding. */
export function headingFolding() {
  return [headingFoldService, foldTogglePlugin];
}
