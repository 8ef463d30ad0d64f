// What each native menu item does, the listener of the event "menu", recent
// files, and the Ctrl chords that the page routes to the same commands.
import { openSearchPanel } from '@codemirror/search';
import { appWindow, invoke } from './bridge.js';
import { closeQuestionOpen, closeTab, activeTabId, newTab, quitApp } from './document_tabs.js';
import { openDocument, openWithDialog, saveDocument, saveDocumentAs } from './document_files.js';
import { editorView } from './editor_setup.js';
import { insertLink, wrapSelection } from './formatting.js';
import { shortcutAction } from './shortcut_table.js';
import { toggleSidebar } from './sidebar_panels.js';
import { reportNotReady, setStatus } from './status_bar.js';

const ignore = () => {};
const notReady = (feature) => () => reportNotReady(feature);

/** Menu item id -> action. Actions are started, not awaited; each reports its own failure. */
export const MENU_COMMANDS = Object.freeze({
  new: () => newTab(),
  quit: () => quitApp(),
  close_tab: () => closeTab(activeTabId),
  close_window: () => appWindow.close().catch((e) => setStatus(`关闭窗口失败：${e}`)),
  open: () => openWithDialog(),
  open_folder: notReady('打开文件夹'),
  save: () => saveDocument(),
  save_as: () => saveDocumentAs(),
  find: () => openSearchPanel(editorView),
  bold: () => wrapSelection('**', '**'),
  italic: () => wrapSelection('*', '*'),
  code: () => wrapSelection('`', '`'),
  link: () => insertLink(),
  h1: notReady('一级标题'),
  h2: notReady('二级标题'),
  h3: notReady('三级标题'),
  ul: notReady('无序列表'),
  quote: notReady('引用'),
  codeblock: notReady('代码块'),
  table: notReady('表格'),
  hr: notReady('分割线'),
  zoom_in: notReady('放大'),
  zoom_out: notReady('缩小'),
  zoom_reset: notReady('实际大小'),
  toggle_sidebar: () => toggleSidebar(),
  check_update: notReady('检查更新'),
  versions: notReady('版本历史'),
  about: notReady('关于 Nibrel'),
  docs: notReady('使用文档'),
  export_pdf: notReady('导出为 PDF'),
  export_html: notReady('导出为 HTML'),
  export_docx: notReady('导出为 Word'),
  export_epub: notReady('导出 EPUB'),
  export_latex: notReady('导出 LaTeX'),
  export_rtf: notReady('导出 RTF'),
  export_rst: notReady('导出 reStructuredText'),
  export_textbundle: notReady('导出为 TextBundle'),
  export_textpack: notReady('导出为 TextPack'),
  import_textbundle: notReady('打开 TextBundle'),
  import_textpack: notReady('打开 TextPack'),
  import_docx: notReady('从 Word 导入'),
  toggle_source: notReady('源代码模式'),
  toggle_focus: notReady('专注模式'),
  toggle_typewriter: notReady('打字机模式'),
  toggle_reading: notReady('阅读模式'),
  toggle_bigdoc: notReady('大文档模式'),
  toggle_lines: notReady('行号'),
  recent_clear: () => invoke('clear_recents').catch(ignore),
  fold_all: notReady('折叠所有标题'),
  unfold_all: notReady('展开所有标题'),
});

/** Runs the entry of an id; an id without an entry does nothing. */
export function runMenuCommand(id) {
  if (typeof id !== 'string' || !Object.hasOwn(MENU_COMMANDS, id)) return;
  MENU_COMMANDS[id]();
}

const RECENT_PREFIX = 'recent:';

/** The listener of the event "menu": an id, "recent:<path>" or "quit". */
export function handleMenuEvent(payload) {
  if (closeQuestionOpen() || typeof payload !== 'string') return;
  if (payload.startsWith(RECENT_PREFIX)) {
    openRecent(payload.slice(RECENT_PREFIX.length));
    return;
  }
  runMenuCommand(payload);
}

/** Opens a recent file, or drops it from the list when it is gone. */
export async function openRecent(path) {
  let exists = true;
  try {
    const answer = await invoke('paths_exist', { paths: [path] });
    if (Array.isArray(answer) && answer[0] === false) exists = false;
  } catch {
    // a failing check never hides the file
  }
  if (!exists) {
    setStatus('文件已不存在，已从「最近打开」移除');
    invoke('remove_recent', { path }).catch(ignore);
    return;
  }
  await openDocument(path);
}

/** Capturing key-down listener: the page's Ctrl chords act before the editor sees them. */
export function handleWindowsShortcut(event) {
  const { id, prevent, stop } = shortcutAction(event);
  if (prevent) event.preventDefault();
  if (stop) event.stopPropagation();
  if (id && !closeQuestionOpen()) runMenuCommand(id);
}
