// The ZNX panel: checks the active document's frontmatter and the local
// targets of its embeds, images and links, and lists what it finds. Checks
// run only while the panel is the one selected in the sidebar.
import { EditorView } from '@codemirror/view';
import { inShell } from '../core/bridge.js';
import { pathsExist } from '../core/commands.js';
import { resolveDocumentPath } from '../core/state.js';
import { jumpToLine } from '../editor/document_text.js';
import { editorView } from '../editor/view.js';
import { findFrontmatterBlock } from './frontmatter_model.js';
import { checkZnx, extractLinkRefs, jumpTitle, missingTargetIssues, znxPanelView } from './znx_model.js';

const ZNX_CHECK_DELAY_MS = 300;

let checkTimer = null;
// Every run takes the next number; a run draws its result only while no
// later run has started, so a slow answer never replaces a newer one.
let lastRun = 0;

const byId = (id) => document.getElementById(id);

/** After a document change or a tab switch: checks again 300 ms after the last call, while the panel is selected. */
export function scheduleZnxCheck() {
  const panel = byId('panel-znx');
  if (!panel || panel.hidden) return;
  clearTimeout(checkTimer);
  checkTimer = setTimeout(() => {
    checkTimer = null;
    refreshZnxPanel();
  }, ZNX_CHECK_DELAY_MS);
}

/** The editor's listener that checks the document again after every change. */
export function znxListener() {
  return EditorView.updateListener.of((update) => {
    if (update.docChanged) scheduleZnxCheck();
  });
}

/** Checks the active document now and draws the result. */
export async function refreshZnxPanel() {
  if (!byId('znx-issues') || !editorView) return;
  const run = ++lastRun;
  const { doc } = editorView.state;
  const text = doc.toString();
  const lines = text.split('\n');
  const issues = checkZnx(text, lines);
  const refs = extractLinkRefs(text, lines);
  const withFrontmatter = findFrontmatterBlock(lines) !== null;
  if (refs.length && inShell()) {
    const paths = refs.map((ref) => resolveDocumentPath(ref.target));
    let answers = null;
    try {
      answers = await pathsExist({ paths });
    } catch {
      // a failed check adds nothing and is not reported
    }
    // A newer run has started, or the editor shows another document by now.
    if (run !== lastRun || editorView.state.doc !== doc) return;
    issues.push(...missingTargetIssues(refs, answers));
  }
  renderZnxIssues(issues, withFrontmatter);
}

function introText() {
  const bold = (text) => Object.assign(document.createElement('b'), { textContent: text });
  const code = Object.assign(document.createElement('code'), { textContent: 'type' });
  return [
    '这是一份普通 Markdown 文档，不需要 frontmatter。',
    document.createElement('br'),
    document.createElement('br'),
    '想把它变成 ',
    bold('ZNX 文档'),
    '（给 AI / 知识库用），点上方',
    bold('「编辑 frontmatter」'),
    '加一个 ',
    code,
    ' 字段就行。',
  ];
}

function issueRow({ severity, line, message }) {
  const row = document.createElement('div');
  row.className = `znx-issue ${severity}`;
  row.title = jumpTitle(line);
  row.dataset.line = String(line);
  const msg = document.createElement('span');
  msg.className = 'znx-msg';
  msg.textContent = message;
  const ln = document.createElement('span');
  ln.className = 'znx-ln';
  ln.textContent = String(line);
  row.append(msg, ln);
  return row;
}

// A long list is drawn a part at a time: the first rows at once, the next
// ones when the list is scrolled near its end (laying out ten thousand rows
// takes the web view seconds).
const ROWS_PER_PART = 200;
const MORE_ROWS_MARGIN_PX = 400;
let undrawnRows = [];
let listWired = false;

function drawMoreRows(list) {
  const part = undrawnRows.slice(0, ROWS_PER_PART);
  undrawnRows = undrawnRows.slice(ROWS_PER_PART);
  list.append(...part.map(issueRow));
}

function wireList(list) {
  if (listWired) return;
  listWired = true;
  list.addEventListener('click', (e) => {
    const row = e.target instanceof Element ? e.target.closest('.znx-issue') : null;
    if (row && list.contains(row)) jumpToLine(Number(row.dataset.line));
  });
  list.addEventListener('scroll', () => {
    if (undrawnRows.length && list.scrollTop + list.clientHeight >= list.scrollHeight - MORE_ROWS_MARGIN_PX) drawMoreRows(list);
  });
}

/** Draws a check's result: the summary line and one row per issue (as text), or the panel's notes. */
export function renderZnxIssues(issues, withFrontmatter) {
  const summary = byId('znx-summary');
  const list = byId('znx-issues');
  if (!summary || !list) return;
  wireList(list);
  const view = znxPanelView(issues, withFrontmatter);
  undrawnRows = [];
  summary.textContent = view.summaryText;
  summary.className = view.summaryClass;
  if (view.mode === 'intro') {
    list.className = 'empty';
    list.replaceChildren(...introText());
  } else if (view.mode === 'ok') {
    list.className = 'empty';
    list.textContent = '✓ 这份文档符合 ZNX';
  } else {
    // The list keeps its scroll position across checks.
    const top = list.scrollTop;
    list.removeAttribute('class');
    list.replaceChildren();
    undrawnRows = view.rows;
    drawMoreRows(list);
    while (undrawnRows.length && top > 0 && list.scrollHeight < top + list.clientHeight + MORE_ROWS_MARGIN_PX) drawMoreRows(list);
    list.scrollTop = top;
  }
}
