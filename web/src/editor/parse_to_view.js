// The view is parsed before long when it lies past the parsed part (a jump
// to the end, to a heading far down, a drag of the scroll bar). The editor's
// own background parser works towards the view in short slices with pauses
// between them and stops for a while once it has spent its time budget, so
// the text of a far jump stayed raw Markdown for seconds. Here the parse
// goes on in slices back to back (a frame may be drawn between two) until
// the tree covers the view.
import { forceParsing, syntaxTree } from '@codemirror/language';
import { ViewPlugin } from '@codemirror/view';

const SLICE_MS = 40;

export const parseToView = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.view = view;
      this.timer = null;
      this.step = this.step.bind(this);
      this.schedule();
    }

    update(update) {
      if (update.viewportChanged || update.docChanged) this.schedule();
    }

    schedule() {
      if (this.timer === null && syntaxTree(this.view.state).length < this.view.viewport.to) {
        this.timer = setTimeout(this.step, 0);
      }
    }

    step() {
      this.timer = null;
      // Dispatches the grown tree once it reaches the view's end.
      if (!forceParsing(this.view, this.view.viewport.to, SLICE_MS)) this.schedule();
    }

    destroy() {
      clearTimeout(this.timer);
    }
  },
);
