// The frontmatter block at the top shown as a key/value card, and every
// "[toc]" paragraph shown as a clickable table of contents. Both are block
// widgets, so they come from a state field.
import { StateField } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { Decoration, EditorView, WidgetType } from '@codemirror/view';
import { jumpToLine } from '../editor/document_text.js';
import { isInLineEdit } from '../editor/editor_model.js';
import { headingsAfterLineEdit, sameHeadings, trackHeadings } from '../editor/headings_model.js';
import { frontmatterCardRows, tocAndCardItems, tocIndents } from './toc_model.js';
import { untouchedRanges } from './preview_model.js';
import { changedWithin, movedSet } from '../editor/block_set_model.js';
import { grownLineFrom } from '../editor/top_blocks_model.js';
import { revealSourceOnClick, spacedBlock } from './view_decorations.js';

// The entries a drawn table of contents shows, by its element.
const shownHeadings = new WeakMap();

function fillToc(box, headings) {
  const before = shownHeadings.get(box) ?? [];
  shownHeadings.set(box, headings);
  if (!headings.length) {
    box.className = 'cm-md-toc empty';
    box.textContent = '目录（暂无标题）';
    return;
  }
  if (!before.length) {
    box.className = 'cm-md-toc';
    const title = document.createElement('div');
    title.className = 'cm-md-toc-title';
    title.textContent = '目录';
    box.replaceChildren(title);
  }
  // Entries that stay the same keep their elements: a list that grows as
  // the parser goes on only gets its new entries.
  const indents = tocIndents(headings);
  const items = box.children;
  for (let i = 0; i < headings.length; i++) {
    let item = items[i + 1];
    if (!item) {
      item = document.createElement('div');
      item.className = 'cm-md-toc-item';
      box.append(item);
    }
    const padding = `${indents[i]}px`;
    if (item.style.paddingLeft !== padding) item.style.paddingLeft = padding;
    if (item.textContent !== headings[i].text) item.textContent = headings[i].text;
  }
  while (items.length > headings.length + 1) box.lastChild.remove();
}

/**
 * The entries of the tables of contents drawn inside `root`, to be taken
 * out of the page `perStep` at a time while nobody sees them (the engine
 * restyles every box that leaves the page, and a long note's contents hold
 * thousands). Each box keeps its height from here on, so that nothing else
 * in the editor moves; `step()` hides the next entries and says whether any
 * are left; `restore()` puts every entry and the boxes' style back. Null
 * when there are at most `perStep` entries.
 */
export function tocEntriesOut(root, perStep) {
  const boxes = [...root.querySelectorAll('.cm-md-toc')];
  const entries = boxes.flatMap((box) => [...box.querySelectorAll(':scope > .cm-md-toc-item')]);
  if (entries.length <= perStep) return null;
  const heights = boxes.map((box) => box.getBoundingClientRect().height);
  const styles = boxes.map((box, i) => {
    const style = box.getAttribute('style');
    box.style.boxSizing = 'border-box';
    box.style.height = `${heights[i]}px`;
    return style;
  });
  // From the last: the entries left in the box stay where they are.
  let left = entries.length;
  return {
    step() {
      for (const entry of entries.slice(Math.max(0, left - perStep), left)) entry.hidden = true;
      left = Math.max(0, left - perStep);
      return left > 0;
    },
    restore() {
      for (const entry of entries.slice(left)) entry.hidden = false;
      boxes.forEach((box, i) => (styles[i] === null ? box.removeAttribute('style') : box.setAttribute('style', styles[i])));
    },
  };
}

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
    fillToc(box, this.headings);
    const wrap = spacedBlock('cm-md-toc-wrap', box);
    box.addEventListener('mousedown', (e) => {
      const item = e.target instanceof Element ? e.target.closest('.cm-md-toc-item') : null;
      if (!item) return;
      e.preventDefault();
      const index = [...box.children].indexOf(item) - 1;
      const entry = shownHeadings.get(box)?.[index];
      if (entry) jumpToLine(entry.line);
    });
    return wrap;
  }
  updateDOM(dom) {
    fillToc(dom.firstChild, this.headings);
    return true;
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
    revealSourceOnClick(view, card);
    return spacedBlock('cm-md-frontmatter-wrap', card);
  }
  ignoreEvent() {
    return true;
  }
}

/**
 * Every card and table of contents of `state` (`all`), those no selection
 * touches (`decorations`), and the heading list they were built from (or
 * null without a "[toc]"). `previous` is the list of the state before and
 * `changes` the changes since, so the list keeps its tail while the parser
 * catches up after an edit.
 */
export function buildTocAndCardDecorations(state, previous = null, changes = null) {
  const tree = syntaxTree(state);
  let headings = null;
  const items = tocAndCardItems(state, tree, () => (headings = trackHeadings(state, tree, previous, changes)).list);
  const ranges = items.map((item) => {
    const widget = item.toc ? new TocWidget(item.toc) : new FrontmatterCardWidget(item.card);
    return Decoration.replace({ widget, block: true }).range(item.from, item.to);
  });
  const all = Decoration.set(ranges, true);
  return { all, decorations: untouchedRanges(all, state.selection), headings };
}

// The start of the one line an in-line edit `tr` changed: the line every
// selection range lies on after it (see isInLineEdit).
const editedLineFrom = (tr) => tr.state.doc.lineAt(tr.state.selection.main.head).from;

// `moved` (every card and table of contents, moved through `tr`) with its
// tables of contents drawn from the heading list `headings` anew, and those
// no selection touches.
function retitled(moved, headings, tr, previous) {
  const ranges = [];
  let from = Infinity;
  let to = -1;
  for (const cursor = moved.iter(); cursor.value; cursor.next()) {
    const toc = cursor.value.spec.widget instanceof TocWidget;
    if (toc) [from, to] = [Math.min(from, cursor.from), Math.max(to, cursor.to)];
    const deco = toc ? Decoration.replace({ widget: new TocWidget(headings.list), block: true }) : cursor.value;
    ranges.push(deco.range(cursor.from, cursor.to));
  }
  const all = Decoration.set(ranges, true);
  return { all, decorations: changedWithin(untouchedRanges(all, tr.state.selection), previous, from, to), headings };
}

// The start of the first table of contents of `set`, or Infinity.
function firstToc(set) {
  for (const c = set.iter(); c.value; c.next()) if (c.value.spec.widget instanceof TocWidget) return c.from;
  return Infinity;
}

/**
 * The card's and the tables of contents' decorations, built again as the
 * text or the syntax tree changes; a moved selection only picks which show
 * their source.
 */
export const tocField = StateField.define({
  create: (state) => buildTocAndCardDecorations(state),
  update(value, tr) {
    // A letter typed in running text changes no block, and in a heading
    // only that heading's entry in the tables of contents; one typed inside
    // a block whose source shows changes that block.
    if (isInLineEdit(tr, value.all)) {
      const headings = value.headings && headingsAfterLineEdit(value.headings, tr.state.doc, tr.changes, editedLineFrom(tr));
      if (headings || !value.headings) {
        const all = value.all.map(tr.changes);
        if (headings && headings.list !== value.headings.list) return retitled(all, headings, tr, value.decorations);
        return { all, decorations: movedSet(value.decorations, tr.changes), headings };
      }
    }
    const grown = syntaxTree(tr.state) !== syntaxTree(tr.startState);
    if (tr.docChanged || grown) {
      const next = buildTocAndCardDecorations(tr.state, value.headings, tr.changes);
      // A tree that only grew changes what lies in its new part, and the
      // tables of contents when their list changed; the card stays.
      let start = grownLineFrom(tr);
      if (start !== null) {
        const listed = (v) => v.headings?.list ?? [];
        if (!sameHeadings(listed(value), listed(next))) start = Math.min(start, firstToc(value.all), firstToc(next.all));
        changedWithin(next.decorations, value.decorations, start, tr.state.doc.length);
      }
      return next;
    }
    if (!tr.selection) return value;
    const decorations = untouchedRanges(value.all, tr.state.selection, value.decorations, tr.startState.selection);
    return decorations === value.decorations ? value : { ...value, decorations };
  },
});
