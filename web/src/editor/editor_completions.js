// Completions of the Markdown editor: emoji short codes after a colon and
// the language names of a code fence. Works on the editor state alone.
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

function fenceCompletionOptions() {
  fenceOptions ??= languages.map((lang) => ({ label: lang.name, type: 'keyword' }));
  return fenceOptions;
}

/**
 * The Markdown language's completion source.
 * 1. A colon and a run of word characters, "+" and "-" right before the
 *    cursor (the colon alone only when asked for explicitly): every short
 *    code, accepting one puts its emoji in place of the colon and the code.
 * 2. Three backticks at the very start of the line and a run of word
 *    characters and "-": every fence language name.
 */
export function markdownCompletions(context) {
  const emoji = context.matchBefore(EMOJI_TYPED);
  if (emoji && (emoji.text.length > 1 || context.explicit)) {
    return { from: emoji.from, options: emojiCompletionOptions(), validFor: EMOJI_VALID };
  }
  const fence = context.matchBefore(FENCE_TYPED);
  if (fence && fence.from === context.state.doc.lineAt(context.pos).from) {
    return { from: fence.from + 3, options: fenceCompletionOptions(), validFor: FENCE_VALID };
  }
  return null;
}
