// Emphasis, strike-through and inline code in the live preview (handlers of
// its walk, see preview_model.js): each marked with its class, its marks
// hidden while it is untouched. On a footnote definition's line the marks
// stay as written.

export const INLINE_MARK_CLASSES = Object.freeze({
  StrongEmphasis: 'cm-md-strong',
  Emphasis: 'cm-md-em',
  InlineCode: 'cm-md-code',
  Strikethrough: 'cm-md-strike',
});

function inlineMark(cx, ref) {
  cx.mark(ref.from, ref.to, INLINE_MARK_CLASSES[ref.name]);
  return undefined;
}

// "*", "_" and "~~" (their parent the emphasis or strike-through itself).
function emphasisMark(cx, ref) {
  if (cx.onFootnoteLine(ref.from)) return undefined;
  const parent = ref.node.parent;
  if (ref.to <= ref.from || !parent) return undefined;
  if (!cx.nodeTouched(parent)) cx.hide(ref.from, ref.to);
  return undefined;
}

// The backticks of inline code (a fenced block's are its own).
function codeMark(cx, ref) {
  const parent = ref.node.parent;
  if (parent && parent.name === 'InlineCode' && !cx.nodeTouched(parent)) cx.hide(ref.from, ref.to);
  return undefined;
}

export const INLINE_MARK_HANDLERS = Object.freeze({
  ...Object.fromEntries(Object.keys(INLINE_MARK_CLASSES).map((name) => [name, inlineMark])),
  EmphasisMark: emphasisMark,
  StrikethroughMark: emphasisMark,
  CodeMark: codeMark,
});
