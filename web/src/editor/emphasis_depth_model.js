// A bound on how deep the editor's Markdown parser nests emphasis. The parser
// writes its tree recursively, one call per level, so emphasis nested a few
// thousand deep (`***…x…***`, 14 KB) ran out of stack in the middle of a
// parse and every later change of the document failed with it. Within one
// paragraph, a run of `*` or `_` that could open emphasis while the openers
// before it already come to MAX_EMPHASIS_OPEN characters is left as text.
// The count is an upper bound of the nesting (each run that can close takes
// its length off it), so ordinary text, whose emphasis closes as it goes,
// never reaches it and parses as before.

/** Opening `*`/`_` characters not yet closed within a paragraph, at most. */
export const MAX_EMPHASIS_OPEN = 64;

const PUNCTUATION = /[\p{S}\p{P}]/u;
const SPACE = /\s|^$/;

// The open characters counted so far, per paragraph (inline context).
const openCounts = new WeakMap();

function boundEmphasis(cx, next, start) {
  if (next !== 42 && next !== 95) return -1;
  let end = start + 1;
  while (cx.char(end) === next) end++;
  // Whether the run can open or close, by the same flanking rules the parser's
  // emphasis applies.
  const before = cx.slice(start - 1, start);
  const after = cx.slice(end, end + 1);
  const pBefore = PUNCTUATION.test(before);
  const pAfter = PUNCTUATION.test(after);
  const sBefore = SPACE.test(before);
  const sAfter = SPACE.test(after);
  const leftFlanking = !sAfter && (!pAfter || sBefore || pBefore);
  const rightFlanking = !sBefore && (!pBefore || sAfter || pAfter);
  const canOpen = leftFlanking && (next === 42 || !rightFlanking || pBefore);
  const canClose = rightFlanking && (next === 42 || !leftFlanking || pAfter);
  let open = openCounts.get(cx) ?? 0;
  if (canClose) open = Math.max(0, open - (end - start));
  if (canOpen) {
    if (open + (end - start) > MAX_EMPHASIS_OPEN) {
      openCounts.set(cx, open);
      return end;
    }
    open += end - start;
  }
  openCounts.set(cx, open);
  return -1;
}

/** The parser extension: tried before the parser's own emphasis. */
export const emphasisDepth = {
  parseInline: [{ name: 'EmphasisDepth', parse: boundEmphasis, before: 'Emphasis' }],
};
