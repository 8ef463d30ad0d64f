// The one cleaner of HTML that a document makes, before it reaches the page.
// Each use has a named profile that says what it keeps beyond the common
// rules: no script, event handler or script URL ever; no style sheet, link,
// meta, base, frame, object, embed, form, button or input field; no
// attribute that the page's own controls act on; ids and names that could
// shadow the page's own elements are prefixed.
import DOMPurify from 'dompurify';

// What no profile lets through.
const FORBID_TAGS = [
  'script', 'style', 'link', 'meta', 'base', 'iframe', 'frame', 'frameset', 'object', 'embed',
  'form', 'button', 'input', 'select', 'textarea', 'option', 'noscript', 'template', 'portal',
];
const FORBID_ATTR = ['formaction', 'action', 'srcdoc', 'ping', 'data-command', 'data-fmt'];

// KaTeX's MathML carries its TeX source in these.
const MATHML = ['semantics', 'annotation', 'annotation-xml'];

// The program's own URLs, besides the usual safe schemes: data URLs of
// embedded images and the local-file scheme that plays videos.
const SAFE_URI = /^(?:(?:https?|mailto|tel|data|nibrel-file):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

const base = {
  USE_PROFILES: { html: true, svg: true, svgFilters: true, mathMl: true },
  FORBID_TAGS,
  FORBID_ATTR,
  ALLOWED_URI_REGEXP: SAFE_URI,
  SANITIZE_NAMED_PROPS: true,
  ALLOW_DATA_ATTR: true,
};

// A rendered document shown in the page: math, diagrams' labels, local
// videos, task checkboxes (kept as disabled boxes, see below).
const renderedDocument = {
  ...base,
  ADD_TAGS: [...MATHML, 'foreignObject', 'video', 'source'],
  ADD_ATTR: ['dominant-baseline', 'encoding', 'controls', 'preload', 'poster'],
  HTML_INTEGRATION_POINTS: { foreignobject: true },
  checkboxes: true,
};

/** The profiles, by use. */
export const CLEAN_PROFILES = Object.freeze({
  // The reading view.
  reading: renderedDocument,
  // The export container that the window prints to PDF.
  exportContainer: renderedDocument,
  // A Markdown file embedded into the editor.
  transclusion: {
    ...base,
    ADD_TAGS: [...MATHML, 'foreignObject'],
    ADD_ATTR: ['dominant-baseline', 'encoding'],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
    checkboxes: true,
  },
  // One diagram's SVG as mermaid draws it (its labels cleaned by mermaid
  // itself): its own style element stays, scoped to the diagram's id, and
  // the id stays as mermaid wrote it, since the rules select by it.
  diagram: {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    FORBID_TAGS: FORBID_TAGS.filter((t) => t !== 'style'),
    FORBID_ATTR,
    ADD_TAGS: ['foreignObject', 'style'],
    ADD_ATTR: ['dominant-baseline'],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
    ALLOWED_URI_REGEXP: SAFE_URI,
    SANITIZE_NAMED_PROPS: false,
  },
});

let purifier = null;

// A task item's checkbox is the one input that stays, as a disabled box;
// every other input goes. (A removed node is skipped by the cleaner's walk.)
function checkboxesOnly(node) {
  if (node.nodeName !== 'INPUT') return;
  if ((node.getAttribute('type') || '').toLowerCase() !== 'checkbox') {
    node.remove();
    return;
  }
  node.setAttribute('disabled', '');
  for (const name of ['name', 'form', 'value']) node.removeAttribute(name);
}

function instance() {
  if (purifier) return purifier;
  purifier = DOMPurify(window);
  purifier.addHook('afterSanitizeAttributes', checkboxesOnly);
  return purifier;
}

function options(profile) {
  const p = CLEAN_PROFILES[profile];
  if (!p) throw new Error(`unknown cleaning profile: ${profile}`);
  const { checkboxes, ...opts } = p;
  if (checkboxes) opts.FORBID_TAGS = opts.FORBID_TAGS.filter((t) => t !== 'input');
  return opts;
}

/** The HTML cleaned under the named profile, as text. */
export function cleanHtml(html, profile) {
  return instance().sanitize(String(html ?? ''), options(profile));
}

/** The HTML cleaned under the named profile, as a fragment ready to insert. */
export function cleanFragment(html, profile) {
  return instance().sanitize(String(html ?? ''), { ...options(profile), RETURN_DOM_FRAGMENT: true });
}

/**
 * Text that `cleanHtml` gave, as a fragment ready to insert, without
 * cleaning it again (a template's content runs nothing while it is parsed).
 */
export function cleanedFragment(cleaned) {
  const template = document.createElement('template');
  template.innerHTML = cleaned;
  return template.content;
}
