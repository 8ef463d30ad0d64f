// Block quotes and callouts in the live preview (handlers of its walk, see
// preview_model.js). A quote whose first line opens with "[!TYPE]" of a
// known type is a callout: its lines get the callout's classes and the
// "[!TYPE]" is drawn as its title while that line is untouched. The ">"
// marks of a quote are hidden on untouched lines.

/** The callout types and the titles they show. */
export const CALLOUTS = Object.freeze({
  NOTE: 'Note',
  TIP: 'Tip',
  IMPORTANT: 'Important',
  WARNING: 'Warning',
  CAUTION: 'Caution',
});

const CALLOUT_START = /^\s*>\s*\[!(\w+)\]/;

/** The callout type ("WARNING") a block quote's first line opens, or null. */
export function calloutType(firstLineText) {
  const m = CALLOUT_START.exec(firstLineText);
  if (!m) return null;
  const type = m[1].toUpperCase();
  return Object.hasOwn(CALLOUTS, type) ? type : null;
}

function blockquote(cx, ref) {
  const first = cx.doc.lineAt(ref.from);
  const type = calloutType(first.text);
  if (type) {
    cx.linesInRange(ref.from, ref.to, 'cm-callout-line');
    cx.linesInRange(ref.from, ref.to, `cm-callout-${type.toLowerCase()}`);
    if (cx.inRange(first.from, first.to) && !cx.touches(first.from, first.to)) {
      const start = first.from + /^\s*>\s*/.exec(first.text)[0].length;
      cx.widget(start, start + type.length + 3, { type: 'callout', callout: type });
    }
  } else {
    cx.linesInRange(ref.from, ref.to, 'cm-md-quoteline');
  }
  return undefined;
}

function quoteMark(cx, ref) {
  if (!cx.lineTouched(ref.from)) {
    const next = cx.text(ref.to, ref.to + 1);
    cx.hide(ref.from, next === ' ' ? ref.to + 1 : ref.to);
  }
  return undefined;
}

export const CALLOUT_HANDLERS = Object.freeze({ Blockquote: blockquote, QuoteMark: quoteMark });
