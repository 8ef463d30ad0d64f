// The page's one editor: the view in #editor, how a tab's editor state is
// built and the three reconfigurable slots. The features' extensions, update
// listeners and key actions come from start-up (`installEditorFeatures`);
// the editor imports none of them.
import { Compartment, EditorState, Prec, RangeSetBuilder } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, highlightActiveLineGutter, keymap, lineNumbers, placeholder } from '@codemirror/view';
import { search } from '@codemirror/search';
import { markdownLanguage } from '@codemirror/lang-markdown';
import { HighlightStyle, defaultHighlightStyle } from '@codemirror/language';
import { tags } from '@lezer/highlight';
import { languages } from '@codemirror/language-data';
import { oneDarkHighlightStyle, oneDarkTheme } from '@codemirror/theme-one-dark';
import { hyperLinkExtension, hyperLinkStyle } from '@uiw/codemirror-extensions-hyper-link';
import { SHORTCUT_PREFIX } from '../core/paths.js';
import { focusMode, isDarkTheme, lineNumbersShown, sourceMode, typewriterMode } from '../core/state.js';
import {
  BIG_DOC_CHARS,
  HYPERLINK_REGEXP,
  SEARCH_PHRASES,
  focusDimLineStarts,
  initialEditorText,
  placeholderText,
  welcomeText,
} from './editor_model.js';
import { editorKeyBindings } from './editor_keys.js';
import { basicExtensions, heldHighlighting } from './basic_setup.js';
import { listKeys } from './list_keys.js';
import { emphasisDepth } from './emphasis_depth_model.js';
import { frontmatterBlock } from './frontmatter_syntax_model.js';
import { withBlankLineReuse } from './markdown_reuse_model.js';
import { withInlineDispatch } from './inline_dispatch_model.js';
import { editorMarkdown, htmlCompartment, htmlExtension, loadHtmlLanguage } from './markdown_language.js';
import { linkEnd } from './link_end_model.js';
import { markdownCompletions } from './editor_completions.js';
import { editorView, setEditorView } from './view.js';
import { parseToView } from './parse_to_view.js';
import { pendingPlaces } from './pending_places.js';

export { BIG_DOC_CHARS, SEARCH_PHRASES, htmlCompartment, htmlExtension, markdownCompletions };

/** The welcome document of the very first start. */
export const WELCOME_TEXT = welcomeText(SHORTCUT_PREFIX);

// ---- the four slots, shared by every state ---------------------------------

export const gutterCompartment = new Compartment();
export const themeCompartment = new Compartment();
export const previewCompartment = new Compartment();
export const focusCompartment = new Compartment();

// What the features hand in; see installEditorFeatures.
let features = { listeners: [], extensions: [], livePreview: [], keymap: [] };

/**
 * Start-up hands the features to the editor before the first state is made:
 * - `listeners`: extensions of every state, plain ones too (update
 *   listeners such as the counts', the outline's, the dirty mark's);
 * - `extensions`: extensions of full states only (not in big-document mode);
 * - `livePreview`: what the preview slot holds outside source mode;
 * - `keyActions`: action name -> function for the editor's keys (EDITOR_KEYS).
 */
export function installEditorFeatures({ listeners = [], extensions = [], livePreview = [], keyActions = {} } = {}) {
  features = {
    listeners,
    extensions,
    livePreview,
    // Above the basic setup's keymaps, so that these keys win over its bindings.
    keymap: Prec.high(keymap.of(editorKeyBindings(keyActions))),
  };
}

/** Focus mode: every drawn line but the main cursor's gets `cm-focus-dim`. */
const focusDimLine = Decoration.line({ class: 'cm-focus-dim' });

function focusDimDecorations(view) {
  const { state } = view;
  const builder = new RangeSetBuilder();
  for (const from of focusDimLineStarts(state.doc, view.visibleRanges, state.selection.main.head)) {
    builder.add(from, from, focusDimLine);
  }
  return builder.finish();
}

export const focusDimPlugin = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = focusDimDecorations(view);
    }
    update(update) {
      if (update.docChanged || update.selectionSet || update.viewportChanged) {
        this.decorations = focusDimDecorations(update.view);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

// The light theme's highlighting is the default one but for headings: bold,
// never underlined (their sizes come from the preview's heading classes).
const LIGHT_THEME = heldHighlighting(
  HighlightStyle.define(defaultHighlightStyle.specs.map((s) => (s.tag === tags.heading ? { tag: tags.heading, fontWeight: 'bold' } : s))),
);
const DARK_THEME = [oneDarkTheme, heldHighlighting(oneDarkHighlightStyle)];

/** What `themeCompartment` holds: the one-dark theme or the light highlighting (the same value each time). */
export function themeExtension(dark = isDarkTheme) {
  return dark ? DARK_THEME : LIGHT_THEME;
}

// A gutter hidden by the page's style would still be drawn anew on every
// move of the view (its elements, one a line, get their numbers again).
const LINE_NUMBERS = [lineNumbers(), highlightActiveLineGutter()];
// Compared by identity by the settings: a new empty list would reconfigure
// the whole editor state at every start.
const NO_LINE_NUMBERS = [];

/** What `gutterCompartment` holds: the line-number gutter while line numbers show, else nothing (the same value each time). */
export function gutterExtension(shown = lineNumbersShown) {
  return shown ? LINE_NUMBERS : NO_LINE_NUMBERS;
}

/** What `previewCompartment` holds: nothing in source mode, else the live preview. */
export function previewExtension(source = sourceMode) {
  return source ? [] : features.livePreview;
}

/** What `focusCompartment` holds: `focusDimPlugin` in focus mode, else nothing. */
export function focusExtension(focus = focusMode) {
  return focus ? focusDimPlugin : [];
}

// ---- the pieces of every state ---------------------------------------------

// Typewriter mode keeps the main cursor's line in the middle of the view.
const typewriterScroll = EditorView.updateListener.of((update) => {
  if (typewriterMode && (update.docChanged || update.selectionSet)) {
    const { view } = update;
    const head = update.state.selection.main.head;
    // A transaction may not be dispatched while the view is updating.
    queueMicrotask(() => {
      const pos = Math.min(head, view.state.doc.length);
      view.dispatch({ effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
    });
  }
});

const markdownSupport = withBlankLineReuse(
  editorMarkdown({ codeLanguages: languages, extensions: [emphasisDepth, frontmatterBlock, linkEnd] }),
  withInlineDispatch,
);

const hyperLinks = [hyperLinkExtension({ regexp: HYPERLINK_REGEXP }), hyperLinkStyle];

const markdownCompletionData = markdownLanguage.data.of({ autocomplete: markdownCompletions });

/**
 * The extensions of an editor state, in precedence order. A plain state
 * (big-document mode) carries no Markdown language and none of what depends
 * on it, and no preview or focus slot.
 */
export function editorExtensions(plain) {
  const common = [
    gutterCompartment.of(gutterExtension()),
    basicExtensions,
    search({ top: true }),
    placeholder(placeholderText(SHORTCUT_PREFIX)),
    EditorView.lineWrapping,
    themeCompartment.of(themeExtension()),
    features.listeners,
    pendingPlaces,
    typewriterScroll,
    features.keymap,
    listKeys,
    EditorState.phrases.of(SEARCH_PHRASES),
  ];
  if (plain) return common;
  return [
    ...common,
    markdownSupport,
    htmlCompartment.of(htmlExtension()),
    parseToView,
    previewCompartment.of(previewExtension()),
    focusCompartment.of(focusExtension()),
    hyperLinks,
    markdownCompletionData,
    features.extensions,
  ];
}

/** A new editor state holding `text` (a string or a `Text`); plain for big-document mode. */
export function createEditorState(text, plain = false) {
  return EditorState.create({ doc: text, extensions: editorExtensions(plain) });
}

// ---- the view ----------------------------------------------------------------

/**
 * Gives the editor the focus on a press inside it without letting the web
 * view scroll to the caret (widgets cancel their presses' default action, so
 * the editor would not get the focus otherwise).
 */
export function focusWithoutScroll(view) {
  const onPress = () => {
    // A field inside a widget (a table cell) that has the focus keeps it.
    if (view.hasFocus || view.dom.contains(document.activeElement)) return;
    const scroller = view.scrollDOM;
    const top = scroller.scrollTop;
    const left = scroller.scrollLeft;
    view.contentDOM.focus({ preventScroll: true });
    if (scroller.scrollTop !== top) scroller.scrollTop = top;
    if (scroller.scrollLeft !== left) scroller.scrollLeft = left;
  };
  view.dom.addEventListener('pointerdown', onPress, true);
  view.dom.addEventListener('mousedown', onPress, true);
}

/**
 * Creates the editor view once, in `parent` (#editor), with the welcome
 * document on the very first start and the empty text on every later one.
 */
export function initEditor(parent, storage = globalThis.localStorage) {
  if (editorView) return editorView;
  const state = createEditorState(initialEditorText(storage, WELCOME_TEXT));
  const view = new EditorView({ parent, state });
  setEditorView(view);
  focusWithoutScroll(view);
  return view;
}

/**
 * Loads HTML inside Markdown (after the first paint) and gives it to the
 * shown state; a tab's other state gets it when it is shown (`activateTab`),
 * a new one when it is made.
 */
export function loadHtmlInMarkdown() {
  return loadHtmlLanguage().then(() => {
    const held = editorView && htmlCompartment.get(editorView.state);
    if (held !== undefined && held !== htmlExtension())
      editorView.dispatch({ effects: htmlCompartment.reconfigure(htmlExtension()) });
  });
}
