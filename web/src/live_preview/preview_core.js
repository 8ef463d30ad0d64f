// The live preview's main plugin: marks, line classes, hidden syntax and the
// small widgets (bullets, rules, task boxes, code headers, callout titles,
// images) over the visible part of the document. What is drawn where comes
// from preview_model.js; this file turns it into decorations and widgets.
import { StateField } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { isolateHistory } from '@codemirror/commands';
import { Decoration, WidgetType } from '@codemirror/view';
import { buildPreviewItems } from './preview_model.js';
import { CALLOUTS } from './callout_model.js';
import { carryDefinedLabels, findDefinitionLines, updateDefinitionLines } from './link_refs_model.js';
import { isInLineEdit } from '../editor/editor_model.js';
import { firstAtOrAfter } from '../core/sorted_model.js';
import { ImageWidget } from './images.js';
import { positionOf, revealSourceOnClick } from './view_decorations.js';
import { topBlockAt, visibleDecorationsPlugin } from '../editor/visible_parts.js';

export class BulletWidget extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const span = document.createElement('span');
    span.className = 'cm-md-bullet';
    span.textContent = '•';
    return span;
  }
}

export class HorizontalRuleWidget extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const span = document.createElement('span');
    span.className = 'cm-md-hr';
    return span;
  }
}

export class TaskCheckboxWidget extends WidgetType {
  constructor(checked) {
    super();
    this.checked = checked;
  }
  eq(other) {
    return other.checked === this.checked;
  }
  toDOM(view) {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'cm-md-task';
    box.checked = this.checked;
    box.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const pos = positionOf(view, box);
      if (pos === null) return;
      // The marker may have moved or changed since the box was drawn.
      const marker = view.state.sliceDoc(pos, pos + 3);
      if (!/^\[[ xX]\]$/.test(marker)) return;
      view.dispatch({
        changes: { from: pos + 1, to: pos + 2, insert: /[xX]/.test(marker[1]) ? ' ' : 'x' },
        annotations: isolateHistory.of('full'),
        userEvent: 'input.toggle',
      });
    });
    // The box shows the source's state, never its own.
    box.addEventListener('click', (e) => e.preventDefault());
    return box;
  }
  ignoreEvent() {
    return true;
  }
}

const COPIED_MS = 1500;

async function writeClipboard(text) {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // fall back to the editing command below
    }
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.append(area);
  const focused = document.activeElement;
  try {
    area.select();
    if (!document.execCommand('copy')) throw new Error('copy refused');
  } finally {
    area.remove();
    if (focused instanceof HTMLElement) focused.focus({ preventScroll: true });
  }
}

export class CodeHeaderWidget extends WidgetType {
  constructor(lang, code) {
    super();
    this.lang = lang;
    this.code = code;
  }
  eq(other) {
    return other.lang === this.lang && other.code === this.code;
  }
  toDOM(view) {
    const head = document.createElement('div');
    head.className = 'cm-code-head';
    const lang = document.createElement('span');
    lang.className = 'cm-code-lang';
    lang.textContent = this.lang || '纯文本';
    const copy = document.createElement('span');
    copy.className = 'cm-code-copy';
    copy.textContent = '复制';
    head.append(lang, copy);
    let timer = null;
    copy.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
      writeClipboard(this.code).then(
        () => {
          copy.textContent = '已复制';
          copy.classList.add('copied');
          clearTimeout(timer);
          timer = setTimeout(() => {
            copy.textContent = '复制';
            copy.classList.remove('copied');
          }, COPIED_MS);
        },
        () => {
          clearTimeout(timer);
          copy.classList.remove('copied');
          copy.textContent = '复制失败';
        },
      );
    });
    revealSourceOnClick(view, head, true);
    return head;
  }
  ignoreEvent() {
    return true;
  }
}

// The callout icons, 16 by 16, filled with the text colour.
const CALLOUT_ICONS = {
  NOTE: 'M8 1a7 7 0 1 0 0 14A7 7 0 0 0 8 1Zm0 1.5a5.5 5.5 0 1 1 0 11 5.5 5.5 0 0 1 0-11ZM7.25 7h1.5v4.5h-1.5V7ZM8 4.25a1 1 0 1 1 0 2 1 1 0 0 1 0-2Z',
  TIP: 'M8 1a4.75 4.75 0 0 0-2.9 8.5c.4.3.65.75.65 1.25V11.5h4.5v-.75c0-.5.25-.95.65-1.25A4.75 4.75 0 0 0 8 1Zm0 1.5a3.25 3.25 0 0 1 2 5.8c-.6.45-1 1.1-1.15 1.7h-1.7c-.15-.6-.55-1.25-1.15-1.7A3.25 3.25 0 0 1 8 2.5ZM6 12.5h4V14a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1v-1.5Z',
  IMPORTANT: 'M2.5 1.5h11A1.5 1.5 0 0 1 15 3v8a1.5 1.5 0 0 1-1.5 1.5H8.3L5 15.25V12.5H2.5A1.5 1.5 0 0 1 1 11V3a1.5 1.5 0 0 1 1.5-1.5Zm0 1.5v8h4v1.4L8 11h5.5V3h-11Zm4.75 1h1.5v4h-1.5V4Zm0 5h1.5v1.5h-1.5V9Z',
  WARNING: 'M8 1.25c.45 0 .85.24 1.07.62l6.2 10.9A1.25 1.25 0 0 1 14.2 14.6H1.8a1.25 1.25 0 0 1-1.07-1.83l6.2-10.9c.22-.38.62-.62 1.07-.62Zm0 1.9L2.35 13.1h11.3L8 3.15ZM7.25 6h1.5v3.75h-1.5V6Zm0 4.75h1.5v1.5h-1.5v-1.5Z',
  CAUTION: 'M5.1 1h5.8L15 5.1v5.8L10.9 15H5.1L1 10.9V5.1L5.1 1Zm.62 1.5L2.5 5.72v4.56l3.22 3.22h4.56l3.22-3.22V5.72L10.28 2.5H5.72ZM7.25 4.5h1.5v4.25h-1.5V4.5Zm0 5.5h1.5v1.5h-1.5V10Z',
};

const SVG_NS = 'http://www.w3.org/2000/svg';

export class CalloutTitleWidget extends WidgetType {
  constructor(type) {
    super();
    this.type = type;
  }
  eq(other) {
    return other.type === this.type;
  }
  toDOM() {
    const span = document.createElement('span');
    span.className = 'cm-callout-title';
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('width', '16');
    svg.setAttribute('height', '16');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', CALLOUT_ICONS[this.type]);
    path.setAttribute('fill', 'currentColor');
    path.setAttribute('fill-rule', 'evenodd');
    svg.append(path);
    const label = document.createElement('span');
    label.textContent = CALLOUTS[this.type];
    span.append(svg, label);
    return span;
  }
}

/** An embed in running text ("见 ![[笔记]]"): its name, drawn as a link; a press shows the source. */
export class InlineEmbedWidget extends WidgetType {
  constructor(name) {
    super();
    this.name = name;
  }
  eq(other) {
    return other.name === this.name;
  }
  toDOM(view) {
    const span = document.createElement('span');
    span.className = 'cm-md-link';
    span.textContent = this.name;
    revealSourceOnClick(view, span);
    return span;
  }
  ignoreEvent() {
    return true;
  }
}

const hidden = Decoration.replace({});
const marks = new Map();
const lines = new Map();
const cached = (map, cls, make) => {
  let d = map.get(cls);
  if (!d) map.set(cls, (d = make(cls)));
  return d;
};

function widgetOf(w) {
  switch (w.type) {
    case 'bullet':
      return new BulletWidget();
    case 'rule':
      return new HorizontalRuleWidget();
    case 'task':
      return new TaskCheckboxWidget(w.checked);
    case 'codeHeader':
      return new CodeHeaderWidget(w.lang, w.code);
    case 'callout':
      return new CalloutTitleWidget(w.callout);
    case 'image':
      return new ImageWidget(w.src, w.alt, w.zoom);
    case 'embed':
      return new InlineEmbedWidget(w.name);
    default:
      throw new Error(`unknown widget ${w.type}`);
  }
}

/** The decoration set of the preview items (see preview_model.js). */
export function previewDecorationSet(items) {
  const ranges = items.map((item) => {
    if (item.line) return cached(lines, item.line, (c) => Decoration.line({ class: c })).range(item.from);
    if (item.mark) return cached(marks, item.mark, (c) => Decoration.mark({ class: c })).range(item.from, item.to);
    if (item.hide) return hidden.range(item.from, item.to);
    return Decoration.replace({ widget: widgetOf(item.widget) }).range(item.from, item.to);
  });
  return Decoration.set(ranges, true);
}

// Whether a line of `starts` lies in the top-level block of `tree` holding `pos`.
function blockHoldsStart(tree, pos, starts) {
  const block = topBlockAt(tree, pos, 1);
  return !!block && startIn(starts, block.from, block.to);
}

/**
 * The lines that may define a link label: read once when the state is made,
 * then kept up to date from the changed lines. A letter typed in running
 * text (see isInLineEdit) changes no such line, since its line starts with
 * a letter after any marks, or is no definition before or after, and only
 * moves those after it; where no block it changed holds one either, the
 * labels they define stay as they were (see carryDefinedLabels).
 */
export const definitionLinesField = StateField.define({
  create: (state) => findDefinitionLines(state.doc),
  update(starts, tr) {
    if (!tr.docChanged) return starts;
    if (!isInLineEdit(tr)) return updateDefinitionLines(starts, tr.changes, tr.startState.doc, tr.state.doc);
    const { changes } = tr;
    let first = Infinity;
    changes.iterChangedRanges((fromA) => (first = Math.min(first, fromA)));
    const i = firstAtOrAfter(starts, first);
    const next = i === starts.length ? starts : [...starts.slice(0, i), ...starts.slice(i).map((start) => changes.mapPos(start, 1))];
    const at = tr.startState.doc.lineAt(first).from;
    const [oldTree, tree] = [syntaxTree(tr.startState), syntaxTree(tr.state)];
    if (!blockHoldsStart(oldTree, at, starts) && !blockHoldsStart(tree, changes.mapPos(at, -1), next))
      carryDefinedLabels(starts, next, changes, [tr.startState.doc, oldTree], [tr.state.doc, tree]);
    return next;
  },
});

/** The preview's decorations for `ranges` (the visible part of a view) of `state`. */
export function buildPreviewDecorations(state, ranges) {
  const definitions = state.field(definitionLinesField, false) ?? null;
  return previewDecorationSet(buildPreviewItems(state, syntaxTree(state), ranges, definitions));
}

// Whether one of the sorted line starts `starts` lies in from..to.
function startIn(starts, from, to) {
  const i = firstAtOrAfter(starts, from);
  return i < starts.length && starts[i] <= to;
}

/**
 * Whether an edit (`update`) whose changed parts are `parts` may have
 * changed the labels the document defines, and so the drawing of every
 * bracketed text: a line that may define one lies in a changed part now, or
 * was changed.
 */
export function definitionsTouched(update, parts) {
  const now = update.state.field(definitionLinesField, false);
  const before = update.startState.field(definitionLinesField, false);
  if (!now || !before) return true;
  if (parts.some((p) => startIn(now, p.from, p.to))) return true;
  let changed = false;
  const oldDoc = update.startState.doc;
  update.changes.iterChangedRanges((fromA, toA) => (changed ||= startIn(before, oldDoc.lineAt(fromA).from, toA)));
  return changed;
}

/** The main preview plugin (with definitionLinesField beside it). */
export const livePreviewPlugin = visibleDecorationsPlugin(buildPreviewDecorations, definitionsTouched);
