// Highlights, sub- and superscripts, emoji short codes, footnote references
// with their definition lines, and wiki links, drawn in place over the
// visible lines while no selection touches them and never in code.
import { syntaxTree } from '@codemirror/language';
import { Decoration, WidgetType } from '@codemirror/view';
import { jumpToLine } from '../editor/document_text.js';
import { findInlineExtras, footnoteDefinitionLine, footnoteDefinitionLines, resolveOverlaps } from './inline_extras_model.js';
import { isInsideCode } from './math_model.js';
import { touches } from './preview_model.js';
import { positionOf, revealSourceOnClick } from './view_decorations.js';
import { visibleDecorationsPlugin } from '../editor/visible_parts.js';
import { WikiLinkWidget } from './wiki_links.js';

class TextWidget extends WidgetType {
  constructor(text) {
    super();
    this.text = text;
  }
  eq(other) {
    return other.constructor === this.constructor && other.text === this.text;
  }
  toDOM(view) {
    const { tag, className } = this.constructor;
    const el = document.createElement(tag);
    el.className = className;
    el.textContent = this.text;
    revealSourceOnClick(view, el);
    return el;
  }
  ignoreEvent() {
    return true;
  }
}

export class HighlightWidget extends TextWidget {
  static tag = 'mark';
  static className = 'cm-md-hl';
}

export class SubscriptWidget extends TextWidget {
  static tag = 'sub';
  static className = 'cm-md-subsup';
}

export class SuperscriptWidget extends TextWidget {
  static tag = 'sup';
  static className = 'cm-md-subsup';
}

export class EmojiWidget extends WidgetType {
  constructor(emoji, name) {
    super();
    this.emoji = emoji;
    this.name = name;
  }
  eq(other) {
    // The title shows the name as written, so it takes part too.
    return other.emoji === this.emoji && other.name === this.name;
  }
  toDOM(view) {
    const span = document.createElement('span');
    span.className = 'cm-md-emoji';
    span.title = `:${this.name}:`;
    span.textContent = this.emoji;
    revealSourceOnClick(view, span);
    return span;
  }
  ignoreEvent() {
    return true;
  }
}

/** Cursor to the first line defining footnote `id`, scrolled into view; nothing without one. */
export function jumpToFootnote(view, id) {
  const n = footnoteDefinitionLine(view.state.doc.iterLines(), id);
  if (n) jumpToLine(n);
}

export class FootnoteRefWidget extends WidgetType {
  constructor(id) {
    super();
    this.id = id;
  }
  eq(other) {
    return other.id === this.id;
  }
  toDOM(view) {
    const sup = document.createElement('sup');
    sup.className = 'cm-md-fnref';
    sup.title = `脚注 ${this.id}`;
    sup.textContent = this.id;
    sup.addEventListener('mousedown', (e) => {
      e.preventDefault();
      // The id of the reference as it stands now.
      const pos = positionOf(view, sup);
      const m = pos === null ? null : /^\[\^([^\]\s]+)\]/.exec(view.state.sliceDoc(pos, pos + 260));
      jumpToFootnote(view, m ? m[1] : this.id);
    });
    return sup;
  }
  ignoreEvent() {
    return true;
  }
}

const footnoteDefLine = Decoration.line({ class: 'cm-md-fndef' });

function widgetOf(c) {
  switch (c.kind) {
    case 'footnote':
      return new FootnoteRefWidget(c.id);
    case 'wiki':
      return new WikiLinkWidget(c.inner);
    case 'highlight':
      return new HighlightWidget(c.text);
    case 'superscript':
      return new SuperscriptWidget(c.text);
    case 'subscript':
      return new SubscriptWidget(c.text);
    default:
      return new EmojiWidget(c.emoji, c.name);
  }
}

/**
 * The candidates drawn over `ranges` (whole lines) of `state`, and the
 * starts of their footnote definition lines.
 */
export function inlineExtrasOf(state, tree, ranges) {
  const { doc, selection } = state;
  const candidates = [];
  const defLines = [];
  let last = -1;
  for (const range of ranges) {
    // Whole lines, so that a construct cut by the edge is found once drawn.
    const from = Math.max(doc.lineAt(range.from).from, last + 1);
    const to = doc.lineAt(range.to).to;
    if (from > to) continue;
    last = to;
    const text = doc.sliceString(from, to);
    for (const start of footnoteDefinitionLines(text)) defLines.push(from + start);
    for (const c of findInlineExtras(text)) {
      const start = from + c.from;
      const end = from + c.to;
      if (touches(selection, start, end) || isInsideCode(tree, start)) continue;
      candidates.push({ ...c, from: start, to: end });
    }
  }
  return { taken: resolveOverlaps(candidates), defLines };
}

/** The decorations of `visible` (the visible part of a view) of `state`. */
export function buildInlineExtras(state, visible) {
  const { taken, defLines } = inlineExtrasOf(state, syntaxTree(state), visible);
  const ranges = defLines.map((pos) => footnoteDefLine.range(pos));
  for (const c of taken) ranges.push(Decoration.replace({ widget: widgetOf(c) }).range(c.from, c.to));
  return Decoration.set(ranges, true);
}

export const inlineExtrasPlugin = visibleDecorationsPlugin(buildInlineExtras);
