// The preview's block widgets as the editor gets them: one set holding the
// widgets of every block field. On every update the editor walks each set
// that replaces text, all of it, whatever changed (it skips no part of a set
// holding a replaced range), and one set of one layer walks in about half
// the time of five apart. The set is kept up to date from the fields' own
// sets without walking them: a field notes how each new set of its own came
// from its last one (moved through the changes, or that too but for one
// stretch), and only that stretch is taken again from the fields.
import { RangeSet, RangeSetBuilder } from '@codemirror/state';

// set -> { base, from, to }: the set is `base` moved through the changes of
// the transaction that made it, but for the ranges touching from..to (in the
// new text; from > to when there are none).
const origins = new WeakMap();

/** `set` moved through `changes`, noted as such. */
export function movedSet(set, changes) {
  const moved = set.map(changes);
  if (moved !== set) origins.set(moved, { base: set, from: 1, to: 0 });
  return moved;
}

/** Notes that `next` is `base` (moved through the same transaction's changes) but for the ranges touching from..to. */
export function changedWithin(next, base, from, to) {
  if (next !== base) origins.set(next, { base, from, to });
  return next;
}

/** Every range of `parts`, in one set of as few layers as they allow (one when none overlap). */
export function joinedSet(parts) {
  const builder = new RangeSetBuilder();
  for (const cursor = RangeSet.iter(parts); cursor.value; cursor.next()) builder.add(cursor.from, cursor.to, cursor.value);
  return builder.finish();
}

const touching = (from, to) => (f, t) => f <= to && t >= from;

/**
 * The joined set of `parts` (one set per field, in their order), given the
 * last one `joined` of the last parts `previous` and the transaction's
 * `changes`: moved, and taken again from the parts where a part says it
 * changed; built anew when a part came another way.
 */
export function nextJoinedSet(joined, previous, parts, changes) {
  let from = Infinity;
  let to = -1;
  for (let i = 0; i < parts.length; i++) {
    if (parts[i] === previous[i]) continue;
    const origin = origins.get(parts[i]);
    if (!origin || origin.base !== previous[i]) return joinedSet(parts);
    if (origin.from <= origin.to) {
      from = Math.min(from, origin.from);
      to = Math.max(to, origin.to);
    }
  }
  let next = joined.map(changes);
  if (from > to) return next;
  const inside = touching(from, to);
  const add = [];
  for (const part of parts) part.between(from, to, (f, t, value) => void (inside(f, t) && add.push(value.range(f, t))));
  return next.update({ filter: (f, t) => !inside(f, t), filterFrom: from, filterTo: to, add, sort: true });
}
