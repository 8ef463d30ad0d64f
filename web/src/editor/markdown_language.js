// The editor's Markdown language: what `markdown()` of @codemirror/lang-markdown
// gives (the language with code blocks in their own languages, section
// folding under headings, the list keys, links made by pasting an address,
// HTML inside Markdown with its tag completion), except that the HTML
// language, and the CSS and JavaScript grammars it brings, are loaded after
// the first paint (html_later.js): `markdown()` imports them at its top.
import { Compartment, Prec } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import { Language, LanguageDescription, LanguageSupport, ParseContext, foldService, syntaxTree } from '@codemirror/language';
import { markdownKeymap, markdownLanguage, pasteURLAsLink } from '@codemirror/lang-markdown';
import { parseCode } from '@lezer/markdown';
import { laterHtmlParser, loadHtmlLanguage, loadedHtml } from './html_later.js';

export { loadHtmlLanguage };

// ---- HTML, once loaded ------------------------------------------------------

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

// ---- the language -----------------------------------------------------------

function headingLevel(type) {
  const m = /^(?:ATX|Setext)Heading(\d)$/.exec(type.name);
  return m ? +m[1] : undefined;
}

/** A heading folds up to the next heading of its level or higher. */
const sectionFolding = foldService.of((state, start, end) => {
  for (let node = syntaxTree(state).resolveInner(end, -1); node; node = node.parent) {
    if (node.from < start) break;
    const level = headingLevel(node.type);
    if (level == null) continue;
    let last = node;
    for (let next = last.nextSibling, l; next && !((l = headingLevel(next.type)) != null && l <= level); next = next.nextSibling)
      last = next;
    if (last.to > end) return { from: end, to: last.to };
  }
  return null;
});

/** A fenced block's parser by its info string: the language's once loaded, else a skipping one that loads it. */
const codeParser = (languages) => (info) => {
  if (!info) return null;
  const found = LanguageDescription.matchLanguageName(languages, /\S*/.exec(info)[0], true);
  if (!found) return null;
  return found.support ? found.support.language.parser : ParseContext.getSkippingParser(found.load());
};

/** A Markdown language over `base` (a Markdown language) with the parser `extensions` and nested languages. */
function markdownOver(base, extensions, codeLanguages) {
  const nested = parseCode({ codeParser: codeLanguages && codeParser(codeLanguages), htmlParser: laterHtmlParser });
  return new Language(base.data, base.parser.configure([extensions, nested]), [], 'markdown');
}

/**
 * The Markdown language support over `markdownLanguage` with the parser
 * `extensions` and code blocks in `codeLanguages` (LanguageDescriptions).
 * HTML's own support comes in `htmlCompartment`, which a state holds beside it.
 */
export function editorMarkdown({ codeLanguages, extensions = [] }) {
  const language = markdownOver(markdownLanguage, extensions, codeLanguages);
  return new LanguageSupport(language, [sectionFolding, pasteURLAsLink, Prec.high(keymap.of(markdownKeymap))]);
}
