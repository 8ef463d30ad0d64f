// Diagrams drawn in the editor: a top-level fenced block whose info string
// is "mermaid" shows its diagram while no selection touches it. A drawing
// already made for the same source and theme is shown at once.
import { syntaxTree } from '@codemirror/language';
import { Decoration, WidgetType } from '@codemirror/view';
import { diagramTheme, drawPageDiagram, keptPageDiagram } from '../core/diagram_renderer.js';
import { themeChangedEffect } from '../editor/theme_effect.js';
import { findDiagramBlocks } from './diagram_model.js';
import { treeDecorationField } from './tree_field.js';
import { revealSourceOnClick } from './view_decorations.js';

// `drawing`: the cleaned fragment, null where the source does not draw.
function place(view, div, drawing) {
  if (drawing === null) {
    div.classList.add('cm-mermaid-err');
    div.textContent = '⚠ 图表语法有误';
  } else {
    div.replaceChildren(drawing);
  }
  view?.requestMeasure();
}

async function renderInto(view, div, code, theme) {
  const drawing = await drawPageDiagram(code, theme, () => div.isConnected);
  // The editor may have dropped the element meanwhile (the block was entered or changed).
  if (drawing === undefined || !div.isConnected) return;
  place(view, div, drawing);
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
    // A kept drawing is placed while the widget is made.
    const drawing = keptPageDiagram(this.code, this.theme);
    if (drawing !== undefined) place(null, div, drawing);
    else renderInto(view, div, this.code, this.theme).catch(() => div.isConnected && place(view, div, null));
    revealSourceOnClick(view, div);
    return div;
  }

  ignoreEvent() {
    return false;
  }
}

/** The diagram blocks' replacements, in document order; those starting at or after `from`. */
export function buildDiagramDecorations(state, from = 0) {
  const theme = diagramTheme();
  const blocks = findDiagramBlocks(state, syntaxTree(state));
  return Decoration.set(
    (from ? blocks.filter((b) => b.from >= from) : blocks).map((b) =>
      Decoration.replace({ widget: new DiagramWidget(b.code, theme), block: true }).range(b.from, b.to),
    ),
  );
}

/** The diagrams, rebuilt on a theme change as well. */
export const diagramField = treeDecorationField(buildDiagramDecorations, [themeChangedEffect]);
