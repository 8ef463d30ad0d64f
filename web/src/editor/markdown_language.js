// The editor's Markdown language: `markdown()` of @codemirror/lang-markdown
// over `markdownLanguage`, with HTML inside Markdown, and the CSS and
// JavaScript grammars HTML brings, loaded after the first paint
// (html_later.js): the HTML parser given to `markdown()` skips HTML until
// the language is in, and HTML's own support (tag closing, and tag names
// completed after `<`) comes in `htmlCompartment` then.
import { Compartment } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { html, loadHtmlLanguage, loadedHtml } from './html_later.js';

export { loadHtmlLanguage };

/** `<` completes an HTML tag name outside code, comments and links (as `markdown()` does). */
function htmlTagCompletion(context) {
  const { state, pos } = context;
  const m = /<[:\-.\w\u00b7-\uffff]*$/.exec(state.sliceDoc(pos - 25, pos));
  if (!m) return null;
  for (let node = syntaxTree(state).resolveInner(pos, -1); node && !node.type.isTop; node = node.parent) {
    if (/^(?:CodeBlock|FencedCode|ProcessingInstructionBlock|CommentBlock|Link|Image)$/.test(node.name)) return null;
  }
  return { from: pos - m[0].length, to: pos, options: loadedHtml().tagCompletions, validFor: /^<[:\-.\w\u00b7-\uffff]*$/ };
}

/** What a full state holds for HTML: nothing until the language is in. */
export const htmlCompartment = new Compartment();

const NO_HTML = [];

/** What `htmlCompartment` holds now (the same value each time once loaded). */
export function htmlExtension() {
  const html = loadedHtml();
  if (!html) return NO_HTML;
  return (html.extension ??= [html.support.support, markdownLanguage.data.of({ autocomplete: htmlTagCompletion })]);
}

/**
 * The Markdown language support over `markdownLanguage` with the parser
 * `extensions` and code blocks in `codeLanguages` (LanguageDescriptions).
 * HTML's own support comes in `htmlCompartment`, which a state holds beside it.
 */
export function editorMarkdown({ codeLanguages, extensions = [] }) {
  // `markdown()`'s own tag completion keeps the first list of tag names it
  // gets, which is empty before the language is in: ours is in the slot.
  return markdown({ base: markdownLanguage, codeLanguages, extensions, htmlTagLanguage: html(), completeHTMLTags: false });
}
