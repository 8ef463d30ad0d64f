// Small helpers for building the page's elements (texts always go in as
// text, never as markup), and for waiting on the page's next frame.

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

// A window that draws no frame (hidden) goes on after this long.
const FRAME_WAIT_MS = 100;

/** Resolves after the next frame is drawn, or after FRAME_WAIT_MS in a window that draws none. */
export const afterNextFrame = () =>
  new Promise((resolve) => {
    afterFrame(resolve);
    setTimeout(resolve, FRAME_WAIT_MS);
  });
