// HTML inside Markdown, loaded after the first paint: the HTML language
// brings the CSS and JavaScript grammars, 145 KB of script the first screen
// does not need. Until it is in, HTML in a note is parsed as a code block in
// a language not loaded yet: skipped, then parsed again when the grammar
// comes. In the page this module also stands in for the HTML language that
// @codemirror/lang-markdown imports at its top (see build_plugins.mjs).
import { EditorState } from '@codemirror/state';
import { ParseContext } from '@codemirror/language';
import { CompletionContext } from '@codemirror/autocomplete';
import { Parser } from '@lezer/common';
import { once } from '../core/lazy_modules.js';

let loaded = null; // {module, support, tagCompletions} once the language is in

/** The HTML language with its support as Markdown holds it, or null before it is loaded. */
export const loadedHtml = () => loaded;

/** Loads the HTML language (once; again after a failure). */
export const loadHtmlLanguage = once(() =>
  import('@codemirror/lang-html').then((module) => {
    const support = module.html({ matchClosingTags: false });
    const result = module.htmlCompletionSource(
      new CompletionContext(EditorState.create({ extensions: support }), 0, true),
    );
    loaded = { module, support, tagCompletions: result ? result.options : [] };
  }),
);

/** The nested parser of HTML blocks and tags: HTML's own once loaded, else one that skips and asks for it. */
class LaterHtmlParser extends Parser {
  createParse(input, fragments, ranges) {
    const parser = loaded ? loaded.support.language.parser : ParseContext.getSkippingParser(loadHtmlLanguage());
    return parser.createParse(input, fragments, ranges);
  }
}

const laterHtmlParser = new LaterHtmlParser();

// ---- what lang-markdown imports from @codemirror/lang-html in the page ---------
// `markdown()` takes only the parser and the support of the HTML language it
// is given (the editor's, markdown_language.js) or of its own default (a
// fenced block marked as Markdown); its tag completion is not used.

/** HTML as `markdown()` takes it: the later parser, and no support of its own. */
export function html() {
  return { language: { parser: laterHtmlParser }, support: [] };
}

export function htmlCompletionSource(context) {
  return loaded ? loaded.module.htmlCompletionSource(context) : null;
}
