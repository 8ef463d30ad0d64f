// The page's one Markdown parser: a marked instance of its own with marked's
// defaults (GitHub-flavoured, single line breaks kept as they are). The shared
// default instance is never configured, so that what one caller sets cannot
// change what another one gets.
//
// marked's lexer tries its rules at the start of the text still ahead, with
// expressions anchored by `^`. The web view's regular-expression engine does
// not stop such an expression at the first position when it holds a repeated
// group (`(?:-[\t ]*){3,}` in the rule for thematic breaks, say): it tries every
// position of the rest of the text, so each attempt costs the length of what is
// left and a long document costs its length squared (100,000 characters of
// paragraphs took 2.4 s, 300,000 took 23 s). The same expression with the
// sticky flag is tried at one position only, which is what `^` means there. The
// lexer below runs marked's own rules, each anchored one as such a sticky copy;
// the tokens are the same.
import { Lexer, Marked } from 'marked';

/**
 * Whether every top-level alternative of a pattern starts with `^`, so that
 * (without the `m` flag) it can only match at the start of the text.
 */
export function anchoredAtStart(source) {
  let depth = 0;
  let inClass = false;
  let atAlternative = true;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (atAlternative) {
      if (c !== '^') return false;
      atAlternative = false;
    }
    if (c === '\\') {
      i++;
      continue;
    }
    if (inClass) {
      if (c === ']') inClass = false;
    } else if (c === '[') inClass = true;
    else if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === '|' && depth === 0) atAlternative = true;
  }
  return !atAlternative;
}

const builtinExec = RegExp.prototype.exec;

// A sticky copy of an anchored expression that always starts at 0, as the
// original does (`test`, `match` and `replace` go through `exec`).
function stickyCopy(re) {
  const copy = new RegExp(re.source, `${re.flags}y`);
  copy.exec = function exec(text) {
    this.lastIndex = 0;
    return builtinExec.call(this, text);
  };
  return copy;
}

/** A rule group with each anchored, non-global, non-multiline expression made sticky. */
export function anchoredRules(group) {
  const out = {};
  for (const [name, rule] of Object.entries(group)) {
    const plain = rule instanceof RegExp && !rule.global && !rule.multiline && !rule.sticky;
    out[name] = plain && anchoredAtStart(rule.source) ? stickyCopy(rule) : rule;
  }
  return out;
}

// A setext heading's text runs up to its underline ("===" or "---" alone on a
// line) and never past a blank line. Its rule is tried on every paragraph and
// is slow in the web view's engine, so it runs only where the text before the
// first blank line holds such an underline. Past `SETEXT_SCAN` characters
// without a blank line the rule runs as it is.
const SETEXT_SCAN = 20_000;
const BLANK_LINE = /\n[ \t]*\n/g;
const UNDERLINE = /\n {0,3}(?:=+|-+)[ \t]*(?:\n|$)/;

/** `rule` (marked's setext heading rule) tried only where it can match. */
export function guardedSetextRule(rule) {
  const run = rule.exec;
  const guarded = new RegExp(rule.source, rule.flags);
  guarded.exec = function exec(text) {
    const long = text.length > SETEXT_SCAN;
    BLANK_LINE.lastIndex = 0;
    const blank = BLANK_LINE.exec(long ? text.slice(0, SETEXT_SCAN) : text);
    // Where the heading's text can end: the first blank line, else the end.
    const end = blank ? blank.index + 1 : long ? -1 : text.length;
    if (end >= 0 && !UNDERLINE.test(text.slice(0, end))) return null;
    return run.call(rule, text);
  };
  return guarded;
}

const copies = new WeakMap();
const anchoredGroup = (group, guard = false) => {
  let copy = copies.get(group);
  if (!copy) {
    copy = anchoredRules(group);
    if (guard && copy.lheading instanceof RegExp) copy.lheading = guardedSetextRule(copy.lheading);
    copies.set(group, copy);
  }
  return copy;
};

// How deep blocks (quotes, list items) and inline spans (emphasis, links,
// strikethrough) nest. marked follows every level: each list item keeps its
// own copy of all the text nested in it, so lists nested 1,000 deep (1 MB)
// took 110 s and 430 MB, 3,000 deep ran the page out of memory, and a quote or
// emphasis nested 10,000 deep ran out of stack. Text deeper than this is kept
// as it is written, as the text of one paragraph (blocks) or one text span
// (inline).
export const MAX_NESTING = 32;

const plainText = (src) => ({ type: 'text', raw: src, text: src, escaped: false });

class AnchoredLexer extends Lexer {
  #blockDepth = 0;
  #inlineDepth = 0;

  constructor(options) {
    super(options);
    const { other, block, inline } = this.tokenizer.rules;
    this.tokenizer.rules = { other: anchoredGroup(other), block: anchoredGroup(block, true), inline: anchoredGroup(inline) };
  }

  blockTokens(src, tokens = [], lastParagraphClipped = false) {
    if (this.#blockDepth >= MAX_NESTING) {
      const text = src.trimEnd();
      if (text) tokens.push({ type: 'paragraph', raw: src, text, tokens: [plainText(text)] });
      return tokens;
    }
    this.#blockDepth++;
    try {
      return super.blockTokens(src, tokens, lastParagraphClipped);
    } finally {
      this.#blockDepth--;
    }
  }

  inlineTokens(src, tokens = []) {
    if (this.#inlineDepth >= MAX_NESTING) {
      if (src) tokens.push(plainText(src));
      return tokens;
    }
    this.#inlineDepth++;
    try {
      return super.inlineTokens(src, tokens);
    } finally {
      this.#inlineDepth--;
    }
  }
}

const parser = new Marked({
  gfm: true,
  breaks: false,
  pedantic: false,
  async: false,
  hooks: {
    // Whole documents go through the lexer above; marked's own serves inline text.
    provideLexer(block) {
      return block ? (text, options) => new AnchoredLexer(options).lex(text) : false;
    },
  },
});

/** Markdown text -> HTML, with no extension and no option beyond the defaults. */
export function markdownToHtml(text) {
  return parser.parse(String(text ?? ''));
}

/** Markdown text -> marked's block tokens, with the same options. */
export function markdownTokens(text) {
  // A copy: the lexer stores its tokenizer in the options it is given.
  return new AnchoredLexer({ ...parser.defaults }).lex(String(text ?? ''));
}
