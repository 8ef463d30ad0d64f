// Where the frontmatter card and the tables of contents ("[toc]") go, and
// what the card shows. No DOM, no view: editor states and syntax trees.
import { listHeadings } from '../editor/headings_model.js';
import { scanPerTree } from './preview_model.js';

// A card is drawn only for a block closed within the first lines.
const CARD_MAX_LINE = 200;

/** The frontmatter block { from, to } of `doc` (line 1 "---" to the next "---" line, at most line 200), or null. */
export function frontmatterCardRange(doc) {
  if (doc.lines < 2 || doc.line(1).text.trim() !== '---') return null;
  const last = Math.min(CARD_MAX_LINE, doc.lines);
  for (let n = 2; n <= last; n++) {
    const line = doc.line(n);
    if (line.text.trim() === '---') return { from: 0, to: line.to };
  }
  return null;
}

/**
 * The card's rows [{ key, value }] from the block's text: the "---" lines
 * and blank lines dropped; a line is split at its first ":" when that stands
 * after its first character, otherwise its key is empty.
 */
export function frontmatterCardRows(source) {
  const lines = source.split('\n');
  const rows = [];
  for (const raw of lines.slice(1, -1)) {
    if (!raw.trim()) continue;
    const colon = raw.indexOf(':');
    if (colon > 0) rows.push({ key: raw.slice(0, colon).trim(), value: raw.slice(colon + 1).trim() });
    else rows.push({ key: '', value: raw.trim() });
  }
  return rows;
}

const TOC_MAX_LENGTH = 64; // longer top-level blocks are not looked at

/**
 * The items of the card and the tables of contents of `state`:
 * { from, to, card: source } and { from, to, toc: headings }, in order. One
 * heading list serves every "[toc]", asked of `headingsOf` only when there
 * is one.
 */
export function tocAndCardItems(state, tree, headingsOf = () => listHeadings(state, tree)) {
  const { doc } = state;
  const items = [];
  const card = frontmatterCardRange(doc);
  if (card) items.push({ from: card.from, to: card.to, card: doc.sliceString(card.from, card.to) });
  let headings = null;
  for (const line of tocLines(doc, tree)) {
    headings ??= headingsOf();
    items.push({ from: line.from, to: line.to, toc: headings });
  }
  return items;
}

// The frontmatter card of a text, for the scan below, once per text.
const cards = new WeakMap();
function cardRange(doc) {
  if (!cards.has(doc)) cards.set(doc, frontmatterCardRange(doc));
  return cards.get(doc);
}

// The "[toc]" lines of a text, those inside the card left out.
const tocLines = scanPerTree((doc, { name, from, to }) => {
  if (name === 'FencedCode' || to - from > TOC_MAX_LENGTH) return null;
  if (doc.sliceString(from, to).trim().toLowerCase() !== '[toc]') return null;
  const line = doc.lineAt(from);
  const card = cardRange(doc);
  if (card && line.from <= card.to) return null;
  return { from: line.from, to: line.to };
});

/** Left padding in px of each table-of-contents entry: 18 per level below the list's highest. */
export function tocIndents(headings) {
  const top = Math.min(...headings.map((h) => h.level));
  return headings.map((h) => (h.level - top) * 18);
}
