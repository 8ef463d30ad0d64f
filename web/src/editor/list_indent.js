// Tab and Shift+Tab on list items: an item moves one level deeper, under the
// item above it, or one level out, to its parent's column; the lines nested
// under it move along. In a quote the same holds behind the quote's marks.
// Pure: reads the document's lines through a function (0-based line number
// -> its text), so a long document is not copied.

// A list item's line: its indentation, marker ("-", "+", "*", "1." or "1)")
// and the spaces up to its text.
const ITEM = /^([ \t]*)([-+*]|\d{1,9}[.)])( +|$)/;

// The quote marks at a line's start ("> ", "> > ", ...), or "".
const QUOTE = /^(?:[ ]{0,3}>[ ]?)*/;

// A line that belongs to neither the list nor its quote: it ends every scan.
const OUTSIDE = '\0';

const indentOf = (line) => /^[ \t]*/.exec(line)[0].length;
const isBlank = (line) => line.trim() === '';

/** The item on `line`: { indent, content } (the column of its text), or null. */
export function listItemAt(line) {
  const m = ITEM.exec(line);
  if (!m) return null;
  return { indent: m[1].length, content: m[1].length + m[2].length + Math.max(m[3].length, 1) };
}

// The last line of the item that starts at `first`: the lines below it that
// are blank or indented deeper than it belong to it.
function itemEnd(lines, last, indent) {
  let end = last;
  for (let i = last + 1; i < lines.count; i++) {
    const line = lines.text(i);
    if (isBlank(line)) continue;
    if (indentOf(line) <= indent) break;
    end = i;
  }
  return end;
}

// The nearest item above `first` whose indentation passes `accept`, passing
// over lines nested deeper than `indent`; null at the list's start.
function itemAbove(lines, first, indent, accept) {
  for (let i = first - 1; i >= 0; i--) {
    const line = lines.text(i);
    if (isBlank(line)) continue;
    const item = listItemAt(line);
    if (item && accept(item.indent)) return item;
    if (indentOf(line) <= indent && !item) return null;
    if (item && item.indent < indent) return null;
  }
  return null;
}

/**
 * What Tab (`deeper` true) or Shift+Tab does to the lines `first`..`last`
 * (0-based) of `lines` ({ count, text(i) }) when `first` is a list item: null
 * when it is not (the key is then not the list's), else the edits, each
 * { line, at, remove, insert }: `remove` characters of that line from column
 * `at` on are replaced by `insert`. An item that cannot move (the first of
 * its list, or already at the left) answers an empty list, so the key still
 * stays with the editor.
 */
export function listIndentEdits(lines, first, last, deeper) {
  const prefix = QUOTE.exec(lines.text(first))[0];
  // The lines as they read behind the first line's quote marks.
  const inner = {
    count: lines.count,
    text: (i) => {
      const line = lines.text(i);
      // Quote marks alone are an empty line of the quote.
      if (/^[ >]*$/.test(line)) return '';
      if (line.startsWith(prefix)) return line.slice(prefix.length);
      return OUTSIDE;
    },
  };
  const item = listItemAt(inner.text(first));
  if (!item) return null;
  let target;
  if (deeper) {
    const sibling = itemAbove(inner, first, item.indent, (i) => i === item.indent);
    if (!sibling) return [];
    target = sibling.content;
  } else {
    if (item.indent === 0) return [];
    const parent = itemAbove(inner, first, item.indent, (i) => i < item.indent);
    target = parent ? parent.indent : 0;
  }
  const shift = target - item.indent;
  const edits = [];
  for (let i = first, end = itemEnd(inner, last, item.indent); i <= end; i++) {
    const line = inner.text(i);
    if (isBlank(line) || line === OUTSIDE) continue;
    const at = prefix.length;
    if (shift > 0) edits.push({ line: i, at, remove: 0, insert: ' '.repeat(shift) });
    else {
      // Only spaces are taken away: a tab of the indentation stays.
      const spaces = /^ */.exec(line)[0].length;
      if (spaces > 0) edits.push({ line: i, at, remove: Math.min(spaces, -shift), insert: '' });
    }
  }
  return edits;
}
