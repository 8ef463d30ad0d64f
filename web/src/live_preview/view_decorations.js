// The one way the live preview's view plugins keep their decorations: built
// from the visible part of the view, and built again when the text or the
// visible part changed, or when the parser has grown the syntax tree (text
// scrolled into view before the parser reached it would stay raw until the
// next click otherwise). A moved selection changes only what it touched
// before or touches now, so only the top-level blocks holding those places
// are drawn again (see redrawTouched).
//
// Two things hold the drawing as it is for a while. A composition of the
// input method: its text sits in the page where the cursor is, and a line
// drawn anew around it (an image drawn again as the cursor moves off it)
// makes the input method start over elsewhere, so that the text lands at
// the start of the line; edits meanwhile only move what is drawn. A press of
// the mouse button in the text: the marks a press reveals would move the
// text under the pointer, and a drag selects by what is under it then; the
// selection is drawn when the button is released.
import { syntaxTree } from '@codemirror/language';
import { ViewPlugin } from '@codemirror/view';

/** True when decorations drawn from the visible part of the tree are out of date for more than the selection. */
function needsRedraw(update) {
  return update.docChanged || update.viewportChanged || syntaxTree(update.state) !== syntaxTree(update.startState);
}

// The top-level block of `tree` at `pos` on `side` (-1 ending there, 1 starting there), or null.
function topBlockAt(tree, pos, side) {
  let node = tree.resolve(pos, side);
  while (node.parent?.parent) node = node.parent;
  return node.parent ? node : null;
}

/**
 * The parts of `state` whose drawing depends on where the ranges of the
 * `selections` are: for each range, the whole lines from the start of the
 * top-level block it begins in to the end of the block it ends in (a block
 * ending or starting right there included), in order, merged.
 */
export function touchedBlocks(state, selections) {
  const tree = syntaxTree(state);
  const { doc } = state;
  const parts = [];
  for (const selection of selections) {
    for (const r of selection.ranges) {
      let from = r.from;
      let to = r.to;
      for (const side of [-1, 1]) {
        const first = topBlockAt(tree, r.from, side);
        if (first) from = Math.min(from, first.from);
        const last = topBlockAt(tree, r.to, side);
        if (last) to = Math.max(to, last.to);
      }
      parts.push({ from: doc.lineAt(from).from, to: doc.lineAt(Math.min(to, doc.length)).to });
    }
  }
  parts.sort((a, b) => a.from - b.from);
  const merged = [];
  for (const p of parts) {
    const last = merged.at(-1);
    if (last && p.from <= last.to + 1) last.to = Math.max(last.to, p.to);
    else merged.push({ ...p });
  }
  return merged;
}

/**
 * `decorations`, built by `build(startState, visible)`, brought to `state`,
 * which differs from it in the selection only: the parts the selection
 * before or after touches (within `visible`) are built again and put in
 * place of what was there; the rest is kept as it was, so the editor
 * compares and redraws only those parts.
 */
export function redrawTouched(decorations, build, startState, state, visible) {
  const ranges = [];
  for (const part of touchedBlocks(state, [startState.selection, state.selection])) {
    for (const v of visible) {
      // Whole lines: a part may start or end where the visible part does.
      const from = Math.max(part.from, v.from);
      const to = Math.min(part.to, v.to);
      if (from > to) continue;
      const range = { from: state.doc.lineAt(from).from, to: state.doc.lineAt(to).to };
      const last = ranges.at(-1);
      if (last && range.from <= last.to + 1) last.to = Math.max(last.to, range.to);
      else ranges.push(range);
    }
  }
  if (!ranges.length) return decorations;
  const add = [];
  for (let c = build(state, ranges).iter(); c.value; c.next()) add.push(c.value.range(c.from, c.to));
  return decorations.update({
    add,
    filter: (from, to) => ranges.every((r) => to < r.from || from > r.to),
    filterFrom: ranges[0].from,
    filterTo: ranges.at(-1).to,
  });
}

// The views whose primary mouse button is held down in the text.
const pressed = new WeakSet();

// A release of the button, or a drag of the text (whose drop the page sees
// no release of), a key or the window losing the focus ends a press.
const RELEASES = ['mouseup', 'dragend', 'drop', 'keydown', 'blur'];

// Notes presses and their ends; once a press or a composition has ended (and
// the editor has taken its last change) an empty transaction has the
// plugins draw what they held.
const holdWatch = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.view = view;
      this.press = (e) => {
        if (e.button === 0) pressed.add(view);
      };
      this.release = (e) => {
        // (a field's blur passes the window too)
        if (e.type === 'blur' && e.target !== window) return;
        if (pressed.delete(view)) this.settle();
      };
      this.compositionEnd = () => this.settle();
      view.contentDOM.addEventListener('mousedown', this.press, true);
      view.contentDOM.addEventListener('compositionend', this.compositionEnd);
      for (const type of RELEASES) window.addEventListener(type, this.release, true);
    }
    settle() {
      setTimeout(() => {
        if (!this.view.compositionStarted && !pressed.has(this.view)) this.view.dispatch({});
      });
    }
    destroy() {
      const { view } = this;
      pressed.delete(view);
      view.contentDOM.removeEventListener('mousedown', this.press, true);
      view.contentDOM.removeEventListener('compositionend', this.compositionEnd);
      for (const type of RELEASES) window.removeEventListener(type, this.release, true);
    }
  },
);

/**
 * A view plugin whose decorations are `build(state, visibleRanges)`, kept up
 * to date as above, and held while a composition runs or the mouse button
 * is down.
 */
export function visibleDecorationsPlugin(build) {
  const plugin = ViewPlugin.fromClass(
    class {
      constructor(view) {
        this.decorations = build(view.state, view.visibleRanges);
        // Whether a composition left the drawing behind the text.
        this.stale = false;
        // The state whose selection is drawn, while a press holds it.
        this.drawnFor = null;
      }
      update(update) {
        const { view } = update;
        if (view.compositionStarted) {
          if (update.docChanged) this.decorations = this.decorations.map(update.changes);
          this.stale ||= update.docChanged || update.selectionSet || needsRedraw(update);
          return;
        }
        if (this.stale || needsRedraw(update)) {
          this.decorations = build(update.state, view.visibleRanges);
          this.stale = false;
          this.drawnFor = null;
        } else if (pressed.has(view)) {
          if (update.selectionSet) this.drawnFor ??= update.startState;
        } else if (update.selectionSet || this.drawnFor) {
          const from = this.drawnFor ?? update.startState;
          this.drawnFor = null;
          this.decorations = redrawTouched(this.decorations, build, from, update.state, view.visibleRanges);
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
  return [plugin, holdWatch];
}

/**
 * The document position of a widget's element at the time of the call, or
 * null when it is no longer drawn. Widgets that the editor keeps across
 * changes ask this when an event happens, never at drawing time.
 */
export function positionOf(view, dom) {
  try {
    return view.posAtDOM(dom);
  } catch {
    return null;
  }
}

/**
 * A press on `el` puts the cursor at the widget's start, or at the start of
 * its line with `atLineStart`, found at press time, so that its source shows.
 */
export function revealSourceOnClick(view, el, atLineStart = false) {
  el.addEventListener('mousedown', (e) => {
    e.preventDefault();
    const pos = positionOf(view, el);
    if (pos === null) return;
    view.dispatch({ selection: { anchor: atLineStart ? view.state.doc.lineAt(pos).from : pos } });
    view.focus();
  });
}

/**
 * `content` inside a plain element of class `className`, whose padding holds
 * the space around a block widget. The editor measures each block's border
 * box, so a margin there would be left out of its heights and put a click
 * below the widget on the wrong line.
 */
export function spacedBlock(className, content) {
  const wrap = document.createElement('div');
  wrap.className = className;
  wrap.append(content);
  return wrap;
}
