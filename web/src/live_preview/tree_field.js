// A state field of block widgets drawn from the syntax tree: every widget of
// the document (`all`, built when a state is created and again when a
// transaction changes the text, changes the tree or carries one of
// `rebuildOn`), and those `shown`, the ones no selection touches. A letter
// typed in running text (which leaves every block as it was; a line inside
// a block, also one showing its source, is no running text) maps both; a
// tree that only grew as the parser went on keeps the widgets above its new
// part and adds those in it; a moved selection only picks again which blocks
// show their source (see untouchedRanges). The editor gets `shown` joined
// with the other block fields' sets (block_widgets.js).
import { StateField } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { isInLineEdit } from '../editor/editor_model.js';
import { touches, untouchedRanges } from './preview_model.js';
import { changedWithin, movedSet } from '../editor/block_set_model.js';
import { grownLineFrom } from '../editor/top_blocks_model.js';

export function treeDecorationField(buildAll, rebuildOn = []) {
  const built = (state) => {
    const all = buildAll(state);
    return { all, shown: untouchedRanges(all, state.selection) };
  };
  // A tree that only grew (see grownLineFrom): the widgets above the part that
  // grew stay, and those `buildAll(state, from)` gives from there are added.
  const grownTail = (value, tr) => {
    const start = grownLineFrom(tr);
    if (start === null) return null;
    const { doc, selection } = tr.state;
    const tail = [];
    for (const c = buildAll(tr.state, start).iter(); c.value; c.next()) tail.push(c.value.range(c.from, c.to));
    const below = { filter: (f) => f < start, filterFrom: start, filterTo: doc.length };
    const all = value.all.update({ ...below, add: tail });
    const shown = value.shown.update({ ...below, add: tail.filter((r) => !touches(selection, r.from, r.to)) });
    return { all, shown: changedWithin(shown, value.shown, start, doc.length) };
  };
  return StateField.define({
    create: built,
    update(value, tr) {
      const rebuild = tr.effects.some((e) => rebuildOn.some((type) => e.is(type)));
      if (!rebuild && isInLineEdit(tr, value.all)) return { all: value.all.map(tr.changes), shown: movedSet(value.shown, tr.changes) };
      const grown = rebuild ? null : grownTail(value, tr);
      if (grown) return grown;
      if (rebuild || tr.docChanged || syntaxTree(tr.state) !== syntaxTree(tr.startState)) return built(tr.state);
      if (!tr.selection) return value;
      const shown = untouchedRanges(value.all, tr.state.selection, value.shown, tr.startState.selection);
      return shown === value.shown ? value : { all: value.all, shown };
    },
  });
}
