// Formulas typeset in place (by core/math_renderer.js) while no selection
// touches them: inline ones from a view plugin over the visible lines,
// display ones from a state field (block widgets may only come from a state
// field).
import { RangeSet, RangeValue, StateField } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { Decoration, EditorView, ViewPlugin, WidgetType } from '@codemirror/view';
import { afterFrame } from '../core/dom.js';
import { loadMathFonts, loadMathTypesetter, mathTypesetterReady, typesetAhead, typesetInto, typesetKept } from '../core/math_renderer.js';
import { FrameBatches, FrameBudget } from '../core/typeset_budget_model.js';
import { isInLineEdit } from '../editor/editor_model.js';
import { findFenceLines, findInlineMath, isInsideCode, pairMathBlocks, updateFenceLines } from './math_model.js';
import { touches, untouchedRanges } from './preview_model.js';
import { movedSet } from '../editor/block_set_model.js';
import { revealSourceOnClick } from './view_decorations.js';
import { visibleDecorationsPlugin } from '../editor/visible_parts.js';

// The formulas newly drawn in a frame are typeset while its budget lasts;
// the others show their TeX until a later frame typesets them (a page of
// formulas scrolled into view at once would hold its frame for as long as
// all of them take). A formula typeset lately is copied at once.
const TYPESET_BUDGET_MS = 12;
const typesetting = new FrameBudget({ budgetMs: TYPESET_BUDGET_MS, now: () => performance.now(), schedule: (fn) => requestAnimationFrame(fn) });
// The waiting typesetting of a widget's element, dropped with the element.
const waiting = new WeakMap();

// KaTeX's MathML copy of a formula (what screen readers read, clipped to
// nothing on screen) is about half of what laying out a formula costs. The
// copies of the formulas drawn in a frame are put back in later frames, a few
// a frame, so that a page of formulas paged into view is laid out without
// them first. (Its box is of no size and absolutely placed: the line is laid
// out alike with it or without.)
const MATHML_PER_FRAME = 16;
const mathml = new FrameBatches({ size: MATHML_PER_FRAME, schedule: afterFrame });

function mathMLLater(el) {
  const copy = el.querySelector('.katex > .katex-mathml');
  if (!copy) return;
  const katex = copy.parentNode;
  copy.remove();
  mathml.add(() => katex.prepend(copy));
}

function typesetSoon(view, el, tex, block) {
  if (typesetKept(el, tex, block)) {
    mathMLLater(el);
    return;
  }
  el.textContent = tex;
  let ticket = null;
  ticket = typesetting.run(() => {
    typesetInto(el, tex, block);
    mathMLLater(el);
    if (!ticket) return;
    waiting.delete(el);
    view.requestMeasure();
  });
  if (ticket) waiting.set(el, ticket);
}

export class MathWidget extends WidgetType {
  /** `block`: display math; `ownLines`: a block widget over whole lines (a click puts the cursor at its start). */
  constructor(tex, block, ownLines = block) {
    super();
    this.tex = tex;
    this.block = block;
    this.ownLines = ownLines;
  }

  eq(other) {
    return other.tex === this.tex && other.block === this.block && other.ownLines === this.ownLines;
  }

  toDOM(view) {
    loadMathFonts();
    const el = document.createElement(this.block ? 'div' : 'span');
    el.className = this.block ? 'cm-math-block' : 'cm-math-inline';
    if (mathTypesetterReady()) {
      typesetSoon(view, el, this.tex, this.block);
    } else {
      el.textContent = this.tex;
      loadMathTypesetter().then(
        () => {
          typesetInto(el, this.tex, this.block);
          mathMLLater(el);
          view.requestMeasure();
        },
        () => {},
      );
    }
    revealSourceOnClick(view, el, this.ownLines);
    return el;
  }

  destroy(dom) {
    typesetting.cancel(waiting.get(dom));
    waiting.delete(dom);
  }

  ignoreEvent() {
    return true;
  }
}

/** The inline formulas of the visible lines that no selection touches and that are not code. */
export function inlineMathRanges(state, tree, ranges) {
  const found = [];
  for (const { from, to } of ranges) {
    for (const m of findInlineMath(state.sliceDoc(from, to))) {
      const start = from + m.from;
      const end = from + m.to;
      if (touches(state.selection, start, end) || isInsideCode(tree, start)) continue;
      found.push({ from: start, to: end, tex: m.tex });
    }
  }
  return found;
}

/** The inline formulas' decorations of `visible` (the visible part of a view) of `state`. */
export function buildInlineMath(state, visible) {
  const ranges = inlineMathRanges(state, syntaxTree(state), visible).map((m) =>
    Decoration.replace({ widget: new MathWidget(m.tex, false) }).range(m.from, m.to),
  );
  return Decoration.set(ranges, true);
}

// The formulas of the text just past the drawn part, as much text again
// below it and above it, are typeset ahead (kept, not drawn) after the
// frames, a few ms after each frame and while no drawn formula waits for its
// turn: paging on then draws copies of them (see typesetKept) instead of
// typesetting them in the key's frame. (Slices back to back would run on
// into the frame a key asks for meanwhile.)
const AHEAD_MS = 6;

/**
 * The formulas ({ tex, block, at }) of the text below `viewport` and then above
 * it, as much text again on each side (to whole lines), outside code, the
 * nearest first.
 */
export function formulasAround(state, viewport) {
  const { doc } = state;
  const span = viewport.to - viewport.from;
  const below = { from: viewport.to, to: doc.lineAt(Math.min(doc.length, viewport.to + span)).to };
  const above = { from: doc.lineAt(Math.max(0, viewport.from - span)).from, to: viewport.from };
  const tree = syntaxTree(state);
  const blocks = state.field(mathBlockField, false)?.all;
  const found = [];
  for (const { from, to } of [below, above]) {
    if (from >= to) continue;
    const side = [];
    for (const m of findInlineMath(state.sliceDoc(from, to)))
      if (!isInsideCode(tree, from + m.from)) side.push({ at: from + m.from, tex: m.tex, block: false });
    blocks?.between(from, to, (start, end, deco) => {
      if (start >= from) side.push({ at: start, tex: deco.spec.widget.tex, block: true });
    });
    side.sort((a, b) => (to === viewport.from ? b.at - a.at : a.at - b.at));
    found.push(...side);
  }
  return found;
}

const typesetAheadPlugin = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.view = view;
      this.queue = [];
      this.asked = false;
      this.plan();
    }

    update(update) {
      // (A letter typed moves the viewport too: what is ahead stays as it was.)
      if (update.viewportChanged && !update.docChanged) this.plan();
    }

    plan() {
      this.queue = mathTypesetterReady() ? formulasAround(this.view.state, this.view.viewport) : [];
      if (this.queue.length) loadMathFonts();
      if (this.queue.length && !this.asked) {
        this.asked = true;
        afterFrame(() => this.run());
      }
    }

    run() {
      if (!this.queue.length) {
        this.asked = false;
        return;
      }
      if (typesetting.waiting) {
        afterFrame(() => this.run());
        return;
      }
      const t0 = performance.now();
      while (this.queue.length && performance.now() - t0 < AHEAD_MS) {
        const { tex, block } = this.queue.shift();
        typesetAhead(tex, block);
      }
      afterFrame(() => this.run());
    }

    destroy() {
      this.queue = [];
    }
  },
);

export const inlineMathPlugin = [visibleDecorationsPlugin(buildInlineMath), typesetAheadPlugin];

// The lines with "$$" (and those of code fences) are read once and then
// kept up to date from the changed lines only; the formulas are paired and
// given their widgets on a change of the text (`all`), and a change of the
// selection only picks those no selection touches (see untouchedRanges).
// Equal widgets keep their typeset elements. A display formula on one line
// is drawn as display math inside its line (a quote's line keeps its look).
function allBlocks(state, fences) {
  const blocks = pairMathBlocks(state.doc, fences);
  const all = Decoration.set(
    blocks.map((b) => Decoration.replace({ widget: new MathWidget(b.tex, true, !b.inline), block: !b.inline }).range(b.from, b.to)),
  );
  const openers = RangeSet.of(blocks.filter((b) => b.opener !== undefined).map((b) => OPENER.range(b.opener, b.to)));
  return { all, openers };
}

// The "$$" that ends a text line and opens a formula drawn below it is
// hidden with it: shown while a selection touches the line's end or the
// formula. The openers are kept as a range set from each "$$" to its
// formula's end, which moves along with an edit without a walk of them all,
// and those untouched (`shownOpeners`) are picked as the block widgets are
// (see untouchedRanges).
const OPENER = new (class extends RangeValue {})();
const hiddenOpener = Decoration.replace({});
function hiddenOpeners(untouched) {
  const hidden = [];
  for (let c = untouched.iter(); c.value; c.next()) hidden.push(hiddenOpener.range(c.from, c.from + 2));
  return Decoration.set(hidden);
}

// Whether a change touches a line that held or holds a "$$": the pairing may change.
function changesDelimiters(tr) {
  let found = false;
  tr.changes.iterChangedRanges((fromA, toA, fromB) => {
    found ||= tr.startState.doc.lineAt(fromA).text.includes('$$') || tr.state.doc.lineAt(fromB).text.includes('$$');
  });
  return found;
}

function blockValue(fences, { all, openers }, state) {
  const shownOpeners = untouchedRanges(openers, state.selection);
  return { fences, moved: null, all, openers, shownOpeners, decorations: untouchedRanges(all, state.selection), hidden: hiddenOpeners(shownOpeners) };
}

// The fence lines of a field's value in the text of its state: a letter typed
// in running text changes no fence line and only moves those after it, so
// the value keeps the changes since its fence lines were read (`moved`) and
// they are moved when a change needs them.
const fencesOf = (value) => (value.moved ? value.fences.map((start) => value.moved.mapPos(start, 1)) : value.fences);

export const mathBlockField = StateField.define({
  create(state) {
    const fences = findFenceLines(state.doc);
    return blockValue(fences, allBlocks(state, fences), state);
  },
  update(value, tr) {
    if (tr.docChanged) {
      // A letter typed in running text leaves every formula as it was, and
      // its line is none of an opener's (it holds no "$$" and no formula)
      // and no fence line (it starts with a letter).
      if (isInLineEdit(tr, value.all) && !changesDelimiters(tr)) {
        const { changes } = tr;
        const [all, openers, shownOpeners, hidden] = [value.all, value.openers, value.shownOpeners, value.hidden].map((set) => set.map(changes));
        const decorations = movedSet(value.decorations, changes);
        const moved = value.moved ? value.moved.compose(changes) : changes;
        return { fences: value.fences, moved, all, openers, shownOpeners, decorations, hidden };
      }
      const fences = updateFenceLines(fencesOf(value), tr.changes, tr.startState.doc, tr.state.doc);
      return blockValue(fences, allBlocks(tr.state, fences), tr.state);
    }
    if (!tr.selection) return value;
    const decorations = untouchedRanges(value.all, tr.state.selection, value.decorations, tr.startState.selection);
    const shownOpeners = untouchedRanges(value.openers, tr.state.selection, value.shownOpeners, tr.startState.selection);
    if (decorations === value.decorations && shownOpeners === value.shownOpeners) return value;
    return { ...value, decorations, shownOpeners, hidden: shownOpeners === value.shownOpeners ? value.hidden : hiddenOpeners(shownOpeners) };
  },
  // The widgets go to the editor joined with the other block fields' (block_widgets.js).
  provide: (field) => EditorView.decorations.from(field, (value) => value.hidden),
});
