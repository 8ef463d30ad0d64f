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
import { Lexer, Marked, Parser, Tokenizer } from 'marked';
import markedFootnote from 'marked-footnote';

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

  /** How many block levels are being lexed now (1: the document's own blocks). */
  get blockDepth() {
    return this.#blockDepth;
  }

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

const OPTIONS = {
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
};

const parser = new Marked(OPTIONS);

// ---- footnotes ---------------------------------------------------------------
//
// A document's footnotes ("[^label]" and its definition "[^label]: text")
// come from marked-footnote. Its extension keeps what it has found (the
// definitions, the numbers given in the order of first reference) in itself,
// so each document gets options with an instance of its own. Its tokenizers
// are tried only where the text starts with "[^" (the first one once, where
// it sets up its list); its reference is drawn here, as it draws it but
// without starting its count again, since a document in pieces draws a piece
// before the next one is read.

const FOOTNOTES = { description: '脚注', footnoteDivider: true, backRefLabel: '返回引用 {0}' };
const FOOTNOTE_START = '[^';

function footnoteReference({ index, id, label }) {
  const name = encodeURIComponent(label);
  const again = index > 0 ? `-${index + 1}` : '';
  return `<sup><a id="footnote-ref-${name}${again}" href="#footnote-${name}" data-footnote-ref aria-describedby="footnote-label">${id}</a></sup>`;
}

/** marked's options for one document: the defaults above, with footnotes of its own. */
export function documentOptions() {
  const [definition, reference, list] = markedFootnote(FOOTNOTES).extensions;
  let first = true;
  const define = definition.tokenizer;
  const refer = reference.tokenizer;
  const extensions = [
    {
      ...definition,
      tokenizer(src) {
        if (!first && !src.startsWith(FOOTNOTE_START)) return undefined;
        first = false;
        return define.call(this, src);
      },
    },
    {
      ...reference,
      tokenizer(src) {
        return src.startsWith(FOOTNOTE_START) ? refer.call(this, src) : undefined;
      },
      renderer: footnoteReference,
    },
    list,
  ];
  return new Marked(OPTIONS).use({ extensions }).defaults;
}

const NO_FOOTNOTES = () => ({ type: 'footnotes', raw: '', rawItems: [], items: [] });

// The list of a document's footnotes, which the extension puts first among
// the tokens (marked moves it to the end in `parse`).
const footnoteList = (tokens) => (tokens[0]?.type === 'footnotes' ? tokens[0] : null);

/**
 * Markdown text -> HTML, with no option beyond the defaults; `footnotes`:
 * with the document's footnotes (references, and their list at the end).
 */
export function markdownToHtml(text, { footnotes = false } = {}) {
  if (!footnotes) return parser.parse(String(text ?? ''));
  const options = documentOptions();
  const tokens = new AnchoredLexer(options).lex(String(text ?? ''));
  const list = footnoteList(tokens);
  if (list) tokens.shift();
  return Parser.parse(tokens, options) + (list ? Parser.parse([list], options) : '');
}

/**
 * Markdown text -> marked's block tokens, with the same options. With
 * `footnotes`, the first token is the list of the document's footnotes
 * ({ type: "footnotes", items: the definitions referred to, in the order of
 * their numbers }), each definition a "footnote" token with its `content`
 * and each reference a "footnoteRef" token with its number (`id`).
 */
export function markdownTokens(text, { footnotes = false } = {}) {
  // A copy: the lexer stores its tokenizer in the options it is given.
  return new AnchoredLexer(footnotes ? documentOptions() : { ...parser.defaults }).lex(String(text ?? ''));
}

// ---- a document in pieces ------------------------------------------------------

const CARRIAGE_RETURN = /\r\n|\r/g;
const dropIn = Array.prototype.push;

/**
 * A document lexed part by part and turned into HTML piece by piece. Parts
 * are handed in document order, each cut from the text right after a blank
 * line (at "\n\n"); the lexer goes on where the text lexed so far has a
 * certain end. A piece is a run of the document's own blocks up to a blank
 * line that another block follows, so the blocks after it are lexed as they
 * are in the whole text: no block before a blank line continues past it (the
 * lexer only merges a block into the one right before it). Link and
 * footnote definitions count for the whole document; `html(piece)` is asked
 * for once they are all known (`linksKnown`), the pieces in order. The
 * pieces' HTML joined in order, then `footnotesHtml()`, is what
 * `markdownToHtml` gives for the whole text with its footnotes.
 */
export class MarkdownPieces {
  #pending = '';
  #links = Object.create(null);
  #ended = false;
  #options = documentOptions();
  #footnotes = null;

  /**
   * Every link definition of the document is known: the document is in, or
   * the caller knows that no definition comes in what is not in a piece yet
   * (`restMayDefine` false; see `lastDefinitionMark`).
   */
  linksKnown(restMayDefine) {
    return this.#ended || !restMayDefine;
  }

  /** How much of the text handed in is not in a piece yet (it waits for the next part). */
  get pendingLength() {
    return this.#pending.length;
  }

  /**
   * Lexes the next part (`last`: the document's end); returns the pieces now
   * complete, each {tokens, queue}. Text that may still continue into the
   * next part waits for it.
   */
  push(part, last = false) {
    const src = (this.#pending + part).replace(CARRIAGE_RETURN, '\n');
    const options = { ...this.#options };
    const lexer = new AnchoredLexer(options);
    const notesBefore = this.#footnotes?.rawItems.length ?? 0;
    // Where each of the document's own blank-line tokens ends, how far the
    // inline queue had got when each block was added, and the definitions
    // found while each block was lexed.
    const spaceEnds = new WeakMap();
    const queueEnds = [];
    const found = [];
    const tokens = [];
    tokens.push = function push(...blocks) {
      const n = dropIn.apply(this, blocks);
      queueEnds[n - 1] = lexer.inlineQueue.length;
      return n;
    };
    lexer.tokens.links = new Proxy(Object.create(null), {
      set(target, tag, value) {
        found.push([tokens.length, tag, value]);
        target[tag] = value;
        return true;
      },
    });
    const tokenizer = lexer.tokenizer;
    tokenizer.space = function space(rest) {
      const token = Tokenizer.prototype.space.call(tokenizer, rest);
      if (token && lexer.blockDepth === 1) spaceEnds.set(token, src.length - rest.length + token.raw.length);
      return token;
    };
    lexer.blockTokens(src, tokens);
    this.#footnotes ??= footnoteList(lexer.tokens);
    let end = tokens.length - 1;
    if (!last) {
      end--;
      while (end >= 0 && !spaceEnds.has(tokens[end])) end--;
    }
    this.#keepFootnotes(notesBefore, tokens.slice(0, end + 1));
    if (end < 0) {
      this.#pending = src;
      this.#ended = last;
      return [];
    }
    for (const [at, tag, value] of found) if (at <= end && !(tag in this.#links)) this.#links[tag] = value;
    const done = last ? src.length : spaceEnds.get(tokens[end]);
    this.#pending = src.slice(done);
    this.#ended = last;
    const queue = lexer.inlineQueue.slice(0, queueEnds[end] ?? lexer.inlineQueue.length);
    return [{ tokens: tokens.slice(0, end + 1), queue, options }];
  }

  // The footnote definitions found in this part stay only where their
  // blocks are in a piece: the text after it is lexed again with the next.
  #keepFootnotes(before, kept) {
    const found = this.#footnotes?.rawItems;
    if (!found || found.length === before) return;
    const inPieces = new Set();
    const walk = (list) => {
      for (const t of list ?? []) {
        if (t.type === 'footnote') inPieces.add(t);
        walk(t.tokens);
        walk(t.items);
        walk(t.content);
      }
    };
    walk(kept);
    found.splice(before, Infinity, ...found.slice(before).filter((t) => inPieces.has(t)));
  }

  /** A piece's HTML (its inline text lexed against the document's definitions and footnotes). */
  html({ tokens, queue, options }) {
    const lexer = new AnchoredLexer(options);
    lexer.tokens.links = this.#links;
    lexer.tokens.push(this.#footnotes ?? NO_FOOTNOTES());
    for (const { src, tokens: into } of queue) {
      lexer.state.inRawBlock = false;
      lexer.inlineTokens(src, into);
    }
    return Parser.parse(tokens, options);
  }

  /** The list of the footnotes referred to, once every piece's HTML is made ('' for none). */
  footnotesHtml() {
    return this.#footnotes?.items.length ? Parser.parse([this.#footnotes], this.#options) : '';
  }

  /**
   * `footnotesHtml()` taken apart: { head, items, tail }, joined in this order
   * the same text; `items` the list's items (each `<li>` to its end), `head`
   * what comes before them and `tail` after. null for no footnotes. Where
   * the list is not drawn in that shape, all of it is the head.
   */
  footnotesHtmlItems() {
    const list = this.#footnotes;
    if (!list?.items.length) return null;
    // The extension draws each item on its own, so a list of one item is
    // the head, that item and the tail.
    const alone = list.items.map((item) => Parser.parse([{ ...list, items: [item] }], this.#options));
    const head = alone[0].slice(0, alone[0].indexOf(LIST_OPEN) + LIST_OPEN.length);
    const shaped = alone[0].includes(LIST_OPEN) && alone.every((html) => html.startsWith(head) && html.endsWith(LIST_CLOSE));
    if (!shaped) return { head: this.footnotesHtml(), items: [], tail: '' };
    return { head, items: alone.map((html) => html.slice(head.length, html.length - LIST_CLOSE.length)), tail: LIST_CLOSE };
  }
}

// How marked-footnote opens and closes the list of the footnotes.
const LIST_OPEN = '<ol>\n';
const LIST_CLOSE = '</ol>\n</section>\n';

// marked's rule for a link definition, as the lexer runs it.
let definitionRule = null;
const CONTAINER_MARKS = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]*[ \t>]*)*$/;

const escapedAt = (text, i) => {
  let n = 0;
  while (i - n - 1 >= 0 && text[i - n - 1] === '\\') n++;
  return n % 2 === 1;
};

// Whether the "]:" at `close` may end the label of a link definition: the
// label goes back to a "[" past no other bracket, that "[" starts its line
// (after the marks of quotes and list items at most), and at the top level
// marked's own rule matches from there. Inside a quote or list item it may be
// one, and so may a footnote's definition ("[^label]:").
function mayDefineAt(text, close) {
  if (escapedAt(text, close)) return false;
  let open = close - 1;
  while (open >= 0 && !((text[open] === '[' || text[open] === ']') && !escapedAt(text, open))) open--;
  if (open < 0 || text[open] !== '[') return false;
  const prefix = text.slice(text.lastIndexOf('\n', open - 1) + 1, open);
  if (!CONTAINER_MARKS.test(prefix)) return false;
  // Inside a quote or list item, or a footnote's definition.
  if (/[^ \t]/.test(prefix) || text[open + 1] === '^') return true;
  definitionRule ??= new AnchoredLexer({ ...parser.defaults }).tokenizer.rules.block.def;
  return definitionRule.exec(text.slice(open)) !== null;
}

/**
 * Where in `text` (Markdown as the lexer gets it, line ends "\n") the last
 * "]:" that may end a link definition's label is; -1 when none may. After
 * it no definition can start.
 */
export function lastDefinitionMark(text) {
  for (let at = text.lastIndexOf(']:'); at >= 0; at = at > 0 ? text.lastIndexOf(']:', at - 1) : -1) {
    if (mayDefineAt(text, at)) return at;
  }
  return -1;
}
