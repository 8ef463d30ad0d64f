// Word and character counts of the status line. Pure: no DOM, no channel.

// A run of these counts as one word: A-Z, a-z, 0-9, "_", "'", U+2019 and "-".
function isWordUnit(c) {
  return (
    (c >= 0x61 && c <= 0x7a) ||
    (c >= 0x41 && c <= 0x5a) ||
    (c >= 0x30 && c <= 0x39) ||
    c === 0x5f ||
    c === 0x27 ||
    c === 0x2019 ||
    c === 0x2d
  );
}

// Each of these UTF-16 code units counts as a word of its own: CJK ideographs
// (U+3400..U+9FFF), kana (U+3040..U+30FF) and Hangul syllables (U+AC00..U+D7AF).
function isCjkUnit(c) {
  return (c >= 0x3400 && c <= 0x9fff) || (c >= 0x3040 && c <= 0x30ff) || (c >= 0xac00 && c <= 0xd7af);
}

/**
 * Words of a text: every CJK code unit, plus every run of word characters
 * between them. `text` is a string or an iterable of its pieces in order (the
 * editor's `Text` gives its lines and line breaks), so a long document is
 * counted without being joined.
 */
export function countWords(text) {
  let words = 0;
  let inRun = false;
  for (const piece of typeof text === 'string' ? [text] : text) {
    for (let i = 0; i < piece.length; i++) {
      const c = piece.charCodeAt(i);
      if (isWordUnit(c)) {
        if (!inRun) words++;
        inRun = true;
      } else {
        if (isCjkUnit(c)) words++;
        inRun = false;
      }
    }
  }
  return words;
}

const GROUPED = new Intl.NumberFormat('en-US');

/** A count with the grouping of the status line ("12,345"). */
export function formatCount(n) {
  return GROUPED.format(n);
}

/** The two texts of `#count`: at once, and once the words are counted. */
export function charCountText(chars) {
  return `${formatCount(chars)} 字符`;
}
export function fullCountText(words, chars) {
  return `${formatCount(words)} 字 · ${formatCount(chars)} 字符`;
}
