// Places in a tab's text that an answer still to come is to fill (the link
// of an image being uploaded): kept in the tab's own editor state and moved
// along with every change of its text, whichever tab is shown meanwhile.
import { StateEffect, StateField } from '@codemirror/state';

const addPlace = StateEffect.define();
const dropPlace = StateEffect.define();

let counter = 0;

// id -> the selection's ranges ({from, to}) when the place was taken.
export const pendingPlaces = StateField.define({
  create: () => new Map(),
  update(places, tr) {
    let next = places;
    if (tr.docChanged && places.size) {
      next = new Map();
      // Text typed at a place's edges stays outside it; typed at an empty
      // place, it comes after what fills the place.
      for (const [id, ranges] of places)
        next.set(
          id,
          ranges.map(({ from, to }) => {
            const start = tr.changes.mapPos(from, from === to ? -1 : 1);
            return { from: start, to: Math.max(start, tr.changes.mapPos(to, -1)) };
          }),
        );
    }
    for (const effect of tr.effects) {
      if (effect.is(addPlace)) {
        if (next === places) next = new Map(places);
        next.set(effect.value.id, effect.value.ranges);
      } else if (effect.is(dropPlace) && next.has(effect.value)) {
        if (next === places) next = new Map(places);
        next.delete(effect.value);
      }
    }
    return next;
  },
});

/** The effect that takes the selection of `state` as a new place, and the place's id. */
export function takePlace(state) {
  const id = ++counter;
  const ranges = state.selection.ranges.map(({ from, to }) => ({ from, to }));
  return { id, effects: addPlace.of({ id, ranges }) };
}

/**
 * The transaction spec that fills place `id` of `state` with `text` (each of
 * its ranges replaced, the cursor after the last), or null when the state no
 * longer has it (its text was replaced whole meanwhile).
 */
export function fillPlace(state, id, text) {
  const ranges = state.field(pendingPlaces, false)?.get(id);
  if (!ranges) return null;
  const changes = ranges.map(({ from, to }) => ({ from, to, insert: text }));
  const end = state.changes(changes).mapPos(ranges.at(-1).to, 1);
  return { changes, selection: { anchor: end }, effects: dropPlace.of(id), userEvent: 'input.paste', scrollIntoView: true };
}

/** The effect that forgets place `id` (its answer failed). */
export const forgetPlace = (id) => dropPlace.of(id);
