// The reading view's rendering, worked out off the page's thread so that a
// long document never holds the page while it is parsed: each call { text }
// (embeds expanded, frontmatter left out) is rendered piece by piece
// (`renderPiecesToPost`), each piece asked of the page in order; an answer
// of false (the view no longer wants it) stops the rendering.
import { serveWorkerCalls } from '../core/worker_calls.js';
import { breather, renderPiecesToPost } from './render_pieces_model.js';

serveWorkerCalls(async ({ text }, ask) => {
  let wanted = true;
  await renderPiecesToPost(
    text,
    (piece) => {
      ask(piece).then((more) => {
        if (!more) wanted = false;
      });
    },
    {
      current: () => wanted,
      // Its messages get a turn between stretches of work, so that the page's "stop" is seen.
      breathe: breather(),
    },
  );
  return null;
});
