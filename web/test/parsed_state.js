// For the page tests: a state whose syntax tree covers its whole text.
// A new state's first parse, and the parse after an edit, stop at a time
// budget that a cold run on a busy machine can use up; parsing further on a
// state does not change the tree it hands out, and what reads the tree (the
// fields, the commands, folding) asks the state's own. So the finished
// parse is taken into a state of its own.
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';

export function parsedWhole(state) {
  if (syntaxTree(state).length >= state.doc.length) return state;
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state.update({}).state;
}
