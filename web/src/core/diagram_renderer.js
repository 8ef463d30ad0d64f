// The one place that draws diagrams with mermaid, for the live preview, the
// reading view and every export. mermaid is loaded with the first drawing,
// as a chunk of its own.
//
// A drawing is laid out once per source and theme and kept (see
// diagram_cache_model.js); each use gets a copy under ids of its own, so two
// copies on one page never share the ids their style rules and arrow heads
// refer to. mermaid lays a diagram out in one piece, which takes seconds for
// a big one, so drawings wait in one queue and each starts only once the
// keyboard has been quiet for a moment: a key is never held behind a layout
// that started after it was typed. Each drawing sets mermaid up for its own
// theme right before it is laid out.
//
// A drawing shown in the page (the live preview, the reading view, the PDF
// export's container) goes through the HTML cleaner once, when it is first
// shown; each copy after that is the cleaned text under new ids. The HTML
// export takes the drawing as mermaid wrote it.
import { DrawingCache, drawingKey, mermaidSources } from './diagram_cache_model.js';
import { loadCleaner } from './lazy_modules.js';

const QUIET_MS = 500; // keyboard quiet before a layout starts

let mermaid = null;
let cleaner = null; // the HTML cleaner, once a drawing was asked for the page
let appliedTheme = null;
let renderCounter = 0;
let copyCounter = 0;
const kept = new DrawingCache();
const waiting = new Map(); // drawing key -> job, while queued or being laid out
const queue = [];
let busy = false;
let lastKey = -Infinity;

/** "dark" while the page shows the dark theme, else "default". */
export function diagramTheme() {
  return globalThis.document?.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'default';
}

// A kept drawing under fresh ids (the render id ends in "z", so one id is
// never the start of another).
const copyOf = (entry) => (entry.svg === null ? null : entry.svg.replaceAll(entry.id, `mmd-${copyCounter++}`));

// The same as cleaned DOM, for the page. The cleaner keeps a diagram's ids
// as mermaid wrote them, so the fresh ids go into the cleaned text.
function pageCopyOf(entry) {
  if (entry.svg === null) return null;
  if (entry.cleaned === undefined) kept.keepCleaned(entry, cleaner.cleanHtml(entry.svg, 'diagram'));
  return cleaner.cleanedFragment(entry.cleaned.replaceAll(entry.id, `mmd-${copyCounter++}`));
}

/**
 * Forgets the kept drawings of the diagrams that none of `docs` (the open
 * tabs' texts, each an iterable of lines) holds: a closed tab's drawings do
 * not stay for as long as the cache's limit allows.
 */
export function forgetDrawingsOutside(docs) {
  const sources = new Set();
  for (const lines of docs) for (const code of mermaidSources(lines)) sources.add(code);
  return kept.keepOnly((code) => sources.has(code));
}

/**
 * The kept drawing of `code` in `theme`, without waiting, as a cleaned
 * fragment to put in the page: null when the source does not draw,
 * undefined when it was not laid out yet or while no drawing for the page
 * was asked for yet (`drawPageDiagram` loads the cleaner).
 */
export function keptPageDiagram(code, theme) {
  if (!cleaner) return undefined;
  const entry = kept.get(code.trimEnd(), theme);
  return entry === undefined ? undefined : pageCopyOf(entry);
}

/**
 * The drawing of `source` in `theme`: its SVG, or null when mermaid cannot draw
 * the source. `wanted` is asked when the layout is due; when no one who asked
 * for the drawing still wants it, it is not laid out and the answer is
 * undefined.
 */
export function drawDiagram(source, theme, wanted = () => true) {
  return draw(source, theme, wanted, copyOf);
}

/** As `drawDiagram`, as a cleaned fragment to put in the page. */
export async function drawPageDiagram(source, theme, wanted = () => true) {
  cleaner ??= await loadCleaner();
  return draw(source, theme, wanted, pageCopyOf);
}

function draw(source, theme, wanted, copy) {
  // The editor's block ends before the closing fence's line break, the
  // rendering pipeline's after it: the same diagram either way.
  const code = source.trimEnd();
  const entry = kept.get(code, theme);
  if (entry !== undefined) return Promise.resolve(copy(entry));
  const key = drawingKey(code, theme);
  let job = waiting.get(key);
  if (!job) {
    job = { code, theme, key, wanted: [] };
    job.promise = new Promise((resolve) => (job.resolve = resolve));
    waiting.set(key, job);
    queue.push(job);
    schedule();
  }
  job.wanted.push(wanted);
  return job.promise.then((done) => (done === undefined ? undefined : copy(done)));
}

/** Start-up: notes the time of every key, which holds back the next layout. */
export function watchTyping() {
  window.addEventListener('keydown', () => (lastKey = performance.now()), { capture: true, passive: true });
}

// One layout at a time, each after a quiet keyboard; the timeout lets keys
// already on their way be handled first.
function schedule() {
  if (busy || queue.length === 0) return;
  busy = true;
  setTimeout(() => quiet().then(runNext), 0);
}

async function runNext() {
  const job = queue.shift();
  let entry; // stays undefined when no one wants the drawing any more
  if (job.wanted.some((w) => w())) {
    try {
      const made = await layOut(job.code, job.theme);
      entry = kept.set(job.code, job.theme, made.svg, made.id);
    } catch {
      entry = { svg: null, id: '' };
    }
  }
  waiting.delete(job.key);
  busy = false;
  job.resolve(entry);
  schedule();
}

const quiet = () => new Promise((resolve) => {
  const wait = lastKey + QUIET_MS - performance.now();
  if (wait <= 0) resolve();
  else setTimeout(() => quiet().then(resolve), wait);
});

async function layOut(code, theme) {
  if (!mermaid) {
    mermaid = (await import('mermaid')).default;
    // Keys typed while the library loaded come first.
    await quiet();
  }
  if (theme !== appliedTheme) {
    mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', suppressErrorRendering: true, theme });
    appliedTheme = theme;
  }
  const id = `mmd-r${renderCounter++}z`;
  const start = performance.now();
  try {
    const { svg } = await mermaid.render(id, code);
    return { svg, id };
  } catch {
    return { svg: null, id };
  } finally {
    performance.measure('diagram layout', { start, end: performance.now() });
    // What mermaid leaves in <body> for a drawing.
    for (const el of document.querySelectorAll(`#d${id}, #${id}, #i${id}`)) el.remove();
  }
}
