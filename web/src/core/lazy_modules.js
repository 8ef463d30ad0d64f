// Modules the first screen does not need, loaded on first use and kept: the
// Markdown parser and the HTML cleaner (the areas above load their own: the
// reading view its renderer, the menu the exports, the imports and the
// version history dialog). A load that fails is tried again at the next use.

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
