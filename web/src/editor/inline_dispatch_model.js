// The Markdown parser's inline pass, with each character sent only to the
// inline parsers that can start at it. The parser tries every inline parser
// at every character of a paragraph, in order, until one takes it; the
// editor's flavour has sixteen of them, so a long paragraph of plain text
// cost twice what plain CommonMark's nine take over it. Each parser below is
// known to give up at once, doing nothing, on a character outside its set;
// the table sends a character to the parsers of its set in the order of the
// configured parser, so the first one that takes it is the one that would
// have. A parser not in the table is tried at every character, as before.
//
// The autolinks' parser tries an expression at each word's first character
// (a mail address may start at any): it is asked only where `www.`,
// `http`, `mailto:` or `xmpp:` may start (`w`, `h`, `m`, `x`) or an `@`
// follows within the hundred characters a mail address's name may have.

const codes = (s) => [...s].map((c) => c.charCodeAt(0));
const WORD = codes('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_');

/** The first characters each inline parser can take, by its name. */
export const FIRST_CHARS = {
  Escape: codes('\\'),
  Entity: codes('&'),
  InlineCode: codes('`'),
  HTMLTag: codes('<'),
  Emphasis: codes('*_'),
  EmphasisDepth: codes('*_'),
  Strikethrough: codes('~'),
  HardBreak: codes('\\ '),
  Link: codes('['),
  Image: codes('!'),
  LinkEnd: codes(']'),
  Autolink: [...WORD, ...codes('.+-')],
  Subscript: codes('~'),
  Superscript: codes('^'),
  Emoji: codes(':'),
  OpenLinkStack: codes('hw'),
};

const AT = 64;
// The autolinks' expression matches a name of at most this many characters before the `@`.
const MAIL_NAME_MAX = 100;
const isWord = new Uint8Array(128);
for (const c of WORD) isWord[c] = 1;
const WEB_START = new Uint8Array(128);
for (const c of codes('whmx')) WEB_START[c] = 1;

/** The autolinks' parser `stock`, asked only where it can find something. */
export function cheapAutolink(stock) {
  // Per inline context: the next `@` at or after `from` in its text (`at`, -1: none).
  const nextAt = new WeakMap();
  return (cx, next, absPos) => {
    const pos = absPos - cx.offset;
    const { text } = cx;
    if (pos) {
      const before = text.charCodeAt(pos - 1);
      if (before < 128 && isWord[before]) return -1;
    }
    if (!WEB_START[next]) {
      let found = nextAt.get(cx);
      if (!found || pos < found.from || (found.at >= 0 && found.at < pos)) {
        found = { from: pos, at: text.indexOf('@', pos) };
        nextAt.set(cx, found);
      }
      const { at } = found;
      if (at < 0 || at === pos || at - pos > MAIL_NAME_MAX) return -1;
    }
    return stock(cx, next, absPos);
  };
}

/**
 * `parser` (a MarkdownParser) with its inline parsers tried through one that
 * sends each character to those that can take it. The parser's inline pass
 * walks a list of one; configuring it configures `parser` and dispatches
 * the result in turn.
 */
export function withInlineDispatch(parser) {
  const names = parser.inlineNames;
  const parsers = names.map((name, i) => {
    const parse = parser.inlineParsers[i];
    return name === 'Autolink' && parse ? cheapAutolink(parse) : parse;
  });
  const everywhere = [];
  const byCode = Array.from({ length: 128 }, () => []);
  names.forEach((name, i) => {
    const parse = parsers[i];
    if (!parse) return;
    const first = FIRST_CHARS[name];
    if (!first) {
      everywhere.push(parse);
      for (const list of byCode) list.push(parse);
    } else for (const c of first) byCode[c].push(parse);
  });
  const dispatch = (cx, next, pos) => {
    const list = next < 128 ? byCode[next] : everywhere;
    for (let i = 0; i < list.length; i++) {
      const end = list[i](cx, next, pos);
      if (end >= 0) return end;
    }
    return -1;
  };
  return Object.create(parser, {
    inlineParsers: { value: [dispatch] },
    configure: { value: (spec) => withInlineDispatch(parser.configure(spec)) },
  });
}
