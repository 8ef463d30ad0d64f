// The formatting commands on the editor: each one changes the active
// document as one transaction and gives the editor the focus. Also the
// format toolbar's actions and the editor's own context-menu items.
import { openSearchPanel } from '@codemirror/search';
import { editorView } from './view.js';
import * as model from './formatting_model.js';

function run(command, ...args) {
  const view = editorView;
  if (!view) return;
  view.dispatch(model[command](view.state, ...args));
  view.focus();
}

export const wrapSelection = (before, after) => run('wrapSelection', before, after);
export const toggleLinePrefix = (prefix) => run('toggleLinePrefix', prefix);
export const setHeadingLevel = (level) => run('setHeadingLevel', level);
export const insertLink = () => run('insertLink');
export const insertImage = () => run('insertImage');
export const insertTable = () => run('insertTable');
export const insertCodeBlock = () => run('insertCodeBlock');
export const insertMathBlock = () => run('insertMathBlock');
export const insertHr = () => run('insertHr');
export const selectAllText = () => run('selectAll');

/** The action of each format-toolbar button, by its `data-fmt`. */
export const FORMAT_ACTIONS = Object.freeze(
  Object.fromEntries(Object.entries(model.FORMAT_BUTTONS).map(([fmt, [command, ...args]]) => [fmt, () => run(command, ...args)])),
);

/** Replaces every selection range by the clipboard's text; a refused or empty clipboard does nothing. */
export async function pasteFromClipboard() {
  const view = editorView;
  if (!view) return;
  try {
    const text = await navigator.clipboard.readText();
    if (text) view.dispatch(view.state.replaceSelection(text));
  } catch {
    // no permission or no text: nothing to paste
  }
  view.focus();
}

function webViewCommand(name) {
  editorView?.focus();
  document.execCommand(name);
}

/** The search panel: opened, or its field focused with its text selected when it is open. */
export function openFind() {
  const view = editorView;
  if (!view) return;
  const field = view.dom.querySelector('.cm-search [main-field]');
  if (field) {
    field.focus();
    field.select();
  } else {
    openSearchPanel(view);
  }
}

/** The editor's own context-menu items. */
export function editorMenuItems() {
  return [
    { label: '剪切', run: () => webViewCommand('cut') },
    { label: '复制', run: () => webViewCommand('copy') },
    { label: '粘贴', run: () => pasteFromClipboard() },
    { label: '全选', run: selectAllText },
    'sep',
    { label: '加粗', run: () => wrapSelection('**', '**') },
    { label: '斜体', run: () => wrapSelection('*', '*') },
    { label: '行内代码', run: () => wrapSelection('`', '`') },
    { label: '链接', run: insertLink },
    'sep',
    { label: '一级标题', run: () => setHeadingLevel(1) },
    { label: '二级标题', run: () => setHeadingLevel(2) },
    { label: '无序列表', run: () => toggleLinePrefix('- ') },
    { label: '引用', run: () => toggleLinePrefix('> ') },
    { label: '代码块', run: insertCodeBlock },
    { label: '插入表格', run: insertTable },
    'sep',
    { label: '查找…', run: openFind },
  ];
}
