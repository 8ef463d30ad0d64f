// The one way the live preview's view plugins keep their decorations: built
// from the visible part of the view, and built again when the text, the
// selection or the visible part changed, or when the parser has grown the
// syntax tree (text scrolled into view before the parser reached it would
// stay raw until the next click otherwise).
import { syntaxTree } from '@codemirror/language';
import { ViewPlugin } from '@codemirror/view';

/** True when decorations drawn from the visible part of the tree are out of date. */
export function needsRedraw(update) {
  return (
    update.docChanged ||
    update.selectionSet ||
    update.viewportChanged ||
    syntaxTree(update.state) !== syntaxTree(update.startState)
  );
}

/** A view plugin whose decorations are `build(view)`, kept up to date as above. */
export function visibleDecorationsPlugin(build) {
  return ViewPlugin.fromClass(
    class {
      constructor(view) {
        this.decorations = build(view);
      }
      update(update) {
        if (needsRedraw(update)) this.decorations = build(update.view);
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}

/**
 * The document position of a widget's element at the time of the call, or
 * null when it is no longer drawn. Widgets that the editor keeps across
 * changes ask this when an event happens, never at drawing time.
 */
export function positionOf(view, dom) {
  try {
    return view.posAtDOM(dom);
  } catch {
    return null;
  }
}

/**
 * A press on `el` puts the cursor at the widget's start, or at the start of
 * its line with `atLineStart`, found at press time, so that its source shows.
 */
export function revealSourceOnClick(view, el, atLineStart = false) {
  el.addEventListener('mousedown', (e) => {
    e.preventDefault();
    const pos = positionOf(view, el);
    if (pos === null) return;
    view.dispatch({ selection: { anchor: atLineStart ? view.state.doc.lineAt(pos).from : pos } });
    view.focus();
  });
}

/**
 * `content` inside a plain element of class `className`, whose padding holds
 * the space around a block widget. The editor measures each block's border
 * box, so a margin there would be left out of its heights and put a click
 * below the widget on the wrong line.
 */
export function spacedBlock(className, content) {
  const wrap = document.createElement('div');
  wrap.className = className;
  wrap.append(content);
  return wrap;
}
