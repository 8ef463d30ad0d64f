// The editor's comparison of the decoration sets on one cursor move, in node
// (no window): the rich note's state with the program's language and live
// preview, a move a line down from the middle, and for the sets the state
// hands the editor (EditorView.decorations, those given as values: the
// preview's block fields) the ranges in the chunks RangeSet.compare walks
// whatever changed (chunks holding a replaced range are never skipped, also
// when both sides share them: those are counted too) and
// the time of that comparison, as the editor makes it twice per update
// (JOINED=1: also with the sets joined into one set of one layer), and the
// time of the new state's fields.
//
//   node bench/move_compare.mjs                  (SIZES=10000,2900000 for some sizes)
import { RangeSet, RangeSetBuilder, EditorSelection } from '../web/node_modules/@codemirror/state/dist/index.js';
import { ensureSyntaxTree } from '../web/node_modules/@codemirror/language/dist/index.js';
import { EditorView } from '../web/node_modules/@codemirror/view/dist/index.js';
import { createEditorState, installEditorFeatures } from '../web/src/editor/editor_setup.js';
import { livePreviewExtensions } from '../web/src/live_preview/index.js';
import { richNote, sizeName } from './lib/rich_corpus.mjs';

const SIZES = (process.env.SIZES ?? '10000,100000,400000,1000000,2900000').split(',').map(Number);
const MOVES = 200;
const JOINED = process.env.JOINED === '1';

installEditorFeatures({ livePreview: livePreviewExtensions() });

// The sets given as values (the editor's state decorations; functions of the view are the plugins').
const stateSets = (state) => state.facet(EditorView.decorations).filter((d) => typeof d !== 'function');
const layers = (sets) => {
  let n = 0;
  for (const set of sets) for (let layer = set; layer?.chunk?.length; layer = layer.nextLayer) if (layer.maxPoint > 0) n++;
  return n;
};
const walked = (sets) => {
  let n = 0;
  for (const set of sets) for (let layer = set; layer?.chunk?.length; layer = layer.nextLayer) for (const c of layer.chunk) if (c.maxPoint > 0) n += c.value.length;
  return n;
};
// All ranges of `sets` in one set (RangeSet.join only stacks the sets as layers).
const oneSet = (sets) => {
  const builder = new RangeSetBuilder();
  for (const c = RangeSet.iter(sets); c.value; c.next()) builder.add(c.from, c.to, c.value);
  return builder.finish();
};
// Ranges in chunks holding a replaced range that both sides share, the same
// chunk object at the same place: what the comparison would skip if it
// skipped shared chunks with replaced ranges as it does the others.
const sharedPointRanges = (a, b, changes) => {
  const inA = new Map();
  for (const set of a) for (let layer = set; layer?.chunk?.length; layer = layer.nextLayer) layer.chunk.forEach((c, i) => c.maxPoint > 0 && inA.set(c, layer.chunkPos[i]));
  let n = 0;
  for (const set of b) for (let layer = set; layer?.chunk?.length; layer = layer.nextLayer) layer.chunk.forEach((c, i) => {
    const at = inA.get(c);
    if (at != null && changes.mapPos(at) === layer.chunkPos[i] && !changes.touchesRange(at, at + c.length)) n += c.value.length;
  });
  return n;
};
const noop = { compareRange() {}, comparePoint() {}, boundChange() {} };

for (const bytes of SIZES) {
  const text = richNote(bytes);
  let state = createEditorState(text);
  ensureSyntaxTree(state, text.length, 60000);
  const start = text.indexOf('This is', text.length >> 1);
  state = state.update({ selection: EditorSelection.cursor(state.doc.lineAt(start).to) }).state;
  let jms = 0, shared = 0, ranges = 0, ms = 0, sets = 0, newSets = 0, cursors = 0, fields = 0;
  for (let i = 0; i < MOVES; i++) {
    const line = state.doc.lineAt(state.selection.main.head);
    const down = Math.floor(i / 20) % 2 === 0;
    const next = state.doc.line(down ? line.number + 1 : line.number - 1);
    const tr = state.update({ selection: EditorSelection.cursor(next.to) });
    const t = performance.now();
    void tr.state;
    fields += performance.now() - t;
    const a = stateSets(state), b = stateSets(tr.state);
    newSets += b.filter((s) => !a.includes(s)).length;
    sets = b.length;
    ranges += walked(b);
    shared += sharedPointRanges(a, b, tr.changes);
    cursors += layers(b);
    const t0 = performance.now();
    RangeSet.compare(a, b, tr.changes, noop);
    RangeSet.compare(a, b, tr.changes, noop, 0);
    ms += performance.now() - t0;
    if (JOINED) {
      const ja = [oneSet(a)], jb = [oneSet(b)];
      const t1 = performance.now();
      RangeSet.compare(ja, jb, tr.changes, noop);
      RangeSet.compare(ja, jb, tr.changes, noop, 0);
      jms += performance.now() - t1;
    }
    state = tr.state;
  }
  console.log(`${sizeName(bytes)}: ${sets} state decoration sets, ${(newSets / MOVES).toFixed(2)} handed anew per move, ${(ranges / MOVES).toFixed(0)} ranges in ${(cursors / MOVES).toFixed(1)} layers walked per comparison (${(shared / MOVES).toFixed(0)} of them in chunks both sides share), the state's fields ${(fields / MOVES).toFixed(3)} ms, both comparisons ${(ms / MOVES).toFixed(3)} ms per move${JOINED ? `, joined into one set ${(jms / MOVES).toFixed(3)} ms` : ''}`);
}
