// What the live preview draws, worked out from an editor state and its syntax
// tree without a view: the touch rule, the class tables and the walk that
// turns the visible part of the tree into plain decoration items. The view
// side (preview_core.js) turns the items into CodeMirror decorations.
//
// Items, in the order they are found:
//   { from, to, mark }          a mark of class `mark`
//   { from, line }              the line starting at `from` gets class `line`
//   { from, to, hide: true }    the text is hidden (it stays in the document)
//   { from, to, widget }        the text is replaced by `widget`, a plain
//                               description: { type: 'bullet' | 'rule' |
//                               'task' | 'codeHeader' | 'callout' | 'image' |
//                               'embed', … }
// A replaced or hidden range never crosses a line break: a view plugin may
// not draw one.
import { parseImgTag } from './image_model.js';
import { definedLabels, findDefinitionLines, normalizeLabel } from './link_refs_model.js';
import { findInlineMath } from './math_model.js';
import { parseWikiLink } from './wiki_model.js';

export const HEADING_CLASSES = Object.freeze({
  ATXHeading1: 'cm-md-h1',
  ATXHeading2: 'cm-md-h2',
  ATXHeading3: 'cm-md-h3',
  ATXHeading4: 'cm-md-h4',
  ATXHeading5: 'cm-md-h5',
  ATXHeading6: 'cm-md-h6',
});

export const INLINE_MARK_CLASSES = Object.freeze({
  StrongEmphasis: 'cm-md-strong',
  Emphasis: 'cm-md-em',
  InlineCode: 'cm-md-code',
  Strikethrough: 'cm-md-strike',
  Link: 'cm-md-link',
});

/** Bracketed text that is no link: shown as plain text, the brackets included. */
export const PLAIN_BRACKETS_CLASS = 'cm-md-plain';

export const HIDDEN_MARKS = Object.freeze(new Set(['EmphasisMark', 'StrikethroughMark', 'LinkMark', 'URL']));

export const CALLOUTS = Object.freeze({
  NOTE: 'Note',
  TIP: 'Tip',
  IMPORTANT: 'Important',
  WARNING: 'Warning',
  CAUTION: 'Caution',
});

/**
 * The touch rule: a range from `from` to `to` is touched when some range of
 * the selection (a cursor included) starts at or before `to` and ends at or
 * after `from`.
 */
export function touches(selection, from, to) {
  for (const r of selection.ranges) if (r.from <= to && r.to >= from) return true;
  return false;
}

// The ranges of `set` that `selection` touches, as [from, to, from, to, …] in order.
function touchedIn(set, selection) {
  const found = [];
  for (const r of selection.ranges) set.between(r.from, r.to, (from, to) => void found.push(from, to));
  if (selection.ranges.length < 2) return found;
  const pairs = [];
  for (let i = 0; i < found.length; i += 2) pairs.push([found[i], found[i + 1]]);
  pairs.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  return pairs.filter((p, i) => i === 0 || p[0] !== pairs[i - 1][0] || p[1] !== pairs[i - 1][1]).flat();
}

const sameNumbers = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * The ranges of `all` (a RangeSet of block widgets) that `selection` does
 * not touch, which show their source instead. Given `shown`, the answer for
 * the selection `previous`, a move that touches the same ranges answers
 * `shown` itself, and otherwise only the ranges touched now are filtered out
 * of `all`: the rest of the set stays shared with `all` (and so with
 * `shown`), and the editor compares only what changed, not every widget of
 * the document.
 */
export function untouchedRanges(all, selection, shown = null, previous = null) {
  const now = touchedIn(all, selection);
  if (shown && previous && sameNumbers(now, touchedIn(all, previous))) return shown;
  if (!now.length) return all;
  let filterTo = 0;
  for (let i = 1; i < now.length; i += 2) filterTo = Math.max(filterTo, now[i]);
  return all.update({ filter: (from, to) => !touches(selection, from, to), filterFrom: now[0], filterTo });
}

/**
 * `scan(doc, tree)` kept per syntax tree: what a walk over the top-level
 * blocks finds depends on the text and its tree only, while the selection
 * decides which finds are drawn, so a moved cursor does not walk the
 * document again.
 */
export function scanPerTree(scan) {
  const kept = new WeakMap();
  return (doc, tree) => {
    const last = kept.get(tree);
    if (last && last.doc === doc) return last.found;
    const found = scan(doc, tree);
    kept.set(tree, { doc, found });
    return found;
  };
}

// The top-level blocks the scans look at: a "[toc]" or embedding line is a
// paragraph or indented code, a diagram is fenced code.
const SCANNED_BLOCKS = new Set(['Paragraph', 'CodeBlock', 'FencedCode']);
const blockLists = new WeakMap();

/**
 * The paragraphs, indented and fenced code blocks among the direct children
 * of a tree's document node, in order, as { name, from, to, node }: one walk
 * per tree, shared by every scan of it.
 */
export function scannedTopBlocks(tree) {
  let list = blockLists.get(tree);
  if (list) return list;
  list = [];
  const cursor = tree.cursor();
  if (cursor.firstChild()) {
    do {
      const { name } = cursor;
      if (SCANNED_BLOCKS.has(name)) list.push({ name, from: cursor.from, to: cursor.to, node: cursor.node });
    } while (cursor.nextSibling());
  }
  blockLists.set(tree, list);
  return list;
}

const CALLOUT_START = /^\s*>\s*\[!(\w+)\]/;
const FOOTNOTE_LINE = /^\[\^[^\]\s]+\]:/;
const CLOSING_FENCE = /^\s*(```|~~~)/;
const MARKDOWN_IMAGE = /^!\[([^\]]*)\]\(([^)\s]+)/;
const INLINE_EMBED = /^!\[\[([^[\]\n]+)\]\]$/;

/** The callout type ("WARNING") a block quote's first line opens, or null. */
export function calloutType(firstLineText) {
  const m = CALLOUT_START.exec(firstLineText);
  if (!m) return null;
  const type = m[1].toUpperCase();
  return Object.hasOwn(CALLOUTS, type) ? type : null;
}

/** The size string of an HTML image: "|W", "|WxH" or empty (a height alone is ignored). */
export function imgTagSizeText(img) {
  if (img.width == null) return '';
  return img.height == null ? `|${img.width}` : `|${img.width}x${img.height}`;
}

/**
 * The decoration items of the preview for the given ranges (the visible
 * ones) of `state`, walking `tree` (the state's syntax tree as far as it is
 * parsed). Line classes of long blocks are given to the lines inside the
 * ranges only. `definitionLines` are the starts of the lines that may define
 * a link label (see link_refs_model.js), kept up to date by the caller; when
 * absent they are looked for in the whole text, should a label be asked.
 */
export function buildPreviewItems(state, tree, ranges, definitionLines = null) {
  const { doc, selection } = state;
  const items = [];
  const seen = new Set();
  const push = (key, item) => {
    if (seen.has(key)) return;
    seen.add(key);
    items.push(item);
  };
  const mark = (from, to, cls) => push(`m${from}:${to}:${cls}`, { from, to, mark: cls });
  const line = (from, cls) => push(`l${from}:${cls}`, { from, line: cls });
  // Syntax inside a range already replaced by a widget (a callout title
  // that also parses as a link) is not hidden again.
  let covered = { from: -1, to: -1 };
  const inCovered = (from, to) => from >= covered.from && to <= covered.to;
  const hide = (from, to) => {
    if (to > from && !inCovered(from, to)) push(`h${from}:${to}`, { from, to, hide: true });
  };
  const widget = (from, to, w) => {
    if (inCovered(from, to)) return;
    covered = { from, to };
    push(`w${from}:${to}`, { from, to, widget: w });
  };
  const text = (from, to) => state.sliceDoc(from, to);
  const lineTouched = (pos) => {
    const l = doc.lineAt(pos);
    return touches(selection, l.from, l.to);
  };
  const nodeTouched = (node) => touches(selection, node.from, node.to);
  const inInlineMath = (pos) => {
    const l = doc.lineAt(pos);
    return findInlineMath(l.text).some((m) => pos > l.from + m.from && pos < l.from + m.to);
  };
  const onFootnoteLine = (pos) => {
    const l = doc.lineAt(pos);
    return FOOTNOTE_LINE.test(text(l.from, Math.min(l.to, l.from + 200)));
  };

  // The parser makes a link of any bracketed text. One without a
  // destination ("[text]", "[text][]", "[text][label]") is a link only when
  // the document defines its label; the labels are read when the first such
  // text is met.
  let labels = null;
  const labelDefined = (label) => {
    labels ??= definedLabels(doc, tree, definitionLines ?? findDefinitionLines(doc));
    return labels.has(normalizeLabel(label));
  };
  const inlineLink = (link) => link.getChildren('LinkMark').length > 2; // "[text](…)"
  // The inside of "[[…]]": a wiki link (drawn by the inline extras) or an embed.
  const doubled = (link) =>
    !link.getChild('LinkLabel') && text(link.from - 1, link.from) === '[' && text(link.to, link.to + 1) === ']';
  const referenceLabel = (link) => {
    const label = link.getChild('LinkLabel');
    if (label && label.to - label.from > 2) return text(label.from + 1, label.to - 1);
    return text(link.from + 1, link.getChildren('LinkMark')[1].from);
  };
  const plainBrackets = (link) =>
    !inlineLink(link) && text(link.from, link.from + 2) !== '[^' && !doubled(link) && !labelDefined(referenceLabel(link));
  const plain = new Set(); // starts of the bracketed texts shown as written
  const embedLine = (image) => {
    const src = text(image.from, image.to);
    return src.startsWith('![[') && src.endsWith(']]') && doc.lineAt(image.from).text.trim() === src;
  };
  // Whether the syntax of `node` shows: the text of an image goes with the
  // image, an embed with its whole line, the inside of "[[…]]" with the
  // brackets around it.
  const syntaxTouched = (node) => {
    if (node.name === 'Link' && node.parent?.name === 'Image') node = node.parent;
    if (node.name === 'Image' && embedLine(node)) return lineTouched(node.from);
    if (node.name === 'Link' && !inlineLink(node) && doubled(node)) return touches(selection, node.from - 1, node.to + 1);
    return nodeTouched(node);
  };

  for (const range of ranges) {
    // Gives `cls` to every line of from..to that lies inside this range.
    const linesInRange = (from, to, cls) => {
      const start = Math.max(from, range.from);
      const end = Math.min(to, range.to);
      if (start > end) return;
      for (let l = doc.lineAt(start); ; l = doc.line(l.number + 1)) {
        line(l.from, cls);
        if (l.to >= end || l.number >= doc.lines) break;
      }
    };
    const inRange = (from, to) => from <= range.to && to >= range.from;

    tree.iterate({
      from: range.from,
      to: range.to,
      enter(ref) {
        const name = ref.name;
        const node = ref.node;

        if (name === 'Image') {
          if (!nodeTouched(ref)) {
            const src = text(ref.from, ref.to);
            const m = MARKDOWN_IMAGE.exec(src);
            // An alt text over several lines stays raw, marks included.
            if (src.includes('\n')) return false;
            if (m) {
              widget(ref.from, ref.to, { type: 'image', src: m[2], alt: m[1], zoom: null });
              return false;
            }
            // An embed in running text shows the name it embeds, as one
            // piece: hidden brackets after the name would take End and a
            // click past the line's end (both land after the last shown
            // character).
            const embed = INLINE_EMBED.exec(src);
            if (embed && !embedLine(ref)) {
              widget(ref.from, ref.to, { type: 'embed', name: parseWikiLink(embed[1]).label });
              return false;
            }
          }
          return undefined;
        }

        if (name === 'HTMLTag' || name === 'HTMLBlock') {
          if (!nodeTouched(ref)) {
            const html = text(ref.from, ref.to);
            // A tag or block over several lines stays raw.
            const img = html.includes('\n') ? null : parseImgTag(html);
            if (img) {
              widget(ref.from, ref.to, { type: 'image', src: img.src, alt: imgTagSizeText(img), zoom: img.zoom });
              return false;
            }
          }
          return undefined;
        }

        const heading = HEADING_CLASSES[name];
        if (heading) {
          mark(ref.from, ref.to, heading);
          line(doc.lineAt(ref.from).from, 'cm-md-headline');
          const first = node.firstChild;
          if (first && first.name === 'HeaderMark' && !nodeTouched(ref)) {
            hide(first.from, Math.min(first.to + 1, ref.to));
          }
          return undefined;
        }

        if (name === 'Blockquote') {
          const first = doc.lineAt(ref.from);
          const type = calloutType(first.text);
          if (type) {
            linesInRange(ref.from, ref.to, 'cm-callout-line');
            linesInRange(ref.from, ref.to, `cm-callout-${type.toLowerCase()}`);
            if (inRange(first.from, first.to) && !touches(selection, first.from, first.to)) {
              const start = first.from + /^\s*>\s*/.exec(first.text)[0].length;
              widget(start, start + type.length + 3, { type: 'callout', callout: type });
            }
          } else {
            linesInRange(ref.from, ref.to, 'cm-md-quoteline');
          }
          return undefined;
        }

        if (name === 'QuoteMark') {
          if (!lineTouched(ref.from)) {
            const next = text(ref.to, ref.to + 1);
            hide(ref.from, next === ' ' ? ref.to + 1 : ref.to);
          }
          return undefined;
        }

        if (name === 'FencedCode') {
          const first = doc.lineAt(ref.from);
          const last = doc.lineAt(ref.to);
          const touched = touches(selection, first.from, last.to);
          const info = node.getChild('CodeInfo');
          const lang = info ? text(info.from, info.to).trim() : '';
          if (lang.toLowerCase() === 'mermaid' && !touched) return undefined;
          linesInRange(first.from, last.to, 'cm-md-codeline');
          if (!touched && last.number > first.number) {
            if (first.length > 0 && inRange(first.from, first.to)) {
              const body = node.getChild('CodeText');
              widget(first.from, first.to, { type: 'codeHeader', lang, code: body ? text(body.from, body.to) : '' });
            }
            // Only a real closing fence: an unclosed block keeps its last line.
            const end = node.lastChild;
            const closed = end && end.name === 'CodeMark' && end.from >= last.from && end.from > first.to;
            if (closed && inRange(last.from, last.to) && CLOSING_FENCE.test(last.text)) hide(last.from, last.to);
          }
          return undefined;
        }

        if (name === 'TaskMarker') {
          if (!lineTouched(ref.from)) {
            widget(ref.from, ref.to, { type: 'task', checked: /[xX]/.test(text(ref.from, ref.to)) });
          }
          return undefined;
        }

        if (name === 'ListMark') {
          if (lineTouched(ref.from)) return undefined;
          const item = node.parent;
          if (item && item.getChild('Task')) {
            hide(ref.from, Math.min(ref.to + 1, doc.lineAt(ref.from).to));
          } else {
            const m = text(ref.from, ref.to);
            if (m === '-' || m === '*' || m === '+') widget(ref.from, ref.to, { type: 'bullet' });
          }
          return undefined;
        }

        if (name === 'HorizontalRule') {
          if (!lineTouched(ref.from)) {
            widget(ref.from, ref.to, { type: 'rule' });
          }
          return undefined;
        }

        if ((name === 'Link' || name === 'LinkLabel' || HIDDEN_MARKS.has(name)) && onFootnoteLine(ref.from)) return undefined;

        if (name === 'Link' && plainBrackets(node)) {
          plain.add(ref.from);
          mark(ref.from, ref.to, PLAIN_BRACKETS_CLASS);
          return undefined;
        }

        if (name === 'LinkLabel') {
          const parent = node.parent;
          if (parent?.name === 'Link' && !plain.has(parent.from) && !syntaxTouched(parent)) hide(ref.from, ref.to);
          return undefined;
        }

        if (name === 'Escape') {
          // "\$" shows as the dollar it stands for, as in the reading view,
          // but inside a formula's source, which shows as written.
          if (ref.to - ref.from === 2 && text(ref.from, ref.to) === '\\$' && !nodeTouched(ref) && !inInlineMath(ref.from)) {
            hide(ref.from, ref.from + 1);
          }
          return undefined;
        }

        const inline = INLINE_MARK_CLASSES[name];
        if (inline) {
          mark(ref.from, ref.to, inline);
          return undefined;
        }

        if (name === 'CodeMark') {
          const parent = node.parent;
          if (parent && parent.name === 'InlineCode' && !nodeTouched(parent)) hide(ref.from, ref.to);
          return undefined;
        }

        if (HIDDEN_MARKS.has(name)) {
          const parent = node.parent;
          if (ref.to <= ref.from || !parent) return undefined;
          if (name === 'URL' && parent.name !== 'Link' && parent.name !== 'LinkReference') return undefined;
          if (parent.name === 'Link' && plain.has(parent.from)) return undefined;
          if (!syntaxTouched(parent)) hide(ref.from, ref.to);
        }
        return undefined;
      },
    });
  }
  return items;
}
