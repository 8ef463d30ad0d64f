// Modules the first screen does not need, loaded on first use and kept: the
// Markdown parser, the HTML cleaner, the HTML renderer and the exporters
// (the menu's other exports, the imports and the version history dialog are
// loaded by app/menu_commands.js). A load that fails is tried again at the
// next use.

/** A loader of `load()`'s module: one load for every caller, again after a failure. */
export const once = (load) => {
  let loading = null;
  return () =>
    (loading ??= load().catch((e) => {
      loading = null;
      throw e;
    }));
};

export const loadMarkdown = once(() => import('./markdown.js'));
export const loadCleaner = once(() => import('./html_cleaner.js'));
export const loadRenderer = once(() => import('../export/html_render.js'));
export const loadExporters = once(() => import('../export/exporters.js'));
