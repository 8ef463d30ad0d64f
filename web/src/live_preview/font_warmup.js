// The first line drawn in a font of a size, weight and style not drawn before
// holds its frame: the engine looks each family of the page's font lists up
// for that font (about 12 ms a font here, against 3–4 with one installed
// family), and a page that first shows headings of two new levels with code
// in them brings eight such fonts at once. A while after the editor is up,
// the preview's kinds of text are laid out once, hidden, one kind after each
// frame, so that the lines paged into view later meet fonts already known.
// What is drawn is not touched: the samples lie beside the text, in the
// scroller, and leave the page in the task that brought them.
import { ViewPlugin } from '@codemirror/view';
import { tags } from '@lezer/highlight';
import { afterFrame, el } from '../core/dom.js';
import { highlightStyle } from '../editor/basic_setup.js';

const WARM_AFTER_MS = 1500;
// Latin, a digit and a Chinese character: the fonts found for each.
const TEXT = 'Aa1中';

// An element of `tag` with `className` holding `kids` (elements; the sample text when none).
function node(tag, className, ...kids) {
  const e = el(tag, className);
  e.append(...(kids.length ? kids : [TEXT]));
  return e;
}
const span = (className, ...kids) => node('span', className, ...kids);
const line = (className, ...kids) => node('div', className, ...kids);

/**
 * One line of each kind of text the preview draws, as it draws it (its
 * classes and those of the highlighter, `hl`), each with few new fonts.
 */
function sampleLines(hl) {
  const { heading: H, strong: S, emphasis: E } = hl;
  const lines = [];
  for (let n = 1; n <= 6; n++) {
    const heading = (inner) => line('cm-line cm-md-headline', span(`cm-md-h${n}`, inner));
    lines.push(heading(span(H)), heading(span('cm-md-code', span(H))), heading(span('cm-md-strong', span(`${H} ${S}`))), heading(span('cm-md-em', span(`${H} ${E}`))));
  }
  lines.push(
    line('cm-line', TEXT, span('cm-md-strong', span(S))),
    line('cm-line', span('cm-md-em', span(E)), span('cm-md-em', span('cm-md-strong', span(`${E} ${S}`)))),
    line('cm-line', span('cm-md-code'), span('cm-md-strong', span('cm-md-code', span(S)))),
    line('cm-line', span('cm-md-em', span('cm-md-code', span(E))), span('cm-md-subsup')),
    line('cm-line cm-md-codeline', span('cm-md-codetext')),
    line('cm-line cm-md-codeline', node('div', 'cm-code-head', span('cm-code-lang'), span('cm-code-copy'))),
    line('cm-line cm-md-fndef', TEXT, span('cm-md-code')),
  );
  return lines;
}

// The editor's text size whose fonts were laid out: once a page and size.
let warmedSize = null;

export const fontWarmup = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.view = view;
      this.queue = [];
      this.timer = setTimeout(() => this.start(), WARM_AFTER_MS);
    }

    start() {
      this.timer = null;
      const size = getComputedStyle(this.view.scrollDOM).fontSize;
      if (size === warmedSize) return;
      warmedSize = size;
      const style = this.view.state.facet(highlightStyle);
      const hl = Object.fromEntries(['heading', 'strong', 'emphasis'].map((t) => [t, style?.style([tags[t]]) ?? '']));
      this.queue = sampleLines(hl);
      afterFrame(() => this.step());
    }

    step() {
      const sample = this.queue.shift();
      if (!sample) return;
      const holder = document.createElement('div');
      holder.setAttribute('aria-hidden', 'true');
      holder.style.cssText = `position: absolute; top: 0; left: 0; width: ${this.view.contentDOM.clientWidth}px; height: 0; overflow: hidden; visibility: hidden; pointer-events: none`;
      holder.append(sample);
      this.view.scrollDOM.append(holder);
      void sample.getBoundingClientRect();
      holder.remove();
      afterFrame(() => this.step());
    }

    destroy() {
      clearTimeout(this.timer);
      this.queue = [];
    }
  },
);
