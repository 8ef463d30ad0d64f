// A bare CodeMirror 6 editor: the basic setup, Markdown and line wrapping,
// the yardstick of the page benchmark.
import { EditorState, StateEffect } from '@codemirror/state';
import { Decoration, EditorView, WidgetType } from '@codemirror/view';
import { forceParsing, syntaxTree } from '@codemirror/language';
import { bareExtensions as extensions } from './setup.js';

const view = new EditorView({ parent: document.getElementById('editor'), state: EditorState.create({ doc: '' }) });

// Loads a text into the editor (as the page does when it opens a file).
window.bareOpen = (text) => view.setState(EditorState.create({ doc: text, extensions }));
window.bareView = view;
// How far the parser has reached.
window.bareTreeLength = () => syntaxTree(view.state).length;
// Parses as far as the editor's idle parsing goes in time (its look-ahead of
// 100,000 characters past the view), now.
window.bareParseAll = () => forceParsing(view, Math.min(view.state.doc.length, view.viewport.to + 100_000), 30_000);

// A block of a given height in place of some whole lines, drawn as an empty box.
class Block extends WidgetType {
  constructor(height) {
    super();
    this.height = height;
  }
  eq(other) {
    return other.height === this.height;
  }
  get estimatedHeight() {
    return this.height;
  }
  toDOM() {
    const box = document.createElement('div');
    box.style.height = `${this.height}px`;
    return box;
  }
}
// Gives the editor one set of block widgets, [from, to, height] each (whole
// lines, in order), that stays as it is: the probes that show what the
// editor itself does with as many block widgets as a page gives it.
window.bareBlocks = (ranges) => {
  const set = Decoration.set(ranges.map(([from, to, height]) => Decoration.replace({ block: true, widget: new Block(height) }).range(from, to)));
  view.dispatch({ effects: StateEffect.appendConfig.of(EditorView.decorations.of(set)) });
  return set.size;
};
