// What the folder search shows: the limit it asks for, the count line and
// where a hit's text is marked. Pure: no DOM, no native channel.

export const SEARCH_LIMIT = 500;
export const SEARCH_DELAY_MS = 250;

/** The count line above the hits. */
export const hitCountText = (n, limit = SEARCH_LIMIT) => `${n} 处匹配${n >= limit ? '（已封顶）' : ''}`;

/**
 * A hit's text split around the first case-insensitive match of the query:
 * [before, match, after], or null when there is nothing to mark. Lower-casing
 * that changes a text's length ("İ" becomes two units) would put the mark in
 * the wrong place, so such texts get no mark.
 */
export function highlightParts(text, query) {
  const t = String(text ?? '');
  const q = String(query ?? '');
  if (q === '') return null;
  const lt = t.toLowerCase();
  const lq = q.toLowerCase();
  if (lt.length !== t.length || lq.length !== q.length) return null;
  const i = lt.indexOf(lq);
  if (i < 0) return null;
  return [t.slice(0, i), t.slice(i, i + q.length), t.slice(i + q.length)];
}
