// The editor's basic extensions: CodeMirror's basic set, put together here
// so that what it draws from the syntax tree and from the selection holds
// while a composition of the input method runs. WebKit starts a composition
// over, at the start of its line, when anything else in that line is drawn
// anew; and a composition changes both: the brackets around it parse anew as
// its text grows ("[[中]]" is a link, "[[]]" was not), and its text is
// selected for a moment, which would mark the same text elsewhere in the
// line. The syntax highlighting and the selection's other matches are
// therefore only moved along with the edits during a composition and drawn
// anew after it.
import { EditorState, Facet, Prec, RangeSetBuilder } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  ViewPlugin,
  crosshairCursor,
  drawSelection,
  dropCursor,
  highlightActiveLine,
  highlightSpecialChars,
  keymap,
  rectangularSelection,
} from '@codemirror/view';
import { bracketMatching, codeFolding, foldKeymap, indentOnInput, syntaxTree } from '@codemirror/language';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { SearchCursor, searchKeymap } from '@codemirror/search';
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import { highlightTree } from '@lezer/highlight';
import { visibleDecorationsPlugin } from './visible_parts.js';

// A view plugin whose decorations `draw(view)` makes when `changed(update)`,
// and that only moves them along with the edits while a composition runs.
function heldWhileComposing(draw, changed) {
  return ViewPlugin.fromClass(
    class {
      constructor(view) {
        this.decorations = draw(view);
        this.stale = false;
      }
      update(update) {
        if (update.view.compositionStarted) {
          this.decorations = this.decorations.map(update.changes);
          this.stale ||= update.docChanged || update.selectionSet || changed(update);
        } else if (this.stale || changed(update)) {
          this.decorations = draw(update.view);
          this.stale = false;
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}

/** The HighlightStyle the text is highlighted with (null without highlighting). */
export const highlightStyle = Facet.define({ combine: (styles) => styles[0] ?? null });

/** (state, ranges) -> the marks of `style` (a HighlightStyle) for the syntax tree of `state` within `ranges`. */
export function highlightMarks(style) {
  const marks = new Map();
  const markOf = (cls) => {
    let mark = marks.get(cls);
    if (!mark) marks.set(cls, (mark = Decoration.mark({ class: cls })));
    return mark;
  };
  // Each top-level block is highlighted on its own: from the document's
  // node, the highlighter would walk every block above the range one by one
  // to find the first it reaches.
  return (state, ranges) => {
    const tree = syntaxTree(state);
    const builder = new RangeSetBuilder();
    for (const { from, to } of ranges) {
      for (let block = tree.topNode.childAfter(from); block && block.from < to; block = block.nextSibling) {
        const at = block.from;
        const put = (a, b, cls) => builder.add(a + at, b + at, markOf(cls));
        highlightTree(block.toTree(), style, put, Math.max(0, from - at), Math.min(block.to, to) - at);
      }
    }
    return builder.finish();
  };
}

/**
 * Highlighting of the syntax tree with `style` for the visible ranges: an
 * edit draws again only the top-level blocks it changed, and a moved visible
 * part what came into view (see visibleDecorationsPlugin); a composition
 * holds it.
 */
export function heldHighlighting(style) {
  const plugin = visibleDecorationsPlugin(highlightMarks(style), undefined, { bySelection: false });
  return [Prec.high(plugin), highlightStyle.of(style), style.module ? EditorView.styleModule.of(style.module) : []];
}

// The other places that hold the selected text (one range within one line,
// at most 200 characters, at most 100 places) within the visible lines.
const MAX_MATCHES = 100;
const matchMark = Decoration.mark({ class: 'cm-selectionMatch' });

function selectionMatches(view) {
  const { state } = view;
  const { main, ranges } = state.selection;
  if (ranges.length > 1 || main.empty || main.to - main.from > 200) return Decoration.none;
  const query = state.sliceDoc(main.from, main.to);
  if (query.includes('\n')) return Decoration.none;
  const found = [];
  for (const { from, to } of view.visibleRanges) {
    const cursor = new SearchCursor(state.doc, query, from, to);
    while (!cursor.next().done) {
      const m = cursor.value;
      if (m.from >= main.to || m.to <= main.from) found.push(matchMark.range(m.from, m.to));
      if (found.length > MAX_MATCHES) return Decoration.none;
    }
  }
  return Decoration.set(found);
}

const selectionMatchTheme = EditorView.baseTheme({
  '.cm-selectionMatch': { backgroundColor: '#99ff7780' },
  '.cm-searchMatch .cm-selectionMatch': { backgroundColor: 'transparent' },
});

const heldSelectionMatches = [
  heldWhileComposing(selectionMatches, (u) => u.docChanged || u.selectionSet || u.viewportChanged),
  selectionMatchTheme,
];

/**
 * CodeMirror's basic set (its highlighting comes with the theme, and the
 * line-number gutter with the setting that shows it, see editor_setup.js),
 * without its fold gutter: the page never shows that gutter (headings fold by
 * their own toggles, heading_folding.js), and its markers asked every drawn
 * line whether it folds whenever the view moved or the parser's tree grew (a
 * heading's answer reads its whole section). The fold state and its
 * placeholders stay.
 */
export const basicExtensions = [
  highlightSpecialChars(),
  history(),
  codeFolding(),
  drawSelection(),
  dropCursor(),
  EditorState.allowMultipleSelections.of(true),
  indentOnInput(),
  bracketMatching(),
  closeBrackets(),
  autocompletion(),
  rectangularSelection(),
  crosshairCursor(),
  highlightActiveLine(),
  heldSelectionMatches,
  keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap, ...foldKeymap, ...completionKeymap]),
];
