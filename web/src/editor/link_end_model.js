// The closing `]` of links and images, at the cost of what it closes. The
// Markdown parser's own closing looked for the nearest `[` or `![` by going
// back over every earlier part of the paragraph, and after each link it went
// over all of them once more to mark the `[` before it as unable to open a
// link (links do not nest). A note of short link lines without a blank line
// is one paragraph, so a typed letter there cost the square of its length:
// 500 ms at 20,000 links. Here the openers of a paragraph are kept on a stack
// as they appear, and those already marked stay marked, so each part is
// looked at a bounded number of times. The link or image itself is still made
// by the parser's own closing, run on just the parts it takes in; the tree is
// the parser's.
//
// The check of whether a bare web address stands inside an open link
// (`hasOpenLink`, asked by the autolinks) went back over every part too; it
// reads the same stack.
import { InlineContext, parser as commonmark } from '@lezer/markdown';

const BRACKET_CLOSE = 93;
const LINK_START = InlineContext.linkStart;
const IMAGE_START = InlineContext.imageStart;

/**
 * The openers of one paragraph (inline context): indices into its parts of
 * the `[` and `![` delimiters not yet closed or dropped, in order; `seen`,
 * how many parts were looked at; `marked`, how many openers from the bottom
 * have no `[` that could still open a link.
 */
class Openers {
  constructor() {
    this.stack = [];
    this.seen = 0;
    this.marked = 0;
  }

  /** Takes in the parts appended since the last look. */
  sync(cx) {
    const { parts } = cx;
    if (parts.length < this.seen) {
      // Parts were taken away by another parser than this one: look again.
      this.stack = [];
      this.seen = 0;
      this.marked = 0;
    }
    for (let i = this.seen; i < parts.length; i++) {
      const d = cx.getDelimiterAt(i);
      if (d && (d.type === LINK_START || d.type === IMAGE_START)) this.stack.push(i);
    }
    this.seen = parts.length;
  }

  pop() {
    this.stack.pop();
    this.marked = Math.min(this.marked, this.stack.length);
  }

  /** A link closed: no `[` before it may open another one. */
  markAll(cx) {
    for (let k = this.marked; k < this.stack.length; k++) {
      const d = cx.getDelimiterAt(this.stack[k]);
      if (d.type === LINK_START) d.side = 0;
    }
    this.marked = this.stack.length;
  }
}

const openersOf = new WeakMap();

function openers(cx) {
  let o = openersOf.get(cx);
  if (!o) {
    o = new Openers();
    openersOf.set(cx, o);
    Object.defineProperty(cx, 'hasOpenLink', {
      get() {
        o.sync(cx);
        return o.stack.length > 0;
      },
    });
  }
  o.sync(cx);
  return o;
}

function watchOpenLinks(cx, next) {
  if ((next === 104 || next === 119) && !openersOf.has(cx)) openers(cx);
  return -1;
}

/**
 * The closing inline parser, given the parser's own (`stockEnd`) to make the
 * link or image once its opener is known.
 */
export function linkEndParser(stockEnd) {
  return (cx, next, start) => {
    if (next !== BRACKET_CLOSE) return -1;
    const o = openers(cx);
    const { stack } = o;
    if (!stack.length) return -1;
    const i = stack[stack.length - 1];
    const part = cx.getDelimiterAt(i);
    // An opener that may not open (inside a link) or a `[]` with nothing
    // after it: both brackets are text.
    if (!part.side || (cx.skipSpace(part.to) === start && !/[(\[]/.test(cx.slice(start + 1, start + 2)))) {
      cx.parts[i] = null;
      o.pop();
      return -1;
    }
    if (part.type === IMAGE_START) {
      // An image marks no opener before it: the parser's own closing goes
      // back only over the parts after its `![`.
      const end = stockEnd(cx, next, start);
      o.pop();
      o.seen = cx.parts.length;
      return end;
    }
    // The parser's own closing, on a parts list that starts at the opener:
    // it finds the opener first and has nothing before it to go over.
    const all = cx.parts;
    cx.parts = all.slice(i);
    let end;
    try {
      end = stockEnd(cx, next, start);
    } finally {
      const made = cx.parts;
      cx.parts = all;
      all.length = i;
      all.push(...made);
    }
    o.pop();
    o.seen = all.length;
    o.markAll(cx);
    return end;
  };
}

// The parser's own closing (the same function in every configuration).
const stockEnd = commonmark.inlineParsers[commonmark.inlineNames.indexOf('LinkEnd')];
if (typeof stockEnd !== 'function') throw new Error('the Markdown parser has no LinkEnd inline parser');

/** The parser extension: the closing above in the place of the parser's own. */
export const linkEnd = {
  parseInline: [
    { name: 'LinkEnd', parse: linkEndParser(stockEnd) },
    // Before any autolink looks at an `h` (http…) or `w` (www.), the
    // paragraph's `hasOpenLink` reads the stack.
    { name: 'OpenLinkStack', parse: watchOpenLinks, before: 'Escape' },
  ],
};
