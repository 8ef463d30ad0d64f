// Pure parts of the editor setup: its fixed texts, the big-document limit,
// the first-start choice of the welcome document, the lines that focus mode
// dims and the pattern of outside addresses. No DOM, no native channel.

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
