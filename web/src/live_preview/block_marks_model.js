// Headings, list items, task boxes and rules in the live preview (handlers
// of its walk, see preview_model.js): a heading is marked by its level and
// its "#" marks hidden while it is untouched; on untouched lines a bullet
// is drawn for "-", "*" or "+", a box for a task's "[ ]" (its list mark
// hidden), and a line for a rule.

export const HEADING_CLASSES = Object.freeze({
  ATXHeading1: 'cm-md-h1',
  ATXHeading2: 'cm-md-h2',
  ATXHeading3: 'cm-md-h3',
  ATXHeading4: 'cm-md-h4',
  ATXHeading5: 'cm-md-h5',
  ATXHeading6: 'cm-md-h6',
});

function heading(cx, ref) {
  cx.mark(ref.from, ref.to, HEADING_CLASSES[ref.name]);
  cx.line(cx.doc.lineAt(ref.from).from, 'cm-md-headline');
  const first = ref.node.firstChild;
  if (first && first.name === 'HeaderMark' && !cx.nodeTouched(ref)) {
    cx.hide(first.from, Math.min(first.to + 1, ref.to));
  }
  return undefined;
}

function taskMarker(cx, ref) {
  if (!cx.lineTouched(ref.from)) {
    cx.widget(ref.from, ref.to, { type: 'task', checked: /[xX]/.test(cx.text(ref.from, ref.to)) });
  }
  return undefined;
}

function listMark(cx, ref) {
  if (cx.lineTouched(ref.from)) return undefined;
  const item = ref.node.parent;
  if (item && item.getChild('Task')) {
    cx.hide(ref.from, Math.min(ref.to + 1, cx.doc.lineAt(ref.from).to));
  } else {
    const m = cx.text(ref.from, ref.to);
    if (m === '-' || m === '*' || m === '+') cx.widget(ref.from, ref.to, { type: 'bullet' });
  }
  return undefined;
}

function horizontalRule(cx, ref) {
  if (!cx.lineTouched(ref.from)) cx.widget(ref.from, ref.to, { type: 'rule' });
  return undefined;
}

export const BLOCK_MARK_HANDLERS = Object.freeze({
  ...Object.fromEntries(Object.keys(HEADING_CLASSES).map((name) => [name, heading])),
  TaskMarker: taskMarker,
  ListMark: listMark,
  HorizontalRule: horizontalRule,
});
