// Opening document files: a path into a tab (or the tab that has it), the
// open dialog, and the routing of incoming paths.
import { dialog, invoke } from '../core/bridge.js';
import { reportNotReady, setStatus } from '../core/status.js';
import { jumpToLine, replaceDocumentText } from '../editor/document_text.js';
import { editorView } from '../editor/view.js';
import { markClean } from './dirty.js';
import { readDocument } from './document_read.js';
import { openInNewTab, switchTab, takeBigText } from './document_tabs.js';
import { MARKDOWN_EXTENSIONS } from './file_types.js';
import { refreshMtimeAndWatch } from './file_watch.js';
import { routePaths } from './open_routes.js';
import { tabStore } from './tab_store.js';
import { renderTabBar } from './tabs_view.js';

export { MARKDOWN_EXTENSIONS };

const ignore = () => {};

// Opens that are reading their file, by path: a second open of the same path
// waits for the first instead of making a second tab.
const opening = new Map();

function showOpenTab(rec, line) {
  switchTab(rec.id);
  if (line != null) jumpToLine(line);
}

/** Opens a path in a tab (or selects the tab that has it), optionally at a 1-based line. */
export async function openDocument(path, row = null, line = null) {
  const open = tabStore.findByPath(path);
  if (open) return showOpenTab(open, line);
  const inFlight = opening.get(path);
  if (inFlight) {
    await inFlight;
    const opened = tabStore.findByPath(path);
    if (opened) showOpenTab(opened, line);
    return;
  }
  const job = readIntoTab(path, line);
  opening.set(path, job);
  try {
    await job;
  } finally {
    opening.delete(path);
  }
}

async function readIntoTab(path, line) {
  const t0 = performance.now();
  let doc;
  let format;
  try {
    ({ doc, format } = await readDocument(path));
  } catch (e) {
    setStatus(`打开失败：${e}`);
    return;
  }
  const t1 = performance.now();
  const rec = tabStore.active();
  if (rec && rec.path === null && !rec.dirty && editorView.state.doc.length === 0) {
    // The empty untitled tab takes the document; its undo history starts here.
    rec.path = path;
    if (!takeBigText(doc)) replaceDocumentText(doc, { undoable: false });
    tabStore.setFormat(rec.id, format);
    // A record in the slot may be the one offered at start: it stays.
    markClean({ keepSlot: true });
  } else {
    openInNewTab(path, doc, format);
  }
  if (line != null) jumpToLine(line);
  refreshMtimeAndWatch();
  invoke('snapshot_version', { path }).catch(ignore);
  invoke('add_recent', { path }).catch(ignore);
  // A big document's notice of its plain mode stays in the status line.
  if (!tabStore.active()?.plain) setStatus(`读盘 ${Math.round(t1 - t0)}ms`);
  renderTabBar();
}

/** The open dialog for one Markdown or text file. */
export async function openWithDialog() {
  let chosen;
  try {
    chosen = await dialog.open({
      multiple: false,
      directory: false,
      filters: [{ name: 'Markdown / 文本', extensions: MARKDOWN_EXTENSIONS }],
    });
  } catch (e) {
    setStatus(`打开失败：${e}`);
    return;
  }
  if (Array.isArray(chosen)) chosen = chosen[0];
  if (typeof chosen === 'string' && chosen !== '') await openDocument(chosen);
}

// The imports of TextPacks and TextBundles; start-up hands them in.
let bundleOpeners = {
  textpack: () => reportNotReady('打开 TextPack'),
  textbundle: () => reportNotReady('打开 TextBundle'),
};

/** Start-up: the functions that import a TextPack path and a TextBundle path. */
export function setBundleOpeners({ textpack, textbundle }) {
  bundleOpeners = { textpack, textbundle };
}

/** Paths from a second start, the pending list or a drop, one after the other. */
export function routeOpenPaths(list) {
  return routePaths(list, {
    document: (path) => openDocument(path),
    textpack: (path) => bundleOpeners.textpack(path),
    textbundle: (path) => bundleOpeners.textbundle(path),
    failed: (path, e) => setStatus(`打开失败：${e}`),
  });
}
