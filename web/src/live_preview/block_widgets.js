// The block fields' widgets handed to the editor as one set (see
// editor/block_set_model.js): `parts` reads each field's set of a state, in the
// order of precedence the fields had.
import { StateField } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { joinedSet, nextJoinedSet } from '../editor/block_set_model.js';

export function blockWidgetSet(parts) {
  const read = (state) => parts.map((part) => part(state));
  return StateField.define({
    create(state) {
      const sets = read(state);
      return { sets, joined: joinedSet(sets) };
    },
    update(value, tr) {
      const sets = read(tr.state);
      if (sets.every((set, i) => set === value.sets[i]) && !tr.docChanged) return value;
      return { sets, joined: nextJoinedSet(value.joined, value.sets, sets, tr.changes) };
    },
    provide: (field) => EditorView.decorations.from(field, (value) => value.joined),
  });
}
