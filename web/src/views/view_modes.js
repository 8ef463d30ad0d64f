// The five ways of showing the active document: the reading view, source
// mode, focus mode, typewriter mode and big-document mode.
import { EditorView } from '@codemirror/view';
import { openExternal } from '../core/commands.js';
import { localFileUrl } from '../core/paths.js';
import {
  activeDocFolder,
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
import { afterNextFrame } from '../core/dom.js';
import { once } from '../core/lazy_modules.js';
import { rewriteVideoSources as rewriteVideos } from '../export/render_model.js';
import { createEditorState, focusCompartment, focusExtension, previewCompartment, previewExtension } from '../editor/editor_setup.js';
import { editorView } from '../editor/view.js';
import { tocEntriesOut } from '../live_preview/toc.js';

const loadRenderer = once(() => import('../export/html_render.js'));
const byId = (id) => document.getElementById(id);

/** The reading view is shown. */
export let readingMode = false;

/** Relative video sources pointed at the document's folder. */
export function rewriteVideoSources(html) {
  return rewriteVideos(html, activeDocFolder(), localFileUrl);
}

// Each turn-on is one run; a render whose run is no longer the newest (the
// view was turned off, or off and on again, meanwhile) is dropped, so the
// flag, the class and the content always agree.
let readingRun = 0;
// The current run's rendering, until all of it is drawn, and what draws its
// diagrams as they come near the view.
let readingDone = Promise.resolve();
let drawer = null;

function article() {
  const el = document.createElement('article');
  el.className = 'rv-article';
  return el;
}

// A long document is drawn piece by piece: the view shows as soon as the
// first piece is in, and its diagrams and formulas are drawn as they come
// near the view (those of the first screen before the view says it is
// ready), so that what the view holds follows what has been near it, not
// the length of the note. While the rest is still coming, the view is marked
// busy.
const DIAGRAM_MARGIN_PX = 1500;
const MATH_MARGIN_PX = 1500;
const MATH_SLICE_MS = 8;

// Each piece goes into the article in a box of its own (a plain div, which
// margins collapse through as if it were not there): a change to the article
// then lays out the boxes, a few hundred, and the blocks of the one changed,
// where with the blocks as the article's children every change walked all of
// them (14,000 in a long note: 25-30 ms a change on top of its own layout).
function pieceBox() {
  const el = document.createElement('div');
  el.className = 'rv-piece';
  return el;
}

// The first of `blocks` that reaches below `top`, or null.
function firstBelow(blocks, top) {
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid].getBoundingClientRect().bottom <= top) lo = mid + 1;
    else hi = mid;
  }
  return blocks[lo] ?? null;
}

// The first block of `content` that reaches below the view's top, or null.
function blockAtTop(content, top) {
  const box = firstBelow(content.children, top);
  return box && (firstBelow(box.children, top) ?? box);
}

// The frame that first shows the view lays it over the editor's column (both
// share one cell of the page's grid), which stays drawn under it, and the
// column leaves the page (display: none) in a frame of its own after it:
// taking it out restyles every element the editor draws, too much beside the
// first screen's layout in one frame. A long note's table of contents holds
// thousands of them (15-20 us each): its entries leave first, a few hundred
// a frame, and come back with the column. From the first frame the column
// keeps no focus (see wireReadingView) and is hidden from screen readers, as
// it would be out of the page.
const TOC_ENTRIES_PER_FRAME = 500;
let tocOut = null;

function layOverColumn() {
  const col = byId('editor-col');
  if (col.contains(document.activeElement)) document.activeElement.blur();
  col.setAttribute('aria-hidden', 'true');
  byId('app').classList.add('reading-over');
}

// Resolves once the column is out, or when the run is no longer `current`.
async function columnOut(current) {
  tocOut = tocEntriesOut(byId('editor-col'), TOC_ENTRIES_PER_FRAME);
  if (tocOut) {
    const own = tocOut;
    let more = true;
    while (more) {
      more = own.step();
      await afterNextFrame();
      if (!current()) return;
    }
  }
  byId('app').classList.remove('reading-over');
}

function columnBack() {
  tocOut?.restore();
  tocOut = null;
  byId('app').classList.remove('reading', 'reading-over');
  byId('editor-col').removeAttribute('aria-hidden');
}

function readingDrawer(view, content, run, renderer) {
  let diagrams = [];
  let maths = [];
  const wanted = () => run === readingRun;
  // The formulas come near the view a screen and its margins at a time
  // (40-50 ms of typesetting for the first one): they wait in `near`, in the
  // order they came, and are typeset a few milliseconds' worth a frame.
  const near = new Set();
  let sliceAsked = false;
  // Formulas typeset at once keep the block at the view's top where it was.
  // With `until` (a time), the slots are typeset until it comes.
  const typeset = (slots, until = Infinity) => {
    const anchor = blockAtTop(content, view.getBoundingClientRect().top);
    const before = anchor?.getBoundingClientRect().top;
    for (const slot of slots) {
      if (performance.now() >= until) break;
      mathObserver.unobserve(slot);
      near.delete(slot);
      renderer.typesetMathSlot(slot, maths, 'reading');
    }
    if (anchor?.isConnected) view.scrollTop += anchor.getBoundingClientRect().top - before;
  };
  const typesetNear = () => {
    typeset(near, performance.now() + MATH_SLICE_MS);
    if (!near.size) return;
    sliceAsked = true;
    afterNextFrame().then(() => {
      sliceAsked = false;
      if (wanted()) typesetNear();
    });
  };
  const mathObserver = new IntersectionObserver(
    (entries) => {
      if (!wanted()) return;
      for (const e of entries) if (e.isIntersecting) near.add(e.target);
      // A slice already waits for the next frame: these go with it.
      if (!sliceAsked) typesetNear();
    },
    { root: view, rootMargin: `${MATH_MARGIN_PX}px 0px` },
  );
  let held = [];
  const drawing = new WeakSet();
  const draw = (slot) => {
    drawing.add(slot);
    observer.unobserve(slot);
    const above = slot.getBoundingClientRect().bottom <= view.getBoundingClientRect().top;
    const before = slot.offsetHeight;
    return renderer.drawDiagramSlot(slot, diagrams, 'reading', wanted).then(() => {
      // A diagram drawn above the view keeps what is in view where it was.
      if (above && slot.isConnected) view.scrollTop += slot.offsetHeight - before;
    });
  };
  const observer = new IntersectionObserver(
    (entries) => {
      for (const e of entries) if (e.isIntersecting && wanted()) draw(e.target);
    },
    { root: view, rootMargin: `${DIAGRAM_MARGIN_PX}px 0px` },
  );
  return {
    // A formula slot of the piece being appended.
    later(slot) {
      held.push(slot);
    },
    // A piece appended: its diagram slots (`slots`) and formula slots, and
    // what watches those not drawn yet as they come near the view.
    add(slots, piece) {
      diagrams = piece.diagrams;
      maths = piece.maths;
      const formulas = held;
      held = [];
      const watch = () => {
        for (const slot of slots) if (!drawing.has(slot)) observer.observe(slot);
        for (const slot of formulas) if (slot.isConnected) mathObserver.observe(slot);
      };
      return { slots, formulas, watch };
    },
    // The diagrams and formulas of the first screen, drawn.
    firstScreen({ slots, formulas }) {
      const bottom = view.getBoundingClientRect().bottom;
      typeset(formulas.filter((s) => s.getBoundingClientRect().top < bottom));
      return Promise.all(slots.filter((s) => s.getBoundingClientRect().top < bottom).map(draw));
    },
    stop: () => {
      observer.disconnect();
      mathObserver.disconnect();
      near.clear();
    },
  };
}

export async function toggleReading() {
  readingMode = !readingMode;
  const run = ++readingRun;
  const view = byId('reading-view');
  const app = byId('app');
  drawer?.stop();
  drawer = null;
  if (!readingMode) {
    columnBack();
    view.replaceChildren();
    view.removeAttribute('aria-busy');
    setStatus('');
    editorView.focus();
    return;
  }
  setStatus('渲染阅读视图…');
  const content = article();
  let shown = false;
  // The view shown over the column; what it returns settles once the column
  // is out, a frame later.
  const show = () => {
    if (shown) return null;
    shown = true;
    view.replaceChildren(content);
    layOverColumn();
    app.classList.add('reading');
    view.scrollTop = 0;
    return afterNextFrame().then(() => current() && columnOut(current));
  };
  let finished;
  readingDone = new Promise((resolve) => (finished = resolve));
  view.setAttribute('aria-busy', 'true');
  const current = () => run === readingRun;
  let ready = null;
  try {
    const renderer = await loadRenderer();
    if (!current()) return;
    const own = (drawer = readingDrawer(view, content, run, renderer));
    await renderer.renderDocumentPieces(
      (piece) => {
        // A piece of list items goes into the list at the end of the box before it.
        const box = (piece.listItems && content.lastElementChild) || pieceBox();
        const slots = renderer.appendCleaned(box, { ...piece, html: rewriteVideoSources(piece.html) }, 'reading', own.later);
        if (box.parentNode !== content) content.append(box);
        const shownNow = show();
        const added = own.add(slots, piece);
        // The status says the view is shown once the first screen is drawn
        // and the column is out.
        ready ??= Promise.all([own.firstScreen(added), shownNow]).then(
          () => current() && setStatus('阅读模式（Esc 退出）'),
        );
        if (!shownNow) return added.watch();
        // The first piece's other diagrams and formulas are watched, and the
        // next piece put in, once the column is out: its frame holds nothing else.
        return shownNow.then(() => current() && added.watch());
      },
      { drawDiagrams: false, current, forPage: true, mathLater: true, offThread: true },
    );
    if (!current()) return;
    await ready;
  } catch (e) {
    if (!current()) return;
    const err = document.createElement('p');
    err.className = 'rv-err';
    err.textContent = `渲染失败：${e?.message ?? e}`;
    content.replaceChildren(err);
  } finally {
    finished();
  }
  show();
  view.removeAttribute('aria-busy');
  if (!ready) setStatus('阅读模式（Esc 退出）');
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
    if (!handled) openExternal({ url: link.href }).catch(() => {});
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
  const find = () =>
    [name, `user-content-${name}`]
      .map((id) => view.querySelector(`[id="${CSS.escape(id)}"], [name="${CSS.escape(id)}"]`))
      .find(Boolean);
  const target = find();
  if (target) target.scrollIntoView({ block: 'start' });
  // A target further down than is drawn yet: once the rest is in.
  else if (view.hasAttribute('aria-busy')) {
    const run = readingRun;
    readingDone.then(() => run === readingRun && find()?.scrollIntoView({ block: 'start' }));
  }
}

/** Start-up: link clicks inside the view, Escape leaves it, and the column under it keeps no focus. */
export function wireReadingView() {
  byId('reading-view').addEventListener('click', onReadingClick);
  // Nothing in the editor's column keeps the focus while the view is over
  // it (it is not out of the page yet) or in its place.
  byId('editor-col').addEventListener('focusin', (e) => {
    if (readingMode) e.target.blur();
  });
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
