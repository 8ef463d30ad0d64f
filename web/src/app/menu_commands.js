// What each native menu item and toolbar button does, the listener of the
// event "menu", recent files, and the Ctrl chords that the page routes to the
// same commands. Start-up registers the tables with the command registry.
import { appWindow } from '../core/bridge.js';
import { clearRecents, pathsExist, removeRecent } from '../core/commands.js';
import { once } from '../core/lazy_modules.js';
import { setStatus } from '../core/status.js';
import { FORMAT_ACTIONS, openFind, setHeadingLevel } from '../editor/formatting.js';
import { foldAllHeadings, unfoldAllHeadings } from '../editor/heading_folding.js';
import { editorView } from '../editor/view.js';
import { toggleBigDoc, toggleFocus, toggleReading, toggleSource, toggleTypewriter } from '../views/view_modes.js';
import { closeQuestionOpen } from '../documents/close_dialog.js';
import { closeTab, quitApp } from '../documents/closing.js';
import { openDocument, openWithDialog } from '../documents/document_files.js';
import { saveDocument, saveDocumentAs } from '../documents/document_save.js';
import { newTab } from '../documents/document_tabs.js';
import { tabStore } from '../documents/tab_store.js';
import { openAbout, openDocs } from '../dialogs/about_dialog.js';
import { cycleTheme, openSettings, resetZoom, toggleLineNumbers, zoomBy } from '../dialogs/settings.js';
import { checkForUpdates } from '../dialogs/update_notifier.js';
import { openFolder, searchNow } from '../panels/folder_browser.js';
import { openFrontmatterEditor } from '../panels/frontmatter_editor.js';
import { toggleSidebar } from '../panels/sidebar_panels.js';
import { registerAll, run } from './command_registry.js';
import { shortcutAction } from './shortcut_table.js';

const ignore = () => {};

// The modules of the menu's exports, the imports and the version history
// dialog, which wires its controls when it first loads.
const loadExporters = once(() => import('../export/exporters.js'));
const loadWordExport = once(() => import('../export/word_export.js'));
const loadBundleExport = once(() => import('../export/bundle_export.js'));
export const loadImporters = once(() => import('../export/importers.js'));
const loadVersionHistory = once(() =>
  import('../dialogs/version_history.js').then((m) => {
    m.wireVersionHistory();
    return m;
  }),
);

/**
 * A command of a module loaded on first use (core/lazy_modules.js): run
 * before the module is in, it waits for it; a failed load is reported.
 */
const later = (load, use) => async (...args) => {
  let mod;
  try {
    mod = await load();
  } catch (e) {
    setStatus(`功能加载失败：${e?.message ?? e}`);
    return undefined;
  }
  return use(mod, ...args);
};

const pandocExport = (id) => later(loadBundleExport, (m) => m.exportWithPandoc(...m.PANDOC_EXPORTS[id]));

/** Menu item id -> action. */
export const MENU_COMMANDS = Object.freeze({
  new: () => newTab(),
  quit: () => quitApp(),
  close_tab: () => closeTab(tabStore.activeId),
  close_window: () => appWindow.close().catch((e) => setStatus(`关闭窗口失败：${e}`)),
  open: () => openWithDialog(),
  open_folder: () => openFolder(),
  save: () => saveDocument(),
  save_as: () => saveDocumentAs(),
  find: () => openFind(),
  bold: FORMAT_ACTIONS.bold,
  italic: FORMAT_ACTIONS.italic,
  code: FORMAT_ACTIONS.code,
  link: FORMAT_ACTIONS.link,
  h1: () => setHeadingLevel(1),
  h2: () => setHeadingLevel(2),
  h3: () => setHeadingLevel(3),
  ul: FORMAT_ACTIONS.list,
  quote: FORMAT_ACTIONS.quote,
  codeblock: FORMAT_ACTIONS.codeblock,
  table: FORMAT_ACTIONS.table,
  hr: FORMAT_ACTIONS.hr,
  zoom_in: () => zoomBy(1),
  zoom_out: () => zoomBy(-1),
  zoom_reset: () => resetZoom(),
  toggle_sidebar: () => toggleSidebar(),
  check_update: () => checkForUpdates(false),
  versions: later(loadVersionHistory, (m) => m.openVersionHistory()),
  about: () => openAbout(),
  docs: () => openDocs(),
  export_pdf: later(loadExporters, (m) => m.exportPdf()),
  export_html: later(loadExporters, (m) => m.exportHtml()),
  export_docx: later(loadWordExport, (m) => m.exportDocx()),
  export_epub: pandocExport('export_epub'),
  export_latex: pandocExport('export_latex'),
  export_rtf: pandocExport('export_rtf'),
  export_rst: pandocExport('export_rst'),
  export_textbundle: later(loadBundleExport, (m) => m.exportBundle(false)),
  export_textpack: later(loadBundleExport, (m) => m.exportBundle(true)),
  import_textbundle: later(loadImporters, (m) => m.openBundleDialog(false)),
  import_textpack: later(loadImporters, (m) => m.openBundleDialog(true)),
  // A dropped Word file comes with its path; the menu item asks for one.
  import_docx: later(loadImporters, (m, path) => m.importDocx(typeof path === 'string' ? path : null)),
  toggle_source: () => toggleSource(),
  toggle_focus: () => toggleFocus(),
  toggle_typewriter: () => toggleTypewriter(),
  toggle_reading: () => toggleReading(),
  toggle_bigdoc: () => toggleBigDoc(),
  toggle_lines: () => toggleLineNumbers(),
  recent_clear: () => clearRecents().catch(ignore),
  fold_all: () => foldAllHeadings(editorView),
  unfold_all: () => unfoldAllHeadings(editorView),
});

/**
 * Commands of controls in the page that no menu item has: toolbar buttons
 * (index.html names them in `data-command`) and the folder search field.
 * The format bar's buttons run their actions by `data-fmt` (startup.js).
 */
export const PAGE_COMMANDS = Object.freeze({
  theme: () => cycleTheme(),
  settings: () => openSettings(),
  edit_frontmatter: () => openFrontmatterEditor(),
  folder_search: () => searchNow(),
});

/** Start-up: every command of the page into the registry. */
export function registerCommands() {
  registerAll(MENU_COMMANDS);
  registerAll(PAGE_COMMANDS);
}

const RECENT_PREFIX = 'recent:';

/** The listener of the event "menu": an id, "recent:<path>" or "quit". */
export function handleMenuEvent(payload) {
  if (closeQuestionOpen() || typeof payload !== 'string') return;
  if (payload.startsWith(RECENT_PREFIX)) {
    openRecent(payload.slice(RECENT_PREFIX.length));
    return;
  }
  run(payload);
}

/** Opens a recent file, or drops it from the list when it is gone. */
export async function openRecent(path) {
  let exists = true;
  try {
    const answer = await pathsExist({ paths: [path] });
    if (Array.isArray(answer) && answer[0] === false) exists = false;
  } catch {
    // a failing check never hides the file
  }
  if (!exists) {
    setStatus('文件已不存在，已从「最近打开」移除');
    removeRecent({ path }).catch(ignore);
    return;
  }
  await openDocument(path);
}

/** Capturing key-down listener: the page's Ctrl chords act before the editor sees them. */
export function handleWindowsShortcut(event) {
  const { id, prevent, stop } = shortcutAction(event);
  if (prevent) event.preventDefault();
  if (stop) event.stopPropagation();
  if (id && !closeQuestionOpen()) run(id);
}
