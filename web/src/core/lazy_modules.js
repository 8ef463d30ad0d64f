// Modules the first screen does not need, loaded on first use and kept: the
// Markdown parser, the HTML cleaner, the HTML renderer and the exporters.
let markdown = null;
let cleaner = null;
let renderer = null;
let exporters = null;

export const loadMarkdown = () => (markdown ??= import('./markdown.js'));
export const loadCleaner = () => (cleaner ??= import('./html_cleaner.js'));
export const loadRenderer = () => (renderer ??= import('../export/html_render.js'));
export const loadExporters = () => (exporters ??= import('../export/exporters.js'));
