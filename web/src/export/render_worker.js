// The reading view's rendering, worked out off the page's thread so that a
// long document never holds the page while it is parsed: each call { text }
// (embeds expanded, frontmatter left out) is rendered piece by piece
// (`renderPiecesToPost`), each piece asked of the page in order; an answer
// of false (the view no longer wants it) stops the rendering.
import { serveWorkerCalls } from '../core/worker_calls.js';
import { renderPiecesToPost } from './render_pieces_model.js';

// The worker gives its messages a turn after this much work at a stretch,
// so that the page's "stop" is seen.
const SLICE_MS = 30;
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

serveWorkerCalls(async ({ text }, ask) => {
  let wanted = true;
  let sliceStart = performance.now();
  await renderPiecesToPost(
    text,
    (piece) => {
      ask(piece).then((more) => {
        if (!more) wanted = false;
      });
    },
    {
      current: () => wanted,
      breathe: async () => {
        if (performance.now() - sliceStart < SLICE_MS) return;
        await nextTask();
        sliceStart = performance.now();
      },
    },
  );
  return null;
});
