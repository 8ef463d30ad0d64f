// Tab, Shift+Tab and Enter in the editor. Tab never leaves the editor: on a
// list item it nests the item (Shift+Tab the other way, see
// list_keys_model.js), elsewhere it indents. Enter continues list and quote
// markup as the Markdown support does, keeping the indentation characters of
// the line it continues.
import { Prec } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { indentLess, insertTab } from '@codemirror/commands';
import { insertNewlineContinueMarkup } from '@codemirror/lang-markdown';
import { keymap } from '@codemirror/view';
import { keepIndentCharacters, listIndentChanges } from './list_keys_model.js';

const moveListItems = (dir, otherwise) => (view) => {
  const { state } = view;
  const changes = listIndentChanges(state, syntaxTree(state), dir);
  if (!changes) return otherwise(view);
  if (changes.length) view.dispatch(state.update({ changes, scrollIntoView: true, userEvent: dir > 0 ? 'input.indent' : 'delete.dedent' }));
  return true;
};

function continueMarkup(view) {
  let tr = null;
  if (!insertNewlineContinueMarkup({ state: view.state, dispatch: (t) => (tr = t) })) return false;
  const kept = keepIndentCharacters(view.state, tr);
  view.dispatch(kept ? view.state.update({ ...kept, scrollIntoView: true, userEvent: 'input' }) : tr);
  return true;
}

/** The keys, above the Markdown support's own Enter. */
export const listKeys = Prec.high(
  keymap.of([
    { key: 'Tab', run: moveListItems(1, insertTab), shift: moveListItems(-1, (view) => (indentLess(view), true)) },
    { key: 'Enter', run: continueMarkup },
  ]),
);
