// The one place that typesets TeX with KaTeX, for the live preview, the
// reading view and every export. KaTeX is not part of the first screen's
// scripts: it comes as a chunk of its own with the first formula, or once
// the editor is up.
import { afterFrame } from './dom.js';
import { once } from './lazy_modules.js';
import { KeptByKey } from './typeset_budget_model.js';

let katex = null;

/** Loads KaTeX once (again after a failed load); resolves when formulas can be typeset. */
export const loadMathTypesetter = once(() =>
  import('katex').then((m) => {
    katex = m.default;
  }),
);

/** True once KaTeX is loaded and `typesetInto` draws at once. */
export const mathTypesetterReady = () => katex !== null;

// The formulas typeset into the page lately, by mode and TeX: one drawn again
// (the cursor left it, or it came back into view) is a copy of the kept one.
const kept = new KeptByKey(1000);
const keyOf = (tex, displayMode) => (displayMode ? 'D' : 'I') + tex;

/**
 * `tex` typeset into `el` (KaTeX loaded). A TeX error is drawn by KaTeX in
 * its error colour with the message as tooltip; anything worse leaves the
 * TeX as text.
 */
export function typesetInto(el, tex, displayMode) {
  if (typesetKept(el, tex, displayMode)) return;
  // A copy is kept, not the element drawn: that one holds on to its line and
  // the editor around it once they are gone.
  const drawn = typeset(el, tex, displayMode);
  if (drawn) kept.set(keyOf(tex, displayMode), drawn.cloneNode(true));
  else if (drawn === undefined) el.textContent = tex;
}

// KaTeX's font faces load when a formula laid out first uses one, and a face
// that finishes loading lays the whole page's style and layout out again: met
// while paging (a page's first big operator, bracket or bold letter), both
// fall in the frames that draw that page. Asked for all at once, they load
// together, before they are needed.
let fontsAsked = false;

/** After the next frame, starts loading every KaTeX font face of the page not loaded yet (once a page). */
export function loadMathFonts() {
  if (fontsAsked) return;
  fontsAsked = true;
  afterFrame(() => {
    for (const face of document.fonts) if (face.status === 'unloaded' && face.family.replace(/"/g, '').startsWith('KaTeX_')) face.load().catch(() => {});
  });
}

/** `tex` typeset and kept, not drawn (KaTeX loaded), unless it is kept already: drawing it later is a copy. */
export function typesetAhead(tex, displayMode) {
  const key = keyOf(tex, displayMode);
  if (kept.get(key)) return;
  const drawn = typeset(document.createElement('span'), tex, displayMode);
  if (drawn) kept.set(key, drawn);
}

// `tex` typeset into `el`: KaTeX's one element, null when it drew more, undefined when it failed.
function typeset(el, tex, displayMode) {
  try {
    katex.render(tex, el, { throwOnError: false, displayMode, trust: false });
  } catch {
    return undefined;
  }
  return el.childNodes.length === 1 ? el.firstChild : null;
}

/** True when `tex` was typeset lately and a copy of it is now in `el`. */
export function typesetKept(el, tex, displayMode) {
  const drawn = kept.get(keyOf(tex, displayMode));
  if (!drawn) return false;
  el.replaceChildren(drawn.cloneNode(true));
  return true;
}

/**
 * `tex` as HTML (KaTeX loaded). `output` is KaTeX's: "htmlAndMathml" for a
 * page that has KaTeX's style sheet, "mathml" for a file without it.
 */
export function typesetToString(tex, displayMode, output = 'htmlAndMathml') {
  return katex.renderToString(tex, { displayMode, throwOnError: false, trust: false, output });
}
