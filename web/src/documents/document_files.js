// Opening document files: a path into a tab (or the tab that has it), the
// open dialog, and the routing of incoming paths.
import { dialog } from '../core/bridge.js';
import { addRecent, realPaths, snapshotVersion } from '../core/commands.js';
import { fileName } from '../core/paths.js';
import { reportNotReady, setStatus } from '../core/status.js';
import { jumpToLine, replaceDocumentText } from '../editor/document_text.js';
import { editorView } from '../editor/view.js';
import { markClean } from './dirty.js';
import { readDocument } from './document_read.js';
import { openInNewTab, switchTab, takeBigText } from './document_tabs.js';
import { MARKDOWN_EXTENSIONS } from './file_types.js';
import { refreshMtimeAndWatch } from './file_watch.js';
import { refusalReport, routePaths, tidyPath } from './open_routes.js';
import { tabStore } from './tab_store.js';
import { renderTabBar } from './tabs_view.js';

export { MARKDOWN_EXTENSIONS };

const ignore = () => {};

// Opens that are reading their file, by the file's identity: a second open
// of the same file waits for the first instead of making a second tab.
const opening = new Map();

function showOpenTab(rec, line) {
  switchTab(rec.id);
  if (line != null) jumpToLine(line);
}

/**
 * The tab that already has the file at `path` (however the path is spelt: a
 * folder reached through a link, "." parts, doubled separators), or null;
 * and the file's identity, its path with every link and dot resolved (the
 * path itself when it cannot be resolved).
 */
async function findOpenTab(path) {
  const named = tabStore.tabs.filter((t) => typeof t.path === 'string');
  let real = null;
  let reals = [];
  try {
    [real, ...reals] = await realPaths({ paths: [path, ...named.map((t) => t.path)] });
  } catch {
    // compared by the paths as they are spelt
  }
  const same = named.find((t, i) => t.path === path || (real && reals[i] === real));
  return { tab: same && tabStore.find(same.id), identity: real ?? path };
}

/** Opens a path in a tab (or selects the tab that has it), optionally at a 1-based line. */
export async function openDocument(path, row = null, line = null) {
  try {
    await openOrRefuse(path, line);
  } catch (e) {
    setStatus(`打开失败：${e}`);
  }
}

// openDocument, rejecting with the error text when the file cannot be read.
async function openOrRefuse(given, line) {
  const path = tidyPath(given);
  const open = tabStore.findByPath(path);
  if (open) return showOpenTab(open, line);
  const found = await findOpenTab(path);
  if (found.tab) return showOpenTab(found.tab, line);
  const inFlight = opening.get(found.identity);
  if (inFlight) {
    await inFlight;
    const { tab } = await findOpenTab(path);
    if (tab) showOpenTab(tab, line);
    return;
  }
  const job = readIntoTab(path, line);
  opening.set(found.identity, job);
  try {
    await job;
  } finally {
    opening.delete(found.identity);
  }
}

async function readIntoTab(path, line) {
  const t0 = performance.now();
  let doc;
  let format;
  ({ doc, format } = await readDocument(path));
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
  snapshotVersion({ path }).catch(ignore);
  addRecent({ path }).catch(ignore);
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

/**
 * Paths from a second start, the pending list or a drop, one after the
 * other. Every path refused is reported once all are through: one in the
 * status line, several also in a message that names each.
 */
export async function routeOpenPaths(list) {
  const refused = [];
  const named = Array.isArray(list) && list.length > 1;
  await routePaths(list, {
    document: (path) => openOrRefuse(path),
    textpack: (path) => bundleOpeners.textpack(path),
    textbundle: (path) => bundleOpeners.textbundle(path),
    failed: (path, e) => refused.push({ path, error: String(e) }),
  });
  const report = refusalReport(refused, fileName, { named });
  if (!report) return;
  setStatus(report.status);
  if (report.message) dialog.message({ kind: 'error', title: '打开失败', message: report.message }).catch(ignore);
}
