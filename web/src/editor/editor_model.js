// Pure parts of the editor setup: its fixed texts, the big-document limit,
// the first-start choice of the welcome document, the lines that focus mode
// dims, the pattern of outside addresses and where a code span ends. No DOM,
// no native channel.
import { syntaxTree } from '@codemirror/language';

/** Texts longer than this (UTF-16 code units) get a plain editor state. */
export const BIG_DOC_CHARS = 3_000_000;

/** The editor's phrase table, read by the search panel and the go-to-line dialog. */
export const SEARCH_PHRASES = Object.freeze({
  Find: '查找',
  Replace: '替换',
  next: '下一个',
  previous: '上一个',
  all: '全部',
  'match case': '区分大小写',
  'by word': '全词匹配',
  regexp: '正则',
  replace: '替换',
  'replace all': '全部替换',
  close: '关闭',
  'current match': '当前',
  'on line': '于行',
  'Go to line': '跳转到行',
  go: '跳转',
});

/** The document shown on the very first start; `prefix` names the chord modifier ("Ctrl+"). */
export function welcomeText(prefix) {
  return [
    '# Nibrel',
    '',
    '轻 · 纯文本 · 不卡 · 读写一体。',
    '',
    `点左上「打开文件夹」浏览你的 .md，侧栏可全文搜索；切到「大纲」看标题结构；文档内按 ${prefix}F 搜索。`,
    '',
  ].join('\n');
}

/** The text shown while the document is empty. */
export function placeholderText(prefix) {
  return `开始输入…    ${prefix}O 打开 · 把 .md 拖进来 · 左上「打开文件夹」浏览`;
}

const WELCOMED_KEY = 'nibrel.welcomed';

/**
 * The text the editor starts with: the welcome document when the settings
 * hold no "nibrel.welcomed" yet (which is then stored at once), otherwise
 * the empty text. When the settings cannot be read the editor starts empty.
 */
export function initialEditorText(storage, welcome) {
  let first;
  try {
    first = storage.getItem(WELCOMED_KEY) === null;
  } catch {
    return '';
  }
  if (!first) return '';
  try {
    storage.setItem(WELCOMED_KEY, '1');
  } catch {
    // still shown; the next start offers it again
  }
  return welcome;
}

/**
 * Starts of the lines that focus mode dims: every line of the given ranges
 * (in document order, each once) except the line holding `cursor`.
 */
export function focusDimLineStarts(doc, ranges, cursor) {
  const cursorLine = doc.lineAt(cursor).from;
  const starts = [];
  let last = -1;
  for (const { from, to } of ranges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      if (line.from > last) {
        if (line.from !== cursorLine) starts.push(line.from);
        last = line.from;
      }
      pos = line.to + 1;
    }
  }
  return starts;
}

// http, https and ftp addresses, as the hyperlink extension finds them by
// default. Handing it the pattern explicitly makes it search only the drawn
// part of the document, line by line, instead of the whole text on every
// change. It must stay global: the extension walks every match of a line.
export const HYPERLINK_REGEXP = /\b((?:https?|ftp):\/\/[^\s/$.?#].[^\s]*\b(?:\/)?)/gi;

// A line whose first character after the indentation, and after any quote,
// list and heading marks (with a task's box), is a letter, or a letter after
// inline openers (an emphasis's stars or underscores, a strikethrough's
// tildes, one or two backticks, one dollar, a link's, a picture's or a wiki
// link's brackets, an opening bracket or quote, a "#" with no space after
// it, an emoji) and after a number: no block syntax begins there but those
// marks, and an edit after that letter changes none of them and cannot make
// one, except where the openers hold a bracket: such a line may define a
// link label, or be a "[toc]" (see BRACKET_BLOCK). Three backticks or
// tildes, or two dollars, would open a fence, so a run of them is no opener,
// nor is an embedding's "![[". (A heading's text is a table of contents'
// entry: the contents' field reads the edited line again itself.)
const LETTER_FIRST = /^[ \t]*(?:(?:>[ \t]?|(?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?|#{1,6}[ \t]+)[ \t]*)*((?:[*_]{1,3}|~~(?!~)|`{1,2}(?!`)|\$(?!\$)|!\[(?!\[)|\[{1,2}|#{1,6}(?=\p{L})|\p{Extended_Pictographic}[\u{FE0F}\u{200D}\p{Extended_Pictographic}]*[ \t]*|[("'“‘「『（《【])*)(?:\d[\d.,:%]*[ \t]*)?\p{L}/u;
// What a line whose openers hold a bracket may be besides running text: a
// link label's definition ("[label]: destination", also after a list or
// quote mark) or a table of contents. Either is a block.
const BRACKET_BLOCK = /\]:|^\s*\[toc\]\s*$/i;
// Blocks whose end a letter-first line of theirs may hold, or whose extent
// its text decides: a definition's label, address and title may go on over
// lines of their own, and an HTML block or comment ends on the line that
// holds its end ("-->", "</pre>", …). An edit there changes which lines
// after it are blocks of their own.
const LINE_DECIDED_BLOCKS = new Set(['LinkReference', 'HTMLBlock', 'CommentBlock', 'ProcessingInstructionBlock']);

// Whether the line starting at `pos` lies in such a block of `state`'s
// syntax tree, or the tree does not reach its end `to`.
function inLineDecidedBlock(state, pos, to) {
  const tree = syntaxTree(state);
  if (tree.length < to) return true;
  for (let node = tree.resolveInner(pos, 1); node; node = node.parent) if (LINE_DECIDED_BLOCKS.has(node.name)) return true;
  return false;
}
// A table's delimiter row, under which a line with "|" becomes a header.
const DELIMITER_ROW = /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

/**
 * True when `tr` changes the text of one line only, after the line's first
 * letter, and that line starts with a letter (after any quote, list and
 * heading marks and inline openers) before and after, is no table's header
 * (a line with "|" over a delimiter row), no link definition and no table of
 * contents, and lies in no definition or HTML block (see
 * LINE_DECIDED_BLOCKS); every selection range, before and after, lies on
 * that line. Such an edit (a letter typed or deleted in running text, a list
 * item's, a quote's, a heading's or a line's after its link or code
 * included) leaves the document's blocks as they were: what was found per
 * block elsewhere only moves with the change, and any block holding the
 * line is touched by the cursor before and after.
 * With `drawn` (a RangeSet of what a field draws) no range of it may reach
 * the line: a block drawn whatever the cursor does (a table) holds text the
 * edit changes.
 */
export function isInLineEdit(tr, drawn = null) {
  const line = inLineEditedLine(tr);
  if (!line) return false;
  let reached = false;
  drawn?.between(line.from, line.to, () => {
    reached = true;
    return false;
  });
  return !reached;
}

// The line of the text before `tr` that an in-line edit changed (all of
// isInLineEdit but the drawn set), or null; every block field asks it of
// the same transaction, so it is worked out once.
const editedLines = new WeakMap();
function inLineEditedLine(tr) {
  let line = editedLines.get(tr);
  if (line === undefined) editedLines.set(tr, (line = findInLineEditedLine(tr)));
  return line;
}

function findInLineEditedLine(tr) {
  if (!tr.docChanged) return null;
  const oldDoc = tr.startState.doc;
  const newDoc = tr.state.doc;
  let line = null;
  let ok = true;
  tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    if (!ok) return;
    const old = oldDoc.lineAt(fromA);
    if (toA > old.to || inserted.lines > 1 || (line && line.from !== old.from)) ok = false;
    else line ??= old;
  });
  if (!ok || !line) return null;
  const indentAndFirst = LETTER_FIRST.exec(line.text);
  if (!indentAndFirst) return null;
  let firstEdit = Infinity;
  tr.changes.iterChangedRanges((fromA) => (firstEdit = Math.min(firstEdit, fromA)));
  if (firstEdit < line.from + indentAndFirst[0].length) return null;
  const now = newDoc.lineAt(tr.changes.mapPos(line.from, -1));
  if (!LETTER_FIRST.test(now.text)) return null;
  if (indentAndFirst[1].includes('[') && (BRACKET_BLOCK.test(line.text) || BRACKET_BLOCK.test(now.text))) return null;
  const overDelimiter = (doc, l) => l.text.includes('|') && l.number < doc.lines && DELIMITER_ROW.test(doc.line(l.number + 1).text);
  if (overDelimiter(oldDoc, line) || overDelimiter(newDoc, now)) return null;
  const onLine = (selection, l) => selection.ranges.every((r) => r.from >= l.from && r.to <= l.to);
  if (!onLine(tr.startState.selection, line) || !onLine(tr.state.selection, now)) return null;
  if (inLineDecidedBlock(tr.startState, line.from, line.to) || inLineDecidedBlock(tr.state, now.from, now.to)) return null;
  return line;
}

/**
 * Where the code span opened by the run of backticks at `i` of a line ends:
 * the offset after the next run of just as many backticks, or -1 when no
 * such run follows (the backticks are then text).
 */
export function codeSpanEnd(text, i) {
  let run = 1;
  while (text.charCodeAt(i + run) === 96 /* ` */) run++;
  for (let j = i + run; j < text.length; ) {
    if (text.charCodeAt(j) !== 96) {
      j++;
      continue;
    }
    let k = 1;
    while (text.charCodeAt(j + k) === 96) k++;
    if (k === run) return j + k;
    j += k;
  }
  return -1;
}
