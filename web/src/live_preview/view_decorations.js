// What the live preview's widgets share: where a widget's element is in the
// text, a press that shows its source, and the box that spaces a block.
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
