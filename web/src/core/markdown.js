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

// Two of marked's rules are slow in the web view's engine wherever they
// match, not only where they are tried: the engine cannot run them in one
// piece without recording every step it might go back to. Each is run below
// as the same expressions taken apart, in pieces the engine runs quickly,
// joined by code that follows the one way the whole expression can match. The
// pieces are cut from marked's own source; a rule whose source does not have
// the expected shape is run as it is.

// Splits `source` at the markers, in order: the texts between them, or null
// when a marker is missing.
function cut(source, markers) {
  const parts = [];
  let at = 0;
  for (const marker of markers) {
    const i = source.indexOf(marker, at);
    if (i < 0) return null;
    parts.push(source.slice(at, i));
    at = i + marker.length;
  }
  parts.push(source.slice(at));
  return parts;
}

const sticky = (source) => new RegExp(source, 'y');

function execAt(re, text, at) {
  re.lastIndex = at;
  return builtinExec.call(re, text);
}

// A match array as the whole expression gives it.
function matchOf(text, groups) {
  const m = groups;
  m.index = 0;
  m.input = text;
  m.groups = undefined;
  return m;
}

// The setext heading: `^(?!START)((?:.|\n(?!CONT))+?)\n {0,3}(=+|-+)[ \t]*(?:\n+|$)`.
// The text runs on, one line at a time, as long as each next line may
// continue it, and ends at the first underline line; a character that ends
// a line other than "\n" ends it with no match.
const SETEXT_SHAPE = ['^(?!', ')((?:.|\\n(?!', '))+?)\\n {0,3}(=+|-+)[ \\t]*(?:\\n+|$)'];
const LINE_END = /[\n\r\u2028\u2029]/g;

/** `rule` (marked's setext heading rule), run in pieces; the rule itself where its shape is not the known one. */
export function setextRule(rule) {
  const parts = cut(rule.source, SETEXT_SHAPE);
  if (!parts || parts[0] !== '' || parts[3] !== '' || rule.flags.replace('y', '') !== '') return rule;
  const opening = sticky(`(?!${parts[1]})`);
  const continues = sticky(`\\n(?!${parts[2]})`);
  const underline = sticky('\\n {0,3}(=+|-+)[ \\t]*(?:\\n+|$)');
  const pieces = new RegExp(rule.source, rule.flags);
  pieces.exec = function exec(text) {
    text = String(text);
    if (!text || !execAt(opening, text, 0)) return null;
    // The first character is text in any case; from then on each "\n" is
    // either the underline's or must let its line continue the text.
    let at = 0;
    for (;;) {
      if (text[at] === '\n') {
        if (at > 0) {
          const end = execAt(underline, text, at);
          if (end) return matchOf(text, [text.slice(0, at) + end[0], text.slice(0, at), end[1]]);
        }
        if (!execAt(continues, text, at)) return null;
      } else if (at < text.length && text[at] !== '\r' && text[at] !== '\u2028' && text[at] !== '\u2029') {
        LINE_END.lastIndex = at + 1;
        const next = LINE_END.exec(text);
        if (!next) return null;
        at = next.index;
        continue;
      } else return null;
      at++;
    }
  };
  return pieces;
}

// The inline link: `^!?\[(LABEL*?)\]\(` `[ \t\n]*(<ANGLE>|(?!<)BARE|(?=\)))` `TAIL`,
// TAIL the optional title and the closing parenthesis. The address, angled
// or bare, can end in one place only, and what follows it can start only
// there, so the pieces are matched one after another. Where they do not
// match after the shortest label, the whole expression is run (a longer
// label may still make a link).
const LINK_SHAPE = ['\\]\\(', '[ \\t\\n]*(', '|(?!<)', '|(?=\\)))'];

/** `rule` (marked's inline link rule), run in pieces; the rule itself where its shape is not the known one. */
export function linkRule(rule) {
  const parts = cut(rule.source, LINK_SHAPE);
  if (!parts || parts[1] !== '' || rule.flags.replace('y', '') !== '') return rule;
  const [label, , angle, bare, tail] = parts;
  const whole = stickyCopy(rule);
  const opening = sticky(`${label.replace(/^\^/, '')}\\]\\(`);
  const space = sticky('[ \\t\\n]*');
  const angled = sticky(angle);
  const plain = sticky(bare);
  const closing = sticky(tail);
  const pieces = new RegExp(rule.source, rule.flags);
  pieces.exec = function exec(text) {
    text = String(text);
    const head = execAt(opening, text, 0);
    if (!head) return null;
    let at = head[0].length;
    at += execAt(space, text, at)[0].length;
    let address = '';
    if (text[at] === '<') address = execAt(angled, text, at)?.[0];
    else if (text[at] !== ')') address = execAt(plain, text, at)?.[0];
    if (address === undefined) return whole.exec(text);
    const end = execAt(closing, text, at + address.length);
    if (!end) return whole.exec(text);
    return matchOf(text, [text.slice(0, at + address.length) + end[0], head[1], address, end[1]]);
  };
  return pieces;
}
const copies = new WeakMap();
const anchoredGroup = (group) => {
  let copy = copies.get(group);
  if (!copy) {
    copy = anchoredRules(group);
    if (group.lheading instanceof RegExp) copy.lheading = setextRule(group.lheading);
    if (group.link instanceof RegExp) copy.link = linkRule(group.link);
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
    this.tokenizer.rules = { other: anchoredGroup(other), block: anchoredGroup(block), inline: anchoredGroup(inline) };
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
