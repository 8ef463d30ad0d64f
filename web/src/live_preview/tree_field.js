// A state field of block decorations drawn from the syntax tree: built when
// a state is created and again when a transaction changes the text, sets the
// selection, grows the tree (text the parser had not reached yet) or carries
// one of `rebuildOn`; otherwise, and for a letter typed in running text
// (which leaves every block as it was), mapped through the changes.
import { StateField } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { isInLineEdit } from '../editor/editor_model.js';

export function treeDecorationField(build, rebuildOn = []) {
  return StateField.define({
    create: (state) => build(state),
    update(value, tr) {
      if (isInLineEdit(tr, value) && !tr.effects.some((e) => rebuildOn.some((type) => e.is(type)))) return value.map(tr.changes);
      if (
        tr.docChanged ||
        tr.selection ||
        syntaxTree(tr.state) !== syntaxTree(tr.startState) ||
        tr.effects.some((e) => rebuildOn.some((type) => e.is(type)))
      ) {
        return build(tr.state);
      }
      return value.map(tr.changes);
    },
    provide: (field) => EditorView.decorations.from(field),
  });
}
