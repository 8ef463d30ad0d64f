// The five ways of showing the active document: the reading view, source
// mode, focus mode, typewriter mode and big-document mode.
import { EditorView } from '@codemirror/view';
import { invoke } from '../core/bridge.js';
import { localFileUrl } from '../core/paths.js';
import {
  docDir,
  focusMode,
  setFocusMode,
  setSourceMode,
  setTypewriterMode,
  sourceMode,
  typewriterMode,
} from '../core/state.js';
import { setStatus } from '../core/status.js';
import { activateTab, saveTabState } from '../documents/document_tabs.js';
import { tabStore } from '../documents/tab_store.js';
import { loadRenderer } from '../core/lazy_modules.js';
import { rewriteVideoSources as rewriteVideos } from '../export/render_model.js';
import { createEditorState, focusCompartment, focusExtension, previewCompartment, previewExtension } from './editor_setup.js';
import { editorView } from './view.js';

const byId = (id) => document.getElementById(id);

/** The reading view is shown. */
export let readingMode = false;

/** Folder of the active document, or null while it is untitled. */
export function activeDocFolder() {
  return docDir() || null;
}

/** Relative video sources pointed at the document's folder. */
export function rewriteVideoSources(html) {
  return rewriteVideos(html, activeDocFolder(), localFileUrl);
}

// Each turn-on is one run; a render whose run is no longer the newest (the
// view was turned off, or off and on again, meanwhile) is dropped, so the
// flag, the class and the content always agree.
let readingRun = 0;

function article() {
  const el = document.createElement('article');
  el.className = 'rv-article';
  return el;
}

export async function toggleReading() {
  readingMode = !readingMode;
  const run = ++readingRun;
  const view = byId('reading-view');
  const app = byId('app');
  if (!readingMode) {
    app.classList.remove('reading');
    view.replaceChildren();
    setStatus('');
    editorView.focus();
    return;
  }
  setStatus('渲染阅读视图…');
  const content = article();
  try {
    const { fillCleaned, renderDocumentParts } = await loadRenderer();
    const parts = await renderDocumentParts();
    if (run !== readingRun) return;
    fillCleaned(content, { ...parts, html: rewriteVideoSources(parts.html) }, 'reading');
  } catch (e) {
    if (run !== readingRun) return;
    const err = document.createElement('p');
    err.className = 'rv-err';
    err.textContent = `渲染失败：${e?.message ?? e}`;
    content.replaceChildren(err);
  }
  view.replaceChildren(content);
  app.classList.add('reading');
  view.scrollTop = 0;
  setStatus('阅读模式（Esc 退出）');
}

const isWebLink = (href) => /^https?:/i.test(href);

// A link in the reading view never navigates the page: web addresses go to
// the system's handler (the page-wide link handler has done that already),
// anchors scroll within the view, everything else does nothing.
function onReadingClick(e) {
  const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
  if (!link) return;
  const href = link.getAttribute('href');
  const handled = e.defaultPrevented;
  e.preventDefault();
  if (isWebLink(href)) {
    if (!handled) invoke('open_external', { url: link.href }).catch(() => {});
    return;
  }
  if (!href.startsWith('#') || href.length < 2) return;
  let name = href.slice(1);
  try {
    name = decodeURIComponent(name);
  } catch {
    // as written
  }
  const view = byId('reading-view');
  const target = [name, `user-content-${name}`]
    .map((id) => view.querySelector(`[id="${CSS.escape(id)}"], [name="${CSS.escape(id)}"]`))
    .find(Boolean);
  target?.scrollIntoView({ block: 'start' });
}

/** Start-up: link clicks inside the view, and Escape leaves it. */
export function wireReadingView() {
  byId('reading-view').addEventListener('click', onReadingClick);
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !readingMode) return;
    e.preventDefault();
    toggleReading();
  });
}

export function toggleSource() {
  setSourceMode(!sourceMode);
  editorView.dispatch({ effects: previewCompartment.reconfigure(previewExtension()) });
  setStatus(sourceMode ? '源代码模式' : '实时预览');
  editorView.focus();
}

export function toggleFocus() {
  setFocusMode(!focusMode);
  editorView.dispatch({ effects: focusCompartment.reconfigure(focusExtension()) });
  setStatus(focusMode ? '专注模式 开' : '专注模式 关');
  editorView.focus();
}

export function toggleTypewriter() {
  setTypewriterMode(!typewriterMode);
  if (typewriterMode) {
    editorView.dispatch({ effects: EditorView.scrollIntoView(editorView.state.selection.main.head, { y: 'center' }) });
  }
  setStatus(typewriterMode ? '打字机模式 开' : '打字机模式 关');
  editorView.focus();
}

export function toggleBigDoc() {
  const rec = tabStore.active();
  if (!rec) return;
  saveTabState();
  const plain = !rec.plain;
  tabStore.setPlain(rec.id, plain, createEditorState(editorView.state.doc.toString(), plain));
  activateTab();
  setStatus(
    plain
      ? '大文档模式 开：纯文本编辑，无实时渲染（撤销历史已重置）'
      : '大文档模式 关：恢复实时渲染（超大文件可能变卡；撤销历史已重置）',
  );
}
