// The frontmatter block at the top of a document in the editor's syntax tree:
// line 1 "---" to the next "---" line within the first 200 lines (where the
// live preview draws its card), parsed as one `Frontmatter` node with nothing
// inside. Left to the Markdown parser, the opening "---" is a rule and the
// closing one makes the last "key: value" line a setext heading, so that a
// document opened with the cursor at 0 (which shows the block as source)
// drew its YAML as a heading.

/** The last line a frontmatter block may close on. */
export const FRONTMATTER_MAX_LINE = 200;

const FENCE = '---';
// Enough of the input to hold the first lines of an ordinary frontmatter.
const LOOK_AHEAD_CHARS = 64 * 1024;

/** The end of the closing "---" line of a frontmatter block at the start of `text`, or -1. */
export function frontmatterEnd(text) {
  const lineAt = (start) => {
    const br = text.indexOf('\n', start);
    return { text: text.slice(start, br < 0 ? text.length : br), end: br < 0 ? text.length : br, last: br < 0 };
  };
  let line = lineAt(0);
  if (line.text.trim() !== FENCE) return -1;
  for (let n = 2; n <= FRONTMATTER_MAX_LINE && !line.last; n++) {
    line = lineAt(line.end + 1);
    if (line.text.trim() === FENCE) return line.end;
  }
  return -1;
}

function parseFrontmatter(cx, line) {
  if (cx.lineStart !== 0 || line.text.trim() !== FENCE) return false;
  const end = frontmatterEnd(cx.input.read(0, Math.min(cx.input.length, LOOK_AHEAD_CHARS)));
  if (end < 0) return false;
  while (cx.lineStart + line.text.length < end) if (!cx.nextLine()) break;
  cx.nextLine();
  cx.addElement(cx.elt('Frontmatter', 0, end));
  return true;
}

/** The parser extension: tried before the rule the opening line would be. */
export const frontmatterBlock = {
  defineNodes: [{ name: 'Frontmatter', block: true }],
  parseBlock: [{ name: 'Frontmatter', parse: parseFrontmatter, before: 'HorizontalRule' }],
};
