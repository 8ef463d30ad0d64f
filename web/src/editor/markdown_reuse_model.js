// The Markdown language with a parser that reuses, after an edit, every
// block of the old tree that a blank line ends. The stock parser keeps back
// the last block before the edited one: for a letter typed in the paragraph
// right after a table of 20,000 rows it read the whole table again (half a
// second, in one piece, as a table is parsed whole), and once more when the
// parse stopped right after a block, as it does when its time is up. A
// blank line after a block ends it whatever follows, so the block is reused
// as the parser itself does for blocks further up.
//
// A fragment's open end (or open start) inside a paragraph or a table, or
// right after one (before one), is moved to that block's edge. The
// nested-language pass that runs after the Markdown parse (code blocks, HTML)
// looks each new node up in the old tree, and a node inside such a block,
// whose parts are held flat, cost it a walk over all of the old block's
// pieces: a letter at the end of 50,000 image lines without a blank line took
// seconds. The block is read again whole after the edit anyway, so nothing of
// it was reused.
import { Language, LanguageSupport } from '@codemirror/language';
import { TreeBuffer } from '@lezer/common';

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

// The leaf blocks of inline content, held flat. Code and HTML blocks are
// left out: their few nodes cost the pass little, and it takes over the
// nested parse of their content only where a fragment still covers them.
const FLAT_BLOCKS = new Set(['Paragraph', 'Table']);

/**
 * The innermost node of `tree` not held in a buffer around `pos` (one that
 * begins before it and ends at it or later for `side` -1, begins at it or
 * before and ends after it for `side` 1), when it is a paragraph or a table
 * whose parts are held in buffers; null otherwise.
 */
export function flatBlockAt(tree, pos, side) {
  for (let node = tree.resolve(pos, side); node?.parent; node = node.parent) {
    if (!node.tree) continue;
    return FLAT_BLOCKS.has(node.name) && node.tree.children.some((c) => c instanceof TreeBuffer) ? node : null;
  }
  return null;
}

/**
 * `fragment` with its open end moved back before the leaf block it ends in
 * or the one that reaches the end of the line before, and its open start
 * moved on past the leaf block it starts in or the one on the next line:
 * those blocks are read again. Null when nothing is left of it.
 */
export function outsideFlatBlocks(input, fragment) {
  let { from, to } = fragment;
  const { tree, offset } = fragment;
  if (fragment.openEnd) {
    const lo = Math.max(from, to - SCAN);
    const lineBreak = input.read(lo, to).lastIndexOf('\n');
    for (const at of lineBreak < 0 ? [to] : [to, lo + lineBreak]) {
      const block = flatBlockAt(tree, at + offset, -1);
      if (block) to = Math.min(to, block.from - offset);
    }
  }
  if (fragment.openStart) {
    const lineEnd = input.read(from, Math.min(input.length, from + SCAN)).indexOf('\n');
    for (const at of lineEnd < 0 ? [from] : [from, from + lineEnd + 1]) {
      const block = flatBlockAt(tree, at + offset, 1);
      if (block) from = Math.max(from, block.to - offset);
    }
  }
  if (from === fragment.from && to === fragment.to) return fragment;
  return from < to ? new fragment.constructor(from, to, tree, offset, fragment.openStart, fragment.openEnd) : null;
}

/** `parser` reading the fragments of an edit as outsideFlatBlocks and closedAtBlankLine give them. */
export function blankLineReuse(parser) {
  return Object.create(parser, {
    startParse: {
      value(input, fragments = [], ranges) {
        const text = typeof input === 'string' ? { length: input.length, read: (a, b) => input.slice(a, b) } : input;
        const kept = fragments.map((f) => outsideFlatBlocks(text, f)).filter(Boolean);
        return parser.startParse(input, kept.map((f) => closedAtBlankLine(text, f)), ranges);
      },
    },
  });
}

/**
 * The language support `support` with its parser reusing blocks as above,
 * after `prepare` (given the parser, gives the one to use).
 */
export function withBlankLineReuse(support, prepare = (parser) => parser) {
  const { language } = support;
  return new LanguageSupport(new Language(language.data, blankLineReuse(prepare(language.parser)), [], language.name), support.support);
}
