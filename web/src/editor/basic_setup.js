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

// Visible ranges split by less hidden text than this are highlighted as one.
const JOINED_GAP = 4096;

/**
 * The visible ranges of `view`, those with a short gap between them (text a
 * widget of the preview stands for) joined. The highlighter walks the
 * document's blocks from its start up to each range it is given, so that a
 * view cut in five by widgets took five such walks, each as long as the
 * text above it; what it marks inside a gap is not drawn.
 */
function joinedVisibleRanges(view, gap = JOINED_GAP) {
  const joined = [];
  for (const { from, to } of view.visibleRanges) {
    const last = joined.at(-1);
    if (last && from - last.to <= gap) last.to = to;
    else joined.push({ from, to });
  }
  return joined;
}

/** The HighlightStyle the text is highlighted with (null without highlighting). */
export const highlightStyle = Facet.define({ combine: (styles) => styles[0] ?? null });

/** Highlighting of the syntax tree with `style` (a HighlightStyle), held during a composition. */
export function heldHighlighting(style) {
  const marks = new Map();
  const markOf = (cls) => {
    let mark = marks.get(cls);
    if (!mark) marks.set(cls, (mark = Decoration.mark({ class: cls })));
    return mark;
  };
  // What each view's marks were drawn from: a moved cursor that shows a
  // block's source changes the visible ranges, mostly not the joined ones.
  const drawnFrom = new WeakMap();
  const draw = (view) => {
    const tree = syntaxTree(view.state);
    const ranges = joinedVisibleRanges(view);
    drawnFrom.set(view, { tree, ranges });
    const builder = new RangeSetBuilder();
    if (tree.length) for (const { from, to } of ranges) highlightTree(tree, style, (a, b, cls) => builder.add(a, b, markOf(cls)), from, to);
    return builder.finish();
  };
  const changed = (update) => {
    const last = drawnFrom.get(update.view);
    if (!last || syntaxTree(update.state) !== last.tree) return true;
    if (!update.viewportChanged) return false;
    const now = joinedVisibleRanges(update.view);
    return now.length !== last.ranges.length || now.some((r, i) => r.from !== last.ranges[i].from || r.to !== last.ranges[i].to);
  };
  return [Prec.high(heldWhileComposing(draw, changed)), highlightStyle.of(style), style.module ? EditorView.styleModule.of(style.module) : []];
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
