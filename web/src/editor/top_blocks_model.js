// Walks over the top-level blocks of a syntax tree. The parser hands out a
// tree that stops where it has got to, and goes on from there in the
// background or as the view moves on; a walk kept for one tree is carried to
// a tree that only grew past it: over the same text, every top-level block
// before the last one of the shorter tree stands as it was (only the last one
// can still change: a fence not closed yet, a paragraph that turns into a
// table or a heading with its next line), so only the rest is walked.
// No DOM, no view: syntax trees, texts and transactions.
import { syntaxTree } from '@codemirror/language';
import { firstAtOrAfter } from '../core/sorted_model.js';

/**
 * Where `tree` may start to differ from `old`, two trees of one text, when
 * `tree` only grew past `old`: the start of the last top-level block of
 * `old`. Null when it did not grow or the block before that place does not
 * stand in `tree` as it did in `old` (the text was parsed another way).
 */
export function grownFrom(old, tree) {
  if (tree.length <= old.length) return null;
  const last = old.topNode.lastChild;
  if (!last) return 0;
  const before = old.topNode.childBefore(last.from);
  if (before) {
    const now = tree.topNode.childBefore(last.from);
    if (!now || now.name !== before.name || now.from !== before.from || now.to !== before.to) return null;
  }
  return last.from;
}

// transaction -> what grownLineFrom answered: every block field asks it of
// the same transaction.
const grownLines = new WeakMap();

/**
 * For a transaction that only grew the syntax tree (the text and the
 * selection as they were), the start of the line from which the new tree
 * may differ from the old one (see grownFrom); otherwise null.
 */
export function grownLineFrom(tr) {
  if (tr.docChanged || tr.selection) return null;
  let line = grownLines.get(tr);
  if (line === undefined) {
    const from = grownFrom(syntaxTree(tr.startState), syntaxTree(tr.state));
    grownLines.set(tr, (line = from === null ? null : tr.state.doc.lineAt(from).from));
  }
  return line;
}

/** Calls `visit(cursor)` with a cursor on each top-level block of `tree` that ends after `from`, in order. */
export function walkTopBlocks(tree, from, visit) {
  const cursor = tree.cursor();
  if (!(from > 0 ? cursor.childAfter(from) : cursor.firstChild())) return;
  do visit(cursor);
  while (cursor.nextSibling());
}

/**
 * A scan of the top-level blocks, `(doc, tree) => items`: `itemOf(doc,
 * cursor)` answers the item of the block under the cursor, or null; the
 * items come in the order of their blocks. Kept per tree, so that a moved
 * cursor walks nothing again, and carried to a tree that grew past the last
 * one scanned (see grownFrom). The items are shared: not to be changed.
 */
export function topBlockScan(itemOf) {
  const kept = new WeakMap();
  // text -> the last tree of it scanned, with what was found and where each
  // find's block starts (kept by the text, so that nothing of a closed note
  // stays reachable from here).
  const lastOf = new WeakMap();
  return (doc, tree) => {
    const known = kept.get(tree);
    if (known && known.doc === doc) return known.found;
    let found = [];
    let starts = [];
    const last = lastOf.get(doc);
    const from = last ? grownFrom(last.tree, tree) : null;
    if (from) {
      const n = firstAtOrAfter(last.starts, from);
      found = last.found.slice(0, n);
      starts = last.starts.slice(0, n);
    }
    walkTopBlocks(tree, from ?? 0, (cursor) => {
      const item = itemOf(doc, cursor);
      if (item) {
        found.push(item);
        starts.push(cursor.from);
      }
    });
    kept.set(tree, { doc, found });
    lastOf.set(doc, { tree, found, starts });
    return found;
  };
}
