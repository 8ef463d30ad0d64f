// Link reference definitions ("[label]: destination" lines): which lines of
// a document define a label, kept as line starts (see line_scan.js), and the
// set of labels they define, in the form labels are compared in.
import { findLines, updateLines } from './line_scan.js';

// A definition's first line: block quote and list markers may come first;
// the label holds no unescaped bracket. "[^id]:" defines a footnote instead.
const DEFINITION = /^(?:[ \t]*>)*[ \t]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+)?\[((?:[^\\[\]]|\\.){1,999})\]:/;

// The label the line `text` defines, as written, and the offset of its "[";
// null when it defines none.
function matchDefinition(text) {
  if (!text.includes(']:')) return null;
  const m = DEFINITION.exec(text);
  if (!m || m[1].startsWith('^') || !m[1].trim()) return null;
  return { label: m[1], open: m[0].length - m[1].length - 3 };
}

const isDefinitionLine = (text) => matchDefinition(text) !== null;

/**
 * A label in the form labels are compared in: ends trimmed, every run of
 * white space one space, case folded.
 */
export function normalizeLabel(label) {
  return label.trim().replace(/\s+/g, ' ').toLowerCase().toUpperCase();
}

/** Starts of the lines of `doc` (a CodeMirror Text) that look like a definition, in order. */
export function findDefinitionLines(doc, from = 0, to = doc.length) {
  return findLines(doc, isDefinitionLine, from, to);
}

/** The definition lines after a change, from those before (see updateLines). */
export function updateDefinitionLines(starts, changes, oldDoc, newDoc) {
  return updateLines(starts, changes, oldDoc, newDoc, isDefinitionLine);
}

function inDefinition(tree, pos) {
  for (let node = tree.resolveInner(pos, 1); node; node = node.parent) if (node.name === 'LinkReference') return true;
  return false;
}

// starts -> { doc, tree, labels }: the answer for a list of definition line
// starts in `doc` with its syntax tree `tree`, kept as long as the list (and
// so its state) lives: a closed tab's text and tree do not stay here. An edit
// that changes no definition and no block holding one hands the answer on to
// the next list (see carryDefinedLabels).
const labelsByStarts = new WeakMap();

/**
 * The normalised labels that the lines at `starts` of `doc` define. Where
 * `tree` (the syntax tree, parsed as far as it is) reaches, a line counts
 * only when the parser made a definition of it: not inside code, not the
 * continuation of a paragraph. Beyond that its text decides. The answer for
 * the last arguments is kept.
 */
export function definedLabels(doc, tree, starts) {
  const last = labelsByStarts.get(starts);
  if (last && last.doc === doc && last.tree === tree) return last.labels;
  const labels = new Set();
  for (const start of starts) {
    const found = matchDefinition(doc.lineAt(start).text);
    if (!found) continue;
    const open = start + found.open;
    if (open < tree.length && !inDefinition(tree, open)) continue;
    labels.add(normalizeLabel(found.label));
  }
  labelsByStarts.set(starts, { doc, tree, labels });
  return labels;
}

/**
 * Hands the labels known for `before` (definition line starts in `oldDoc`
 * with its tree `oldTree`) on to `after` (those after the edit `changes`, in
 * `doc` with its tree `tree`), for an edit that left every definition and
 * every block holding one as it was: the lines they define keep their text,
 * and a tree reaching as far through the same text makes the same
 * definitions of them. A tree that reaches elsewhere after the edit reads
 * them again.
 */
export function carryDefinedLabels(before, after, changes, [oldDoc, oldTree], [doc, tree]) {
  const last = labelsByStarts.get(before);
  if (last && last.doc === oldDoc && last.tree === oldTree && tree.length === changes.mapPos(oldTree.length, 1)) {
    labelsByStarts.set(after, { doc, tree, labels: last.labels });
  }
}
