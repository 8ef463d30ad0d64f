// Completions of the Markdown editor: emoji short codes after a colon and
// the language names of an opening code fence. Works on the editor state alone.
import { insertCompletionText, pickedCompletion } from '@codemirror/autocomplete';
import { syntaxTree } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { EMOJI_SHORTCODES } from './emoji_shortcodes.js';

const EMOJI_TYPED = /:[\w+-]*/;
const EMOJI_VALID = /^:[\w+-]*$/;
const FENCE_TYPED = /```[\w-]*/;
const FENCE_VALID = /^[\w-]*$/;

// Built on first use and shared by every result.
let emojiOptions = null;
let fenceOptions = null;

// The list keeps the table's order among options that match equally well:
// the completion sorts those by `sortText`, by default their labels.
const tableOrder = (i) => String(i).padStart(4, '0');

function emojiCompletionOptions() {
  emojiOptions ??= Object.entries(EMOJI_SHORTCODES).map(([name, emoji], i) => ({
    label: `:${name}:`,
    detail: emoji,
    apply: emoji,
    sortText: tableOrder(i),
  }));
  return emojiOptions;
}

// A name typed in another case ("python" for "Python") is kept as typed.
function applyFenceLanguage(view, completion, from, to) {
  const typed = view.state.sliceDoc(from, to);
  const text = typed.toLowerCase() === completion.label.toLowerCase() ? typed : completion.label;
  view.dispatch({ ...insertCompletionText(view.state, text, from, to), annotations: pickedCompletion.of(completion) });
}

function fenceCompletionOptions() {
  fenceOptions ??= languages.map((lang) => ({ label: lang.name, type: 'keyword', apply: applyFenceLanguage }));
  return fenceOptions;
}

// Whether the line starting at `lineFrom` closes a fenced code block or lies
// inside one: a block around it that began on an earlier line.
function insideCodeBlock(state, lineFrom) {
  for (let node = syntaxTree(state).resolveInner(lineFrom, 1); node; node = node.parent) {
    if (node.name === 'FencedCode') return node.from < lineFrom;
  }
  return false;
}

/**
 * The Markdown language's completion source.
 * 1. A colon and a run of word characters, "+" and "-" right before the
 *    cursor (the colon alone only when asked for explicitly): every short
 *    code, accepting one puts its emoji in place of the colon and the code.
 * 2. Three backticks at the very start of a line that opens a code block
 *    (not one that closes it or lies inside one) and a run of word
 *    characters and "-": every fence language name.
 */
export function markdownCompletions(context) {
  const emoji = context.matchBefore(EMOJI_TYPED);
  if (emoji && (emoji.text.length > 1 || context.explicit)) {
    return { from: emoji.from, options: emojiCompletionOptions(), validFor: EMOJI_VALID };
  }
  const fence = context.matchBefore(FENCE_TYPED);
  if (fence && fence.from === context.state.doc.lineAt(context.pos).from && !insideCodeBlock(context.state, fence.from)) {
    return { from: fence.from + 3, options: fenceCompletionOptions(), validFor: FENCE_VALID };
  }
  return null;
}
