// A state field of block widgets drawn from the syntax tree: every widget of
// the document (`all`, built when a state is created and again when a
// transaction changes the text, grows the tree, text the parser had not
// reached yet, or carries one of `rebuildOn`), and those `shown`, the ones no
// selection touches. A letter typed in running text (which leaves every
// block as it was; a line inside a block, also one showing its source, is
// no running text) maps both; a moved selection only picks again which
// blocks show their source (see untouchedRanges). The editor gets `shown`
// joined with the other block fields' sets (block_widgets.js).
import { StateField } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { isInLineEdit } from '../editor/editor_model.js';
import { untouchedRanges } from './preview_model.js';
import { movedSet } from '../editor/block_set_model.js';

export function treeDecorationField(buildAll, rebuildOn = []) {
  const built = (state) => {
    const all = buildAll(state);
    return { all, shown: untouchedRanges(all, state.selection) };
  };
  return StateField.define({
    create: built,
    update(value, tr) {
      const rebuild = tr.effects.some((e) => rebuildOn.some((type) => e.is(type)));
      if (!rebuild && isInLineEdit(tr, value.all)) return { all: value.all.map(tr.changes), shown: movedSet(value.shown, tr.changes) };
      if (rebuild || tr.docChanged || syntaxTree(tr.state) !== syntaxTree(tr.startState)) return built(tr.state);
      if (!tr.selection) return value;
      const shown = untouchedRanges(value.all, tr.state.selection, value.shown, tr.startState.selection);
      return shown === value.shown ? value : { all: value.all, shown };
    },
  });
}
