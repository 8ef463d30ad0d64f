// Start-up: the page's steps in their fixed order. Each step is guarded, so
// a failing one is logged and the others still run. Nothing here waits for
// an answer of the native side.
import { appWindow, inShell, listen } from '../core/bridge.js';
import { openExternal, takePendingOpen } from '../core/commands.js';
import { DIRTY_CHANGED, DOCUMENT_REPLACED, DOCUMENT_SAVED, TAB_ACTIVATED, on } from '../core/events.js';
import { installFieldHistory } from '../core/field_history.js';
import { IS_WINDOWS } from '../core/paths.js';
import { currentPath } from '../core/state.js';
import { setStatus } from '../core/status.js';
import { applyStoredTheme, imageSettings, initSettings, openSettings, showPane } from '../dialogs/settings.js';
import { showDefaultHandlerPrompt, wireSystemIntegration } from '../dialogs/system_integration.js';
import { closeDialogEscape, wireCloseDialog } from '../documents/close_dialog.js';
import { closeTab, installCloseRequestHandler } from '../documents/closing.js';
import { saveDocument } from '../documents/document_save.js';
import { dirtyListener } from '../documents/dirty.js';
import { openDocument, routeOpenPaths, setBundleOpeners } from '../documents/document_files.js';
import { createFirstTab, switchTab } from '../documents/document_tabs.js';
import { checkActivatedFile, dismissExternalNotice, watchActiveFile } from '../documents/file_watch.js';
import { releaseRecovery } from '../documents/recovery.js';
import { checkRecovery } from '../documents/recovery_offer.js';
import { tabStore } from '../documents/tab_store.js';
import { renderTabBar, wireTabBar } from '../documents/tabs_view.js';
import { initEditor, installEditorFeatures, loadHtmlInMarkdown } from '../editor/editor_setup.js';
import { installContextMenuClosing, installEditorContextMenu } from '../editor/context_menu.js';
import { editorMenuItems, FORMAT_ACTIONS, wrapSelection } from '../editor/formatting.js';
import { headingFolding } from '../editor/heading_folding.js';
import { installMediaInsertion } from '../export/media_insert.js';
import { editorView } from '../editor/view.js';
import { wireReadingView } from '../views/view_modes.js';
import { watchTyping } from '../core/diagram_renderer.js';
import { EXPORT_CSS } from '../export/render_model.js';
import { checkDiskAccess } from '../live_preview/images.js';
import { livePreviewExtensions, loadMathTypesetter } from '../live_preview/index.js';
import { setWikiHandlers, setWikiRoot } from '../live_preview/wiki_links.js';
import { tableItemsAt } from '../tables/table_model.js';
import { clearTreeRowOfOtherFile, wireFolderBrowser } from '../panels/folder_browser.js';
import { outlineListener, refreshOutline, scheduleOutlineRefresh } from '../panels/outline_panel.js';
import { frontmatterEditorTabActivated, wireFrontmatterEditor } from '../panels/frontmatter_editor.js';
import { showVersion, wireAboutDialog } from '../dialogs/about_dialog.js';
import { checkForUpdates } from '../dialogs/update_notifier.js';
import { applyStoredSidebar, wireSidebarTabs } from '../panels/sidebar_panels.js';
import { countsListener, initStatusBar, refreshCounts, refreshFilePath } from '../panels/status_bar.js';
import { scheduleZnxCheck, znxListener } from '../panels/znx_checker.js';
import { run } from './command_registry.js';
import { handleMenuEvent, handleWindowsShortcut, loadImporters, registerCommands } from './menu_commands.js';

// Each step leaves a mark with its name when it ends (read by the start-up
// benchmark from the page's performance entries).
function step(name, fn) {
  try {
    fn();
  } catch (e) {
    console.error(`start-up step "${name}" failed`, e);
  }
  performance.mark(name);
}

const byId = (id) => document.getElementById(id);

// The export style sheet into the head, once (it also styles #export-render).
function installExportCss() {
  if (byId('export-css')) return;
  const style = document.createElement('style');
  style.id = 'export-css';
  style.textContent = EXPORT_CSS;
  document.head.appendChild(style);
}

/** On Windows and Linux: Ctrl+ in every chord of the titles, the class `win`. */
export function adaptPlatform() {
  if (!IS_WINDOWS) return;
  document.documentElement.classList.add('win');
  for (const el of document.querySelectorAll('[title]')) {
    const title = el.getAttribute('title');
    if (!/[⌘⇧⌥]/.test(title)) continue;
    el.setAttribute('title', title.replaceAll('⌘', 'Ctrl+').replaceAll('⇧', 'Shift+').replaceAll('⌥', 'Alt+'));
  }
}

const isWebLink = (text) => /^https?:/i.test(text);

/** http(s) links and window.open calls go to the system's handler; the page never navigates to them. */
export function routeOutsideLinks() {
  const openWindow = window.open.bind(window);
  window.open = (url, ...rest) => {
    const text = String(url);
    if (isWebLink(text)) {
      openExternal({ url: text }).catch(() => {});
      return null;
    }
    return openWindow(url, ...rest);
  };
  window.addEventListener(
    'click',
    (e) => {
      const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
      if (!link || !isWebLink(link.getAttribute('href'))) return;
      e.preventDefault();
      openExternal({ url: link.href }).catch(() => {});
    },
    true,
  );
}

/** The toolbar is the window's drag region, its children included (but not its controls). */
function wireDragRegion() {
  const region = byId('toolbar');
  const controls = 'button, input, select, textarea, a, [contenteditable]';
  region.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.target.closest(controls)) return;
    if (e.detail === 2) appWindow.toggleMaximize().catch(() => {});
    else appWindow.startDragging().catch(() => {});
  });
}

// Where the program's own controls live. Only a control inside one of these
// runs a command: a rendered document (the reading view, an embed, the export
// container) sits in none of them, so its markup never reaches one.
const COMMAND_BARS = ['toolbar', 'tabbar', 'panel-znx', 'settings-overlay'];

/** A control with `data-command` runs that command; a format button runs the action of its `data-fmt`. */
function wireCommandControls() {
  const clicked = (e, css) => {
    const control = e.target instanceof Element ? e.target.closest(css) : null;
    return control && !control.disabled ? control : null;
  };
  for (const id of COMMAND_BARS) {
    byId(id).addEventListener('click', (e) => {
      const control = clicked(e, '[data-command]');
      if (control) run(control.dataset.command);
    });
  }
  document.querySelector('.editor-toolbar').addEventListener('click', (e) => {
    const fmt = clicked(e, '[data-fmt]')?.dataset.fmt;
    if (fmt && Object.hasOwn(FORMAT_ACTIONS, fmt)) FORMAT_ACTIONS[fmt]();
  });
}

/** The features' parts of the editor, handed to the editor setup before its first state. */
function editorFeatures() {
  return {
    // In this order on every change: the counts, the outline, the ZNX check, the dirty mark.
    listeners: [countsListener(), outlineListener(), znxListener(), dirtyListener()],
    extensions: [headingFolding()],
    livePreview: livePreviewExtensions(),
    keyActions: {
      saveDocument: () => run('save'),
      saveDocumentAs: () => run('save_as'),
      openWithDialog: () => run('open'),
      wrapSelection: (before, after) => wrapSelection(before, after),
      insertLink: () => run('link'),
    },
  };
}

/** Who reacts to the page's named events. */
function wireSignals() {
  on(TAB_ACTIVATED, (detail) => {
    clearTreeRowOfOtherFile(currentPath());
    frontmatterEditorTabActivated(detail);
    watchActiveFile();
    checkActivatedFile();
    refreshFilePath();
    refreshCounts();
    refreshOutline();
    scheduleZnxCheck();
  });
  on(DIRTY_CHANGED, () => {
    refreshFilePath();
    clearTreeRowOfOtherFile(currentPath());
  });
  on(DOCUMENT_REPLACED, () => {
    refreshCounts();
    scheduleOutlineRefresh();
  });
  on(DOCUMENT_SAVED, ({ id, path, clean }) => {
    dismissExternalNotice(id, path);
    if (clean) releaseRecovery(id);
    if (id === tabStore.activeId) watchActiveFile();
  });
}

export function startup() {
  performance.mark('start-up');
  step('platform', adaptPlatform);
  step('status line', initStatusBar);
  step('theme', applyStoredTheme);
  step('export style', installExportCss);
  step('commands', registerCommands);
  step('signals', wireSignals);
  step('wiki links', () => setWikiHandlers((path) => openDocument(path), setStatus));
  step('editor', () => {
    installEditorFeatures(editorFeatures());
    initEditor(byId('editor'));
  });
  step('outside links', routeOutsideLinks);
  step('first tab', createFirstTab);
  step('tab bar', () => wireTabBar({ select: switchTab, close: closeTab }));
  step('frontmatter dialog', wireFrontmatterEditor);
  step('close dialog', () => {
    wireCloseDialog();
    if (inShell()) installCloseRequestHandler();
  });
  step('first render', () => {
    refreshCounts();
    refreshOutline();
    renderTabBar();
  });
  // Typing before any click goes into the document.
  step('focus', () => editorView.focus());
  step('shortcuts', () => {
    if (IS_WINDOWS) window.addEventListener('keydown', handleWindowsShortcut, true);
    installFieldHistory();
  });
  step('settings', initSettings);
  step('folder browser', () =>
    wireFolderBrowser({
      open: async (path, row, line) => {
        await openDocument(path, row, line);
        return currentPath() === path;
      },
      onRoot: setWikiRoot,
    }),
  );
  step('toolbar', () => {
    wireCommandControls();
    wireSidebarTabs();
  });
  step('context menu', () => {
    installContextMenuClosing();
    installEditorContextMenu(() => editorView, editorMenuItems, tableItemsAt);
  });
  step('drag region', wireDragRegion);
  step('reading view', wireReadingView);
  step('diagram queue', watchTyping);
  step('sidebar', applyStoredSidebar);
  step('events', () => {
    setBundleOpeners({
      textpack: async (path) => (await loadImporters()).openTextPack(path),
      textbundle: async (path) => (await loadImporters()).openTextBundle(path),
    });
    listen('menu', ({ payload }) => handleMenuEvent(payload));
    listen('open-file', ({ payload }) => routeOpenPaths(payload));
  });
  step('pending opens', () => {
    takePendingOpen()
      .then((paths) => {
        if (Array.isArray(paths) && paths.length) return routeOpenPaths(paths);
      })
      .catch(() => {});
  });
  step('recovery', () => checkRecovery());
  step('disk access', checkDiskAccess);
  step('about dialog', () => {
    wireAboutDialog();
    if (inShell()) showVersion();
  });
  step('system integration', () => {
    wireSystemIntegration({ openSettings, showPane });
    if (inShell()) setTimeout(() => showDefaultHandlerPrompt(), 2500);
  });
  step('update check', () => {
    if (inShell()) setTimeout(() => checkForUpdates(true), 5000);
  });
  step('escape', () =>
    window.addEventListener('keydown', (e) => {
      if (closeDialogEscape(e)) e.preventDefault();
    }),
  );
  // What the first screen does not need comes after its first frame.
  step('later parts', () =>
    requestAnimationFrame(() =>
      setTimeout(() => {
        loadHtmlInMarkdown().catch(() => {});
        loadMathTypesetter().catch(() => {});
      }, 0),
    ),
  );
  // Pasted images and dropped files, last of all.
  step('media', () =>
    installMediaInsertion(
      { imageSettings, saveDocument, routeOpenPaths, importDocx: (path) => run('import_docx', path) },
      { shell: inShell() },
    ),
  );
}
