// The one way the view plugins that draw the visible part of the text (the
// live preview's, the highlighting) keep their decorations: built from the
// visible part of the view, and built again when the parser has
// grown the syntax tree without an edit (text scrolled into view before the
// parser reached it would stay raw until the next click otherwise). An edit
// changes the drawing of the top-level blocks it was made in, before and
// after, only, and a moved visible part that of what came into view or left
// it: the rest is moved along with the edit and those parts are drawn again
// (see partsToRedraw). A moved selection changes only what it touched before
// or touches now, so only the lines around those places are drawn again
// (see redrawTouched). Where a part drawn again comes out as it was, the
// plugin keeps its set, so that the editor compares nothing.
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

/** The top-level block of `tree` at `pos` on `side` (-1 ending there, 1 starting there), or null. */
export function topBlockAt(tree, pos, side) {
  let node = tree.resolve(pos, side);
  while (node.parent?.parent) node = node.parent;
  return node.parent ? node : null;
}

// Whole lines of `doc` over the `parts` ({ from, to }), in order, merged.
function wholeLines(doc, parts) {
  const lines = parts
    .map((p) => ({ from: doc.lineAt(Math.min(p.from, doc.length)).from, to: doc.lineAt(Math.min(p.to, doc.length)).to }))
    .sort((a, b) => a.from - b.from);
  const merged = [];
  for (const p of lines) {
    const last = merged.at(-1);
    if (last && p.from <= last.to + 1) last.to = Math.max(last.to, p.to);
    else merged.push(p);
  }
  return merged;
}

// Nodes that no drawing asks the selection about as a whole: a list, its
// items, a quote (a callout asks about its first line only) and the
// document. Of every other node around a place the whole range counts.
const ASKED_BY_LINE = new Set(['Document', 'BulletList', 'OrderedList', 'ListItem', 'Blockquote']);

// The range of the nodes of `tree` around `pos` (ending or starting there
// included) that a drawing asks the selection about, or pos..pos.
function askedAround(tree, pos) {
  let from = pos;
  let to = pos;
  for (const side of [-1, 1]) {
    for (let node = tree.resolveInner(pos, side); node; node = node.parent) {
      if (ASKED_BY_LINE.has(node.name)) continue;
      from = Math.min(from, node.from);
      to = Math.max(to, node.to);
    }
  }
  return { from, to };
}

/**
 * The parts of `state` whose drawing depends on where the ranges of the
 * `selections` are: for each range, the whole lines from its start to its
 * end, widened by every node around either end but lists, list items,
 * quotes and the document (an inline formatting, a link, a paragraph, a
 * fenced block, a heading, a table), in order, merged.
 */
export function touchedParts(state, selections) {
  const tree = syntaxTree(state);
  const parts = [];
  for (const selection of selections) {
    for (const r of selection.ranges) {
      parts.push({ from: askedAround(tree, r.from).from, to: askedAround(tree, r.to).to });
    }
  }
  return wholeLines(state.doc, parts);
}

// What several plugins ask of one update, worked out for the first that asks:
// update -> { changed, touched }. The parts are not changed by those who read
// them.
const askedOf = new WeakMap();

function asked(update, key, work) {
  let known = askedOf.get(update);
  if (!known) askedOf.set(update, (known = {}));
  return (known[key] ??= work());
}

/**
 * The parts of the text after the edit of `update` whose drawing it may
 * change: for each changed range, the top-level blocks at its ends before
 * the edit (moved along with it) and after it, and on from there for as long
 * as the blocks after the edit are not those before it, moved along: a
 * fence opener taken away makes the next fence below open a block of its
 * own, which runs on past the edited one.
 */
export function changedParts(update) {
  const before = syntaxTree(update.startState);
  const after = syntaxTree(update.state);
  const { changes } = update;
  const parts = [];
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    let from = fromB;
    let to = toB;
    for (const side of [-1, 1]) {
      for (const [tree, a, b, map] of [
        [before, fromA, toA, true],
        [after, fromB, toB, false],
      ]) {
        const first = topBlockAt(tree, a, side);
        if (first) from = Math.min(from, map ? changes.mapPos(first.from, -1) : first.from);
        const last = topBlockAt(tree, b, side);
        if (last) to = Math.max(to, map ? changes.mapPos(last.to, 1) : last.to);
      }
    }
    parts.push({ from, to: agreedFrom(before, after, changes, to) });
  });
  return wholeLines(update.state.doc, parts);
}

// The first place at or after `to` (in the text after `changes`) from which
// the top-level blocks of `after` are those of `before` moved along, or
// where either tree ends.
function agreedFrom(before, after, changes, to) {
  const back = changes.invertedDesc;
  for (;;) {
    if (to >= after.length) return to;
    const toA = back.mapPos(to, 1);
    if (toA >= before.length) return to;
    const next = after.topNode.childAfter(to);
    const old = before.topNode.childAfter(toA);
    if (!next && !old) return to;
    const oldFrom = old && changes.mapPos(old.from, -1);
    const oldTo = old && changes.mapPos(old.to, 1);
    if (next && old && next.name === old.name && next.from === oldFrom && next.to === oldTo) return to;
    const end = Math.max(next?.to ?? to, oldTo ?? to);
    if (end <= to) return to;
    to = end;
  }
}

// Ranges in the order the comparison below takes them. Ranges alike in all
// three but their values may come in either order; two such lists then
// differ only in that, and the part is taken as changed, as it may be.
const byPlace = (a, b) => a.from - b.from || a.value.startSide - b.value.startSide || a.to - b.to;

// The decorations of `set` that reach any of the `parts` (in order), as ranges
// in that order, each once. A set is read layer by layer (`between`), which
// is several times cheaper than a cursor that merges its layers as it goes.
function rangesIn(set, parts) {
  const found = [];
  parts.forEach(({ from, to }, i) => {
    const last = parts[i - 1];
    set.between(from, to, (f, t, value) => {
      if (!last || f > last.to || t < last.from) found.push(value.range(f, t));
    });
  });
  return found.sort(byPlace);
}

const sameRanges = (a, b) =>
  a.length === b.length && a.every((r, i) => r.from === b[i].from && r.to === b[i].to && r.value.eq(b[i].value));

/**
 * `decorations` (of `state`, drawn by `build(state, visible)` but for the
 * `parts`) with the parts (whole lines, in order) drawn again within
 * `visible`: what was there goes, also outside `visible`, and the new
 * drawing comes in its place; the rest stays shared with `decorations`. Where
 * the parts come out as they were, `decorations` itself.
 */
export function redrawParts(decorations, build, state, visible, parts) {
  const ranges = [];
  for (const part of parts) {
    for (const v of visible) {
      // Cut where the visible part is, as a whole build is.
      const from = Math.max(part.from, v.from);
      const to = Math.min(part.to, v.to);
      if (from > to) continue;
      const range = { from, to };
      const last = ranges.at(-1);
      if (last && range.from <= last.to) last.to = Math.max(last.to, range.to);
      else ranges.push(range);
    }
  }
  if (!parts.length) return decorations;
  const add = ranges.length ? rangesIn(build(state, ranges), [{ from: 0, to: state.doc.length }]) : [];
  const outside = (from, to) => parts.every((r) => to < r.from || from > r.to);
  const filterFrom = parts[0].from;
  const filterTo = parts.at(-1).to;
  if (sameRanges(rangesIn(decorations, parts), add)) return decorations;
  return decorations.update({ add, filter: outside, filterFrom, filterTo, sort: true });
}

/**
 * `decorations`, built by `build(startState, visible)`, brought to `state`,
 * which differs from it in the selection only: the parts the selection
 * before or after touches (within `visible`) are built again and put in
 * place of what was there (see redrawParts).
 */
export function redrawTouched(decorations, build, startState, state, visible) {
  return redrawParts(decorations, build, state, visible, touchedBetween(startState, state));
}

// The parts the selections of `from` and `state` touch (see touchedParts),
// once for each pair: state -> { from, parts } for the last pair asked.
const touchedOf = new WeakMap();

function touchedBetween(from, state) {
  let known = touchedOf.get(state);
  if (known?.from !== from) touchedOf.set(state, (known = { from, parts: touchedParts(state, [from.selection, state.selection]) }));
  return known.parts;
}

// The parts of `ranges` (in order) and `others` that only one of them covers.
function rangesDiff(ranges, others) {
  const points = [...new Set([...ranges, ...others].flatMap((r) => [r.from, r.to]))].sort((a, b) => a - b);
  const covers = (list, from, to) => list.some((r) => r.from <= from && r.to >= to);
  const diff = [];
  for (let i = 1; i < points.length; i++) {
    const from = points[i - 1];
    const to = points[i];
    if (covers(ranges, from, to) !== covers(others, from, to)) diff.push({ from, to });
  }
  return diff;
}

/**
 * The parts to draw again after `update` (an edit, a moved visible part and
 * a moved selection, or some of them), the drawing before it made for
 * `visibleBefore` and the one after for `visible`; null when everything is
 * to be drawn again: the parser grew the tree without an edit, the tree
 * does not cover the visible part before or after, or `drawsAll(update,
 * parts)` asks for it for an edit's changed parts (see changedParts). The
 * parts are those the edit changed, the top-level blocks at the edges of
 * what became or stopped being visible (a block cut there was drawn as far
 * as it was visible), and those the selection before and after touches
 * (see touchedParts).
 */
export function partsToRedraw(update, visibleBefore, visible, drawsAll = () => false) {
  const { state, startState, changes } = update;
  const tree = syntaxTree(state);
  if (!update.docChanged && tree !== syntaxTree(startState)) return null;
  const reaches = (s, pos) => syntaxTree(s).length >= Math.min(pos, s.doc.length);
  const endBefore = visibleBefore.length ? visibleBefore.at(-1).to : 0;
  if (!reaches(state, visible.length ? visible.at(-1).to : 0) || !reaches(startState, endBefore)) return null;
  const parts = [];
  if (update.docChanged) {
    const changed = asked(update, 'changed', () => changedParts(update));
    if (drawsAll(update, changed)) return null;
    parts.push(...changed);
  }
  const mapped = visibleBefore.map((r) => ({ from: changes.mapPos(r.from, -1), to: changes.mapPos(r.to, 1) }));
  for (const { from, to } of rangesDiff(mapped, visible)) {
    let start = from;
    let end = to;
    for (const side of [-1, 1]) {
      start = Math.min(start, topBlockAt(tree, from, side)?.from ?? start);
      end = Math.max(end, topBlockAt(tree, to, side)?.to ?? end);
    }
    parts.push({ from: start, to: end });
  }
  parts.push(...asked(update, 'touched', () => touchedParts(state, [startState.selection.map(changes), state.selection])));
  return wholeLines(state.doc, parts);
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
 * is down. `drawsAll(update, parts)` answers whether an edit whose changed
 * parts (see changedParts) are `parts` changes the drawing of the whole
 * visible part. With `bySelection` false the drawing does not depend on
 * the selection, and a moved one draws nothing again.
 */
export function visibleDecorationsPlugin(build, drawsAll = () => false, { bySelection = true } = {}) {
  const plugin = ViewPlugin.fromClass(
    class {
      constructor(view) {
        this.decorations = build(view.state, view.visibleRanges);
        // The visible part the drawing was made for.
        this.visible = view.visibleRanges;
        // Whether a composition left the drawing behind the text.
        this.stale = false;
        // The state whose selection is drawn, while a press holds it.
        this.drawnFor = null;
      }
      update(update) {
        const { view } = update;
        if (view.compositionStarted) {
          if (update.docChanged) this.decorations = this.decorations.map(update.changes);
          this.visible = view.visibleRanges;
          this.stale ||= update.docChanged || update.selectionSet || needsRedraw(update);
          return;
        }
        const { visibleRanges } = view;
        const inPlace = (update.docChanged || update.viewportChanged) && !this.stale && !this.drawnFor && !pressed.has(view);
        const parts = inPlace ? partsToRedraw(update, this.visible, visibleRanges, drawsAll) : null;
        if (parts) {
          const kept = update.docChanged ? this.decorations.map(update.changes) : this.decorations;
          this.decorations = redrawParts(kept, build, update.state, visibleRanges, parts);
          this.visible = visibleRanges;
        } else if (this.stale || needsRedraw(update)) {
          this.decorations = build(update.state, visibleRanges);
          this.visible = visibleRanges;
          this.stale = false;
          this.drawnFor = null;
        } else if (!bySelection) {
          // The selection draws nothing here.
        } else if (pressed.has(view)) {
          if (update.selectionSet) this.drawnFor ??= update.startState;
        } else if (update.selectionSet || this.drawnFor) {
          const from = this.drawnFor ?? update.startState;
          this.drawnFor = null;
          this.decorations = redrawTouched(this.decorations, build, from, update.state, visibleRanges);
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
  return [plugin, holdWatch];
}
