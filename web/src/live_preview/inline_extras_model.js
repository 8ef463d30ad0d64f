// The program's inline extensions of Markdown found in a text: footnote
// references, wiki links, highlights, superscripts, subscripts and emoji
// short codes, and the footnote definition lines. Pure: offsets into the
// text, no editor.
import { lookupEmoji } from '../editor/emoji_shortcodes.js';
import { displayDelimiters, findInlineMath } from './math_model.js';
import { parseWikiLink } from './wiki_model.js';

// The kinds in their search order, which also breaks ties of equal starts.
export const EXTRA_KINDS = Object.freeze(['footnote', 'wiki', 'highlight', 'superscript', 'subscript', 'emoji']);

const FOOTNOTE_REF = /\[\^([^\]\s]+)\]/g;
const WIKI_LINK = /\[\[([^[\]\n]+)\]\]/g;
const HIGHLIGHT = /==([^\s=](?:[^=\n]*?[^\s=])?)==/g;
const SUPERSCRIPT = /\^([^\s^[\]]+)\^/g;
const SUBSCRIPT = /~(?!~)([^~\n]+?)~(?!~)/g;
const EMOJI = /:([A-Za-z0-9_+-]+):/g;
const FOOTNOTE_DEF = /^\[\^[^\]\s]+\]:/;

const atLineStart = (text, i) => i === 0 || text.charCodeAt(i - 1) === 10;

// Each kind: its pattern and what a match gives (null: not taken, and with
// `retry` the search goes on one character after the match's start).
const KINDS = {
  footnote: [
    FOOTNOTE_REF,
    (m, text) => {
      const end = m.index + m[0].length;
      // The label of a definition line "[^id]:" is no reference.
      if (atLineStart(text, m.index) && text[end] === ':') return null;
      return { id: m[1] };
    },
  ],
  wiki: [
    WIKI_LINK,
    (m, text) => {
      if (m.index > 0 && text[m.index - 1] === '!') return null; // a transclusion
      const { target, label } = parseWikiLink(m[1]);
      if (!target || target.startsWith('^')) return null;
      return { inner: m[1], target, label };
    },
  ],
  highlight: [HIGHLIGHT, (m) => ({ text: m[1] })],
  superscript: [SUPERSCRIPT, (m) => ({ text: m[1] })],
  subscript: [
    SUBSCRIPT,
    (m, text) => {
      const before = m.index > 0 ? text[m.index - 1] : '';
      if (before === '~' || before === '\\') return { retry: true };
      return { text: m[1] };
    },
  ],
  emoji: [
    EMOJI,
    (m) => {
      const emoji = lookupEmoji(m[1]);
      return emoji ? { emoji, name: m[1] } : null;
    },
  ],
};

// `text` with each formula on one line ("$…$" and "$$…$$") put out of
// reach of the patterns: its characters become line breaks, which no
// pattern takes, so no match begins, ends or runs inside a formula.
function withoutFormulas(text) {
  if (!text.includes('$')) return text;
  const spans = findInlineMath(text);
  let at = 0;
  for (const line of text.split('\n')) {
    const marks = displayDelimiters(line);
    for (let i = 0; i + 1 < marks.length; i += 2) spans.push({ from: at + marks[i], to: at + marks[i + 1] + 2 });
    at += line.length + 1;
  }
  if (!spans.length) return text;
  spans.sort((a, b) => a.from - b.from);
  let out = '';
  let last = 0;
  for (const { from, to } of spans) {
    if (from < last) continue;
    out += text.slice(last, from) + '\n'.repeat(to - from);
    last = to;
  }
  return out + text.slice(last);
}

/**
 * Every match of every kind in `text`, kind after kind, each kind searched
 * from the left with a new match starting after the previous one's end,
 * none inside a formula: [{ kind, from, to, …fields }] (footnote: id; wiki:
 * inner, target, label; highlight, superscript, subscript: text; emoji:
 * emoji, name).
 */
export function findInlineExtras(source) {
  const text = withoutFormulas(source);
  const found = [];
  for (const kind of EXTRA_KINDS) {
    const [pattern, take] = KINDS[kind];
    pattern.lastIndex = 0;
    for (let m; (m = pattern.exec(text)); ) {
      const fields = take(m, text);
      if (fields?.retry) {
        pattern.lastIndex = m.index + 1;
        continue;
      }
      if (fields) found.push({ kind, from: m.index, to: m.index + m[0].length, ...fields });
    }
  }
  return found;
}

const kindOrder = Object.fromEntries(EXTRA_KINDS.map((k, i) => [k, i]));

/**
 * The candidates that are drawn: sorted by start (equal starts in the kinds'
 * order) and taken while they begin at or after the end of the last one
 * taken; one that overlaps an earlier one is dropped.
 */
export function resolveOverlaps(candidates) {
  const sorted = [...candidates].sort((a, b) => a.from - b.from || kindOrder[a.kind] - kindOrder[b.kind]);
  const taken = [];
  let end = -1;
  for (const c of sorted) {
    if (c.from < end) continue;
    taken.push(c);
    end = c.to;
  }
  return taken;
}

/** Offsets of the starts of the lines of `text` that define a footnote ("[^id]:"). */
export function footnoteDefinitionLines(text) {
  const starts = [];
  for (let i = 0; i <= text.length; ) {
    const nl = text.indexOf('\n', i);
    const end = nl < 0 ? text.length : nl;
    if (text.charCodeAt(i) === 91 /* [ */ && FOOTNOTE_DEF.test(text.slice(i, Math.min(end, i + 256)))) starts.push(i);
    if (nl < 0) break;
    i = nl + 1;
  }
  return starts;
}

/** The 1-based number of the first line of `lines` (an iterable of texts) that defines footnote `id`, or 0. */
export function footnoteDefinitionLine(lines, id) {
  const label = `[^${id}]:`;
  let n = 0;
  for (const text of lines) {
    n++;
    if (text.startsWith(label)) return n;
  }
  return 0;
}
