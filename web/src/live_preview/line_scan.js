// Lines of a document picked by a test on their text: found once by a scan,
// then kept up to date from the lines each change touched, so that a change
// costs the changed lines only.

/**
 * Starts of the lines of `doc` (a CodeMirror Text) between the lines holding
 * `from` and `to` whose text passes `test`, in order.
 */
export function findLines(doc, test, from = 0, to = doc.length) {
  const first = doc.lineAt(from);
  const last = doc.lineAt(to).number;
  const found = [];
  let pos = first.from;
  for (const iter = doc.iterLines(first.number, last + 1); !iter.next().done; ) {
    if (test(iter.value)) found.push(pos);
    pos += iter.value.length + 1;
  }
  return found;
}

/**
 * The lines passing `test` after a change (`changes`, a ChangeSet from
 * `oldDoc` to `newDoc`), worked out from `starts`, those before: lines the
 * change did not touch move with it, the changed lines are read again. Equal
 * to `findLines(newDoc, test)`.
 */
export function updateLines(starts, changes, oldDoc, newDoc, test) {
  const changed = [];
  changes.iterChangedRanges((fromA, toA, fromB, toB) => changed.push({ fromA, toA, fromB, toB }));
  const kept = [];
  let c = 0;
  for (const start of starts) {
    const end = start + oldDoc.lineAt(start).length;
    while (c < changed.length && changed[c].toA < start) c++;
    // Changes are in order: only the first one not before this line can touch it.
    if (c < changed.length && changed[c].fromA <= end) continue;
    kept.push(changes.mapPos(start, 1));
  }
  const added = changed.flatMap((r) => findLines(newDoc, test, r.fromB, r.toB));
  if (!added.length) return kept;
  return [...new Set([...kept, ...added])].sort((a, b) => a - b);
}
