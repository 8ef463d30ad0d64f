// Small helpers for building the page's elements (texts always go in as
// text, never as markup), and for waiting on the page's next frame.

/** A new element with an optional class name and text. */
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text != null) node.textContent = String(text);
  return node;
}

// A window that draws no frame (hidden) goes on after this long.
const FRAME_WAIT_MS = 100;

/** Resolves after the next frame is drawn, or after FRAME_WAIT_MS in a window that draws none. */
export const afterNextFrame = () =>
  new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, FRAME_WAIT_MS);
  });
