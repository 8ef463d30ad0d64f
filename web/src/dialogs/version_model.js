// The version dialog's pure parts: the line diff, the diff view's rows with
// long unchanged runs folded, and the time and size texts. No DOM, no
// native channel.
import { fileName } from '../core/paths.js';

export const DIFF_MAX_LINES = 40000;
export const DIFF_MAX_EDITS = 4000;
/** Unchanged lines kept on each side of a fold. */
export const DIFF_CONTEXT = 2;

export const DIFF_TOO_LARGE = '文档过大或差异过多，无法逐行对比（可切「内容」直接查看该版本）';

/** The lines of a text: split at every "\n" and nowhere else (a "\r" stays in its line). */
const linesOf = (text) => String(text).split('\n');

/**
 * The line diff that turns `oldText` into `newText` (Myers' O(ND) greedy
 * algorithm with the trace of every pass kept for reading the path back):
 * a list of { type: "same" | "del" | "add", text }, or null when the two
 * texts together have more than maxLines lines or more than maxEdits lines
 * would have to be added and deleted. In each changed stretch the deleted
 * lines come before the added ones.
 */
export function lineDiff(oldText, newText, maxLines = DIFF_MAX_LINES, maxEdits = DIFF_MAX_EDITS) {
  const oldLines = linesOf(oldText);
  const newLines = linesOf(newText);
  const a = oldLines.length;
  const b = newLines.length;
  if (a + b > maxLines) return null;

  // Lines compared as numbers: equal numbers for equal texts.
  const ids = new Map();
  const idOf = (line) => {
    let id = ids.get(line);
    if (id === undefined) ids.set(line, (id = ids.size));
    return id;
  };
  const A = Int32Array.from(oldLines, idOf);
  const B = Int32Array.from(newLines, idOf);

  const N = a + b;
  const off = N + 1;
  const V = new Int32Array(2 * N + 3);
  const trace = [];
  const last = Math.min(N, maxEdits);
  let done = false;
  for (let D = 0; D <= last && !done; D++) {
    const lo = Math.max(-D - 1, -N);
    const hi = Math.min(D + 1, N);
    trace.push(V.slice(lo + off, hi + off + 1));
    for (let k = -D; k <= D; k += 2) {
      let x = k === -D || (k !== D && V[k - 1 + off] < V[k + 1 + off]) ? V[k + 1 + off] : V[k - 1 + off] + 1;
      let y = x - k;
      while (x < a && y < b && A[x] === B[y]) {
        x++;
        y++;
      }
      V[k + off] = x;
      if (x >= a && y >= b) {
        done = true;
        break;
      }
    }
  }
  if (!done) return null;

  const out = [];
  let x = a;
  let y = b;
  for (let D = trace.length - 1; D >= 0; D--) {
    const S = trace[D];
    const lo = Math.max(-D - 1, -N);
    const at = (k) => S[k - lo];
    const k = x - y;
    const p = k === -D || (k !== D && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const px = at(p);
    const py = px - p;
    while (x > px && y > py) {
      out.push({ type: 'same', text: oldLines[x - 1] });
      x--;
      y--;
    }
    if (D > 0) {
      if (x === px) {
        out.push({ type: 'add', text: newLines[y - 1] });
        y--;
      } else {
        out.push({ type: 'del', text: oldLines[x - 1] });
        x--;
      }
    }
  }
  return out.reverse();
}

/** Numbers of added and deleted lines. */
export function diffCounts(diff) {
  let add = 0;
  let del = 0;
  for (const line of diff) {
    if (line.type === 'add') add++;
    else if (line.type === 'del') del++;
  }
  return { add, del };
}

/** The first row of the diff view. */
export function diffStatText({ add, del }) {
  return add > 0 || del > 0
    ? `该版本 → 当前：+${add} 行 · \u2212${del} 行（+ 当前新增，\u2212 该版本才有）`
    : '该版本与当前文档内容相同';
}

const PREFIX = { add: '+ ', del: '\u2212 ', same: '  ' };

/** A diff line as the view shows it: its prefix, then its text. */
export const diffLineText = (line) => PREFIX[line.type] + line.text;

/** The fold of k unchanged lines. */
export const skipText = (k) => `\u22ef ${k} 行相同 \u22ef`;

/**
 * The rows of the diff view: every changed line, and each run of unchanged
 * lines whole when it is short, else its first and last DIFF_CONTEXT lines
 * around a { skip: n } row. A diff without changes shows every line.
 */
export function diffRows(diff) {
  const { add, del } = diffCounts(diff);
  if (add === 0 && del === 0) return diff.slice();
  const rows = [];
  let i = 0;
  while (i < diff.length) {
    if (diff[i].type !== 'same') {
      rows.push(diff[i++]);
      continue;
    }
    let j = i;
    while (j < diff.length && diff[j].type === 'same') j++;
    const k = j - i;
    if (k > 2 * DIFF_CONTEXT + 1) {
      rows.push(...diff.slice(i, i + DIFF_CONTEXT), { skip: k - 2 * DIFF_CONTEXT }, ...diff.slice(j - DIFF_CONTEXT, j));
    } else {
      rows.push(...diff.slice(i, j));
    }
    i = j;
  }
  return rows;
}

/**
 * What the diff view shows of turning `oldText` into `newText`: the counts
 * and the rows (see diffRows), or null when the texts are too large to compare.
 */
export function diffSummary(oldText, newText) {
  const diff = lineDiff(oldText, newText);
  return diff === null ? null : { counts: diffCounts(diff), rows: diffRows(diff) };
}

const two = (n) => String(n).padStart(2, '0');

/** Local date and time, "YYYY-MM-DD HH:MM:SS". */
export function formatVersionTime(ms) {
  const d = new Date(Number(ms));
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** "512 B", "1.0 KB", "3.4 MB": one rounded decimal above a kilobyte. */
export function formatVersionSize(bytes) {
  const n = Number(bytes);
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(1)} MB`;
}

/** The name of a path's file: the text after its last slash or backslash. */
export const fileNameOf = (path) => fileName(String(path), true);
