// The frontmatter block at the top shown as a key/value card, and every
// "[toc]" paragraph shown as a clickable table of contents. Both are block
// widgets, so they come from a state field.
import { StateField } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { Decoration, EditorView, WidgetType } from '@codemirror/view';
import { jumpToLine } from '../editor/document_text.js';
import { sameHeadings } from '../editor/headings_model.js';
import { frontmatterCardRows, tocAndCardItems, tocIndents } from './toc_model.js';
import { positionOf } from './view_decorations.js';

export class TocWidget extends WidgetType {
  constructor(headings) {
    super();
    this.headings = headings;
  }
  eq(other) {
    return sameHeadings(other.headings, this.headings);
  }
  toDOM() {
    const box = document.createElement('div');
    box.className = 'cm-md-toc';
    if (!this.headings.length) {
      box.classList.add('empty');
      box.textContent = '目录（暂无标题）';
      return box;
    }
    const title = document.createElement('div');
    title.className = 'cm-md-toc-title';
    title.textContent = '目录';
    box.append(title);
    const indents = tocIndents(this.headings);
    this.headings.forEach((h, i) => {
      const item = document.createElement('div');
      item.className = 'cm-md-toc-item';
      item.style.paddingLeft = `${indents[i]}px`;
      item.textContent = h.text;
      item.addEventListener('mousedown', (e) => {
        e.preventDefault();
        jumpToLine(h.line);
      });
      box.append(item);
    });
    return box;
  }
  ignoreEvent() {
    return true;
  }
}

export class FrontmatterCardWidget extends WidgetType {
  constructor(source) {
    super();
    this.source = source;
  }
  eq(other) {
    return other.source === this.source;
  }
  toDOM(view) {
    const card = document.createElement('div');
    card.className = 'cm-md-frontmatter';
    const table = document.createElement('table');
    for (const { key, value } of frontmatterCardRows(this.source)) {
      const row = table.insertRow();
      const k = row.insertCell();
      k.className = 'fm-key';
      k.textContent = key;
      const v = row.insertCell();
      v.className = 'fm-val';
      v.textContent = value;
    }
    card.append(table);
    card.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const pos = positionOf(view, card);
      if (pos === null) return;
      view.dispatch({ selection: { anchor: pos } });
      view.focus();
    });
    return card;
  }
  ignoreEvent() {
    return true;
  }
}

export function buildTocAndCardDecorations(state) {
  const ranges = tocAndCardItems(state, syntaxTree(state)).map((item) => {
    const widget = item.toc ? new TocWidget(item.toc) : new FrontmatterCardWidget(item.card);
    return Decoration.replace({ widget, block: true }).range(item.from, item.to);
  });
  return Decoration.set(ranges, true);
}

/** The card's and the tables of contents' decorations, drawn again as the text, the selection or the syntax tree changes. */
export const tocField = StateField.define({
  create: (state) => buildTocAndCardDecorations(state),
  update(decorations, tr) {
    if (tr.docChanged || tr.selection || syntaxTree(tr.state) !== syntaxTree(tr.startState)) {
      return buildTocAndCardDecorations(tr.state);
    }
    return decorations;
  },
  provide: (field) => EditorView.decorations.from(field),
});
