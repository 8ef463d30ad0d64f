// The Markdown language with a parser that reuses, after an edit, every
// block of the old tree that a blank line ends. The stock parser keeps back
// the last block before the edited one: for a letter typed in the paragraph
// right after a table of 20,000 rows it read the whole table again (half a
// second, in one piece, as a table is parsed whole), and once more when the
// parse stopped right after a block, as it does when its time is up. A
// blank line after a block ends it whatever follows, so the block is reused
// as the parser itself does for blocks further up.
import { Language, LanguageSupport } from '@codemirror/language';

const NEWLINE = 10;
// How far back from a fragment's end a blank line is looked for.
const SCAN = 4096;

const isBlank = (text) => /^[ \t]*$/.test(text);

/**
 * The start of the last blank line of `input` that begins at most at `to`
 * and after the line break ending a line at `from` or later, looked for
 * within SCAN characters; -1 when there is none.
 */
export function blankLineStart(input, from, to) {
  const lo = Math.max(from, to - SCAN);
  const text = input.read(lo, Math.min(input.length, to + SCAN));
  for (let i = to - lo - 1; i >= 0; i--) {
    if (text.charCodeAt(i) !== NEWLINE) continue;
    const end = text.indexOf('\n', i + 1);
    if (end < 0 && lo + text.length < input.length) return -1; // a line longer than the scan
    if (isBlank(text.slice(i + 1, end < 0 ? undefined : end))) return lo + i + 1;
  }
  return -1;
}

/**
 * `fragment` with an open end (the text after it changed, or the parse
 * stopped there) cut back to the last blank line of the new text that
 * begins at its end or before: up to there its blocks are final.
 */
export function closedAtBlankLine(input, fragment) {
  if (!fragment.openEnd) return fragment;
  const start = blankLineStart(input, fragment.from, fragment.to);
  if (start - 1 <= fragment.from) return fragment;
  // The line break before the blank line is the end of the last block taken.
  return new fragment.constructor(fragment.from, start - 1, fragment.tree, fragment.offset, fragment.openStart, false);
}

/** `parser` reading the fragments of an edit as closedAtBlankLine gives them. */
export function blankLineReuse(parser) {
  return Object.create(parser, {
    startParse: {
      value(input, fragments = [], ranges) {
        const text = typeof input === 'string' ? { length: input.length, read: (a, b) => input.slice(a, b) } : input;
        return parser.startParse(input, fragments.map((f) => closedAtBlankLine(text, f)), ranges);
      },
    },
  });
}

/** The language support `support` with its parser reusing blocks as above. */
export function withBlankLineReuse(support) {
  const { language } = support;
  return new LanguageSupport(new Language(language.data, blankLineReuse(language.parser), [], language.name), support.support);
}
