// Start-up: the page's steps in their fixed order. Each step is guarded, so
// a failing one is logged and the others still run. Nothing here waits for
// an answer of the native side.
import { appWindow, inShell, invoke, listen } from './bridge.js';
import {
  closeDialogEscape,
  createFirstTab,
  installCloseRequestHandler,
  renderTabBar,
  wireCloseDialog,
} from './document_tabs.js';
import { checkRecovery, openWithDialog, routeOpenPaths, saveDocument } from './document_files.js';
import { initEditor } from './editor_setup.js';
import { handleMenuEvent, handleWindowsShortcut } from './menu_commands.js';
import { refreshOutline } from './outline_panel.js';
import { applyStoredSidebar, toggleSidebar, wireSidebarTabs } from './sidebar_panels.js';
import { IS_WINDOWS, setIsDarkTheme } from './state.js';
import { initStatusBar, refreshCounts, reportNotReady } from './status_bar.js';

function step(name, fn) {
  try {
    fn();
  } catch (e) {
    console.error(`start-up step "${name}" failed`, e);
  }
}

const byId = (id) => document.getElementById(id);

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

/** The stored theme and skin, on <html> before the first paint. */
export function applyStoredTheme() {
  const theme = localStorage.getItem('nibrel.theme') || 'auto';
  const skin = localStorage.getItem('nibrel.skin') || 'default';
  const dark = theme === 'dark' || (theme === 'auto' && window.matchMedia('(prefers-color-scheme: dark)').matches);
  setIsDarkTheme(dark);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
  document.documentElement.dataset.skin = skin;
}

const isWebLink = (text) => /^https?:/i.test(text);

/** http(s) links and window.open calls go to the system's handler; the page never navigates to them. */
export function routeOutsideLinks() {
  const openWindow = window.open.bind(window);
  window.open = (url, ...rest) => {
    const text = String(url);
    if (isWebLink(text)) {
      invoke('open_external', { url: text }).catch(() => {});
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
      invoke('open_external', { url: link.href }).catch(() => {});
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

function wireToolbar() {
  byId('btn-open').addEventListener('click', () => openWithDialog());
  byId('btn-open-folder').addEventListener('click', () => reportNotReady('打开文件夹'));
  byId('btn-save').addEventListener('click', () => saveDocument());
  byId('btn-reading').addEventListener('click', () => reportNotReady('阅读模式'));
  for (const button of document.querySelectorAll('.editor-toolbar [data-fmt]'))
    button.addEventListener('click', () => reportNotReady(button.title.replace(/\s*\(.*\)$/, '')));
  byId('btn-sidebar').addEventListener('click', () => toggleSidebar());
  wireSidebarTabs();
  byId('znx-edit-fm').addEventListener('click', () => reportNotReady('编辑 frontmatter'));
}

export function startup() {
  step('platform', adaptPlatform);
  step('status line', initStatusBar);
  step('theme', applyStoredTheme);
  step('editor', () => initEditor(byId('editor')));
  step('outside links', routeOutsideLinks);
  step('first tab', createFirstTab);
  step('close dialog', () => {
    wireCloseDialog();
    if (inShell()) installCloseRequestHandler();
  });
  step('first render', () => {
    refreshCounts();
    refreshOutline();
    renderTabBar();
  });
  step('shortcuts', () => {
    if (IS_WINDOWS) window.addEventListener('keydown', handleWindowsShortcut, true);
  });
  step('folder search', () =>
    byId('search').addEventListener('keydown', (e) => {
      if (e.key === 'Enter') reportNotReady('全文搜索');
    }),
  );
  step('toolbar', wireToolbar);
  step('drag region', wireDragRegion);
  step('sidebar', applyStoredSidebar);
  step('events', () => {
    listen('menu', ({ payload }) => handleMenuEvent(payload));
    listen('open-file', ({ payload }) => routeOpenPaths(payload));
  });
  step('pending opens', () => {
    invoke('take_pending_open')
      .then((paths) => {
        if (Array.isArray(paths) && paths.length) return routeOpenPaths(paths);
      })
      .catch(() => {});
  });
  step('recovery', () => checkRecovery());
  step('theme and settings buttons', () => {
    byId('btn-theme').addEventListener('click', () => reportNotReady('主题'));
    byId('btn-settings').addEventListener('click', () => reportNotReady('设置'));
  });
  step('escape', () =>
    window.addEventListener('keydown', (e) => {
      if (closeDialogEscape(e)) e.preventDefault();
    }),
  );
}
