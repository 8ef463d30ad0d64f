import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState } from '@codemirror/state';
import { fillPlace, forgetPlace, pendingPlaces, takePlace } from '../src/editor/pending_places.js';

// A state of `text` with the selection at the "|" marks (pairs for ranges).
function stateWith(marked) {
  const at = [];
  const text = marked.replace(/\|/g, (_, i) => (at.push(i - at.length), ''));
  const ranges = [];
  for (let i = 0; i < at.length; i += 2) ranges.push(EditorSelection.range(at[i], at[i + 1] ?? at[i]));
  return EditorState.create({
    doc: text,
    selection: EditorSelection.create(ranges.length ? ranges : [EditorSelection.cursor(0)]),
    extensions: [pendingPlaces, EditorState.allowMultipleSelections.of(true)],
  });
}

test('a place follows the edits made before its answer comes, and the answer fills it', () => {
  // [text with the place, edits meanwhile ({from, to, insert}), text after the fill with "L"]
  const cases = [
    ['ab||cd', [], 'abLcd'],
    ['ab||cd', [{ from: 2, insert: 'x' }], 'abLxcd'], // typed at the place: after the link
    ['ab||cd', [{ from: 0, insert: 'xyz' }], 'xyzabLcd'],
    ['ab||cd', [{ from: 3, insert: 'x' }], 'abLcxd'],
    ['ab||cd', [{ from: 1, to: 3, insert: '' }], 'aLd'], // the text around it deleted
    ['a|bc|d', [], 'aLd'], // a selected range is replaced
    ['a|bc|d', [{ from: 1, insert: 'x' }], 'axLd'], // typed at its start: kept before it
    ['a|bc|d', [{ from: 3, insert: 'x' }], 'aLxd'], // typed at its end: kept after it
    ['a||b||c', [{ from: 0, insert: '-' }], '-aLbLc'], // every cursor of the selection
  ];
  for (const [marked, edits, expected] of cases) {
    let state = stateWith(marked);
    const { id, effects } = takePlace(state);
    state = state.update({ effects }).state;
    for (const { from, to = from, insert } of edits) state = state.update({ changes: { from, to, insert } }).state;
    const spec = fillPlace(state, id, 'L');
    assert.ok(spec, marked);
    const filled = state.update(spec).state;
    assert.equal(filled.doc.toString(), expected, `${marked} ${JSON.stringify(edits)}`);
    assert.equal(fillPlace(filled, id, 'L'), null, 'a place is filled once');
  }
});

test('a place of another state, or of a state made anew, is not found', () => {
  const state = stateWith('ab||');
  const { id, effects } = takePlace(state);
  state.update({ effects });
  assert.equal(fillPlace(state, id, 'L'), null);
  assert.equal(fillPlace(stateWith('ab||'), id, 'L'), null);
});

test('a forgotten place (its answer failed) is gone and the text untouched', () => {
  let state = stateWith('ab||cd');
  const { id, effects } = takePlace(state);
  state = state.update({ effects }).state;
  const forgotten = state.update({ effects: forgetPlace(id) }).state;
  assert.equal(forgotten.doc.toString(), 'abcd');
  assert.equal(forgotten.field(pendingPlaces).size, 0);
  assert.equal(fillPlace(forgotten, id, 'L'), null);
});
