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

// The answer for a syntax tree, kept as long as the tree (and so its state)
// lives: a closed tab's text and tree do not stay here.
const lastByTree = new WeakMap();

/**
 * The normalised labels that the lines at `starts` of `doc` define. Where
 * `tree` (the syntax tree, parsed as far as it is) reaches, a line counts
 * only when the parser made a definition of it: not inside code, not the
 * continuation of a paragraph. Beyond that its text decides. The answer for
 * the last arguments of a tree is kept.
 */
export function definedLabels(doc, tree, starts) {
  const last = lastByTree.get(tree);
  if (last && last.doc === doc && last.starts === starts) return last.labels;
  const labels = new Set();
  for (const start of starts) {
    const found = matchDefinition(doc.lineAt(start).text);
    if (!found) continue;
    const open = start + found.open;
    if (open < tree.length && !inDefinition(tree, open)) continue;
    labels.add(normalizeLabel(found.label));
  }
  lastByTree.set(tree, { doc, starts, labels });
  return labels;
}
