// The one place that typesets TeX with KaTeX, for the live preview, the
// reading view and every export. KaTeX is not part of the first screen's
// scripts: it comes as a chunk of its own with the first formula, or once
// the editor is up.
import { once } from './lazy_modules.js';

let katex = null;

/** Loads KaTeX once (again after a failed load); resolves when formulas can be typeset. */
export const loadMathTypesetter = once(() =>
  import('katex').then((m) => {
    katex = m.default;
  }),
);

/** True once KaTeX is loaded and `typesetInto` draws at once. */
export const mathTypesetterReady = () => katex !== null;

/**
 * `tex` typeset into `el` (KaTeX loaded). A TeX error is drawn by KaTeX in
 * its error colour with the message as tooltip; anything worse leaves the
 * TeX as text.
 */
export function typesetInto(el, tex, displayMode) {
  try {
    katex.render(tex, el, { throwOnError: false, displayMode, trust: false });
  } catch {
    el.textContent = tex;
  }
}

/**
 * `tex` as HTML (KaTeX loaded). `output` is KaTeX's: "htmlAndMathml" for a
 * page that has KaTeX's style sheet, "mathml" for a file without it.
 */
export function typesetToString(tex, displayMode, output = 'htmlAndMathml') {
  return katex.renderToString(tex, { displayMode, throwOnError: false, trust: false, output });
}
