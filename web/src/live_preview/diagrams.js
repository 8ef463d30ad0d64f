// Diagrams drawn in the editor: a top-level fenced block whose info string
// is "mermaid" shows its diagram while no selection touches it. mermaid is
// loaded on the first diagram, as a chunk of its own.
import { syntaxTree } from '@codemirror/language';
import { Decoration, WidgetType } from '@codemirror/view';
import { loadCleaner } from '../core/lazy_modules.js';
import { themeChangedEffect } from '../editor/theme_effect.js';
import { findDiagramBlocks } from './diagram_model.js';
import { treeDecorationField } from './tree_field.js';
import { revealSourceOnClick } from './view_decorations.js';

let mermaid = null;
let mermaidLoad = null;
const loadMermaid = () =>
  (mermaidLoad ??= import('mermaid').then((m) => {
    mermaid = m.default;
    return mermaid;
  }));

// Page-wide, as long as the page lives: the theme last given to mermaid and
// the counter behind every diagram's render id.
let appliedTheme = null;
let renderCounter = 0;

/** "dark" while the page shows the dark theme, else "default". */
export function diagramTheme() {
  return globalThis.document?.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'default';
}

/** Sets mermaid up for `theme` unless it already is (mermaid must be loaded). */
export function applyDiagramConfig(theme) {
  if (theme === appliedTheme) return;
  mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', suppressErrorRendering: true, theme });
  appliedTheme = theme;
}

// What mermaid leaves in <body> for a drawing, kept only inside the editor.
function removeLeftovers(id) {
  for (const el of document.querySelectorAll(`#d${id}, #${id}, #i${id}`)) {
    if (!el.closest('#editor')) el.remove();
  }
}

async function renderInto(view, div, code, theme) {
  const [{ cleanFragment }] = await Promise.all([loadCleaner(), loadMermaid()]);
  applyDiagramConfig(theme);
  const id = `mmd-${renderCounter++}`;
  let svg = null;
  try {
    ({ svg } = await mermaid.render(id, code));
  } catch {
    svg = null;
  } finally {
    removeLeftovers(id);
  }
  // The editor may have dropped the element meanwhile (the block was entered or changed).
  if (!div.isConnected) return;
  if (svg === null) {
    div.classList.add('cm-mermaid-err');
    div.textContent = '⚠ 图表语法有误';
  } else {
    div.replaceChildren(cleanFragment(svg, 'diagram'));
  }
  view.requestMeasure();
}

export class DiagramWidget extends WidgetType {
  constructor(code, theme) {
    super();
    this.code = code;
    this.theme = theme;
  }

  eq(other) {
    return other.code === this.code && other.theme === this.theme;
  }

  toDOM(view) {
    const div = document.createElement('div');
    div.className = 'cm-mermaid';
    renderInto(view, div, this.code, this.theme).catch(() => {
      if (div.isConnected) {
        div.classList.add('cm-mermaid-err');
        div.textContent = '⚠ 图表语法有误';
      }
    });
    revealSourceOnClick(view, div);
    return div;
  }

  ignoreEvent() {
    return false;
  }
}

/** The diagram blocks' replacements, in document order. */
export function buildDiagramDecorations(state) {
  const theme = diagramTheme();
  return Decoration.set(
    findDiagramBlocks(state, syntaxTree(state)).map((b) =>
      Decoration.replace({ widget: new DiagramWidget(b.code, theme), block: true }).range(b.from, b.to),
    ),
  );
}

/** The diagrams, rebuilt on a theme change as well. */
export const diagramField = treeDecorationField(buildDiagramDecorations, [themeChangedEffect]);
