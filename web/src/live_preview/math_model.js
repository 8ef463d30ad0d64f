// Where formulas are in a text: inline ones between single dollar signs on
// one line, display ones between two lines that hold only "$$". An escaped
// dollar "\$" neither opens nor closes a formula.

const isSpace = (c) => c === ' ' || c === '\t' || c === '\r' || c === '\f' || c === '\v' || c === '\u00a0';

/**
 * Every inline formula of `text` in order, without overlaps: a "$", a run of
 * one or more characters holding no unescaped "$" and no line break that
 * begins and ends with a non-space character, and a "$". Returns
 * [{ from, to, tex }] with offsets into `text` (from at the opening "$", to
 * after the closing one).
 */
export function findInlineMath(text) {
  const found = [];
  const n = text.length;
  let i = 0;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (c === 92 /* \ */) {
      i += 2;
      continue;
    }
    if (c !== 36 /* $ */) {
      i++;
      continue;
    }
    // The run up to the next unescaped "$" on this line.
    let j = i + 1;
    let close = -1;
    while (j < n) {
      const d = text.charCodeAt(j);
      if (d === 10 /* \n */) break;
      if (d === 92 && j + 1 < n && text.charCodeAt(j + 1) !== 10) {
        j += 2;
        continue;
      }
      if (d === 36) {
        close = j;
        break;
      }
      j++;
    }
    if (close > i + 1 && !isSpace(text[i + 1]) && !isSpace(text[close - 1])) {
      found.push({ from: i, to: close + 1, tex: text.slice(i + 1, close) });
      i = close + 1;
    } else {
      // This "$" opens nothing; the next one may.
      i = close > 0 ? close : j;
    }
  }
  return found;
}

/**
 * The display formulas of a document (a CodeMirror Text): pairs of lines
 * whose trimmed text is "$$", paired strictly top to bottom, with at least
 * one line between them. Returns [{ from, to, tex }]: from the start of the
 * opening line to the end of the closing one; tex the lines in between.
 */
export function findMathBlocks(doc) {
  const blocks = [];
  let pos = 0;
  let open = -1; // start of the opening line
  let openEnd = -1; // end of the opening line
  let lineNo = 0;
  let openLine = 0;
  for (const iter = doc.iterLines(); !iter.next().done; ) {
    const text = iter.value;
    lineNo++;
    if (text.includes('$$') && text.trim() === '$$') {
      if (open < 0) {
        open = pos;
        openEnd = pos + text.length;
        openLine = lineNo;
      } else {
        if (lineNo > openLine + 1) {
          blocks.push({ from: open, to: pos + text.length, tex: doc.sliceString(openEnd + 1, pos - 1) });
        }
        open = -1;
      }
    }
    pos += text.length + 1;
  }
  return blocks;
}

/**
 * True when the innermost syntax node at `pos` of `tree` (one that starts
 * there counts), or any node around it, is code: its name holds "Code".
 */
export function isInsideCode(tree, pos) {
  for (let node = tree.resolveInner(pos, 1); node; node = node.parent) {
    if (node.name.includes('Code')) return true;
  }
  return false;
}
