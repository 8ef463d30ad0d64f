// Fenced code in the live preview (a handler of its walk, see
// preview_model.js): every line gets the code class; while the block is
// untouched its opening fence is drawn as a header (language, copy button)
// and a real closing fence is hidden. A mermaid block untouched is left to
// the diagrams.

const CLOSING_FENCE = /^\s*(```|~~~)/;

function fencedCode(cx, ref) {
  const node = ref.node;
  const first = cx.doc.lineAt(ref.from);
  const last = cx.doc.lineAt(ref.to);
  const touched = cx.touches(first.from, last.to);
  const info = node.getChild('CodeInfo');
  const lang = info ? cx.text(info.from, info.to).trim() : '';
  if (lang.toLowerCase() === 'mermaid' && !touched) return undefined;
  // The text of each line in a mark of its own (drawn as it is): the editor
  // estimates the heights of the lines it has not drawn yet from the size of
  // the text of a short line that holds nothing but text, read again
  // whenever it meets a line of a height it had not seen; a short code line
  // (smaller, monospaced) taken for that would estimate every line of the
  // note anew, and the page under the cursor would jump.
  cx.linesInRange(first.from, last.to, 'cm-md-codeline', 'cm-md-codetext');
  if (!touched && last.number > first.number) {
    if (first.length > 0 && cx.inRange(first.from, first.to)) {
      const body = node.getChild('CodeText');
      cx.widget(first.from, first.to, { type: 'codeHeader', lang, code: body ? cx.text(body.from, body.to) : '' });
    }
    // Only a real closing fence: an unclosed block keeps its last line.
    const end = node.lastChild;
    const closed = end && end.name === 'CodeMark' && end.from >= last.from && end.from > first.to;
    if (closed && cx.inRange(last.from, last.to) && CLOSING_FENCE.test(last.text)) cx.hide(last.from, last.to);
  }
  return undefined;
}

export const CODE_BLOCK_HANDLERS = Object.freeze({ FencedCode: fencedCode });
