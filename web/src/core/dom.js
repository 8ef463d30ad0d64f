// Small helpers for building the page's elements. Texts always go in as
// text, never as markup.

/** A new element with an optional class name and text. */
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text != null) node.textContent = String(text);
  return node;
}

/** Runs `fn` after the next frame: in a task of its own once that frame is drawn. */
export function afterFrame(fn) {
  requestAnimationFrame(() => setTimeout(fn, 0));
}
