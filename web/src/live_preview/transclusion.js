// Embedded files drawn in the editor: "![[file]]" alone on a top-level line
// becomes a framed block with the file's content while no selection touches
// the line. The file is read each time the frame is drawn anew; a long note
// is drawn in pieces, what is on the screen first.
import { syntaxTree } from '@codemirror/language';
import { Decoration, WidgetType } from '@codemirror/view';
import { readTextFile } from '../core/commands.js';
import { loadCleaner, loadMarkdown } from '../core/lazy_modules.js';
import { resolveDocumentPath } from '../core/state.js';
import { escapeHtml } from '../core/html_text.js';
import { localPictureUrl } from './images.js';
import { csvToTable, embedKind, findEmbeds, markdownPieces, pieceMarkdown } from './transclusion_model.js';
import { treeDecorationField } from './tree_field.js';
import { spacedBlock } from './view_decorations.js';

function fill(view, frame, fn) {
  // The editor may have dropped the frame while the file was read.
  if (!frame.isConnected) return;
  fn();
  view.requestMeasure();
}

// A slice of drawing takes about this long at most (one piece more when a
// piece alone takes longer); the next slice of pieces off the screen comes
// after a pause of IDLE_MS, so keys and scrolling go on meanwhile.
const SLICE_MS = 25;
const IDLE_MS = 30;
// Pieces this far from the screen are drawn before the others.
const NEAR_PX = 800;

/**
 * Draws a Markdown note into `body` piece by piece (see markdownPieces):
 * the first pieces at once, those that come near the screen next, the rest
 * in slices while the page is idle. A piece not drawn yet holds a space of
 * its estimated height; one drawn above the screen keeps what is on the
 * screen in place. Stops when the editor has dropped the frame.
 */
function drawInPieces(view, body, text, render) {
  const { pieces, definitions } = markdownPieces(text);
  const spaces = pieces.map(() => {
    const space = document.createElement('div');
    space.className = 'cm-transclude-pending';
    return space;
  });
  const index = new Map(spaces.map((space, i) => [space, i]));
  body.replaceChildren(...spaces);
  const near = new Set();
  let next = 0; // the first piece not drawn, in order
  let drawnChars = 0;
  let timer = null;

  const draw = (i) => {
    const space = spaces[i];
    spaces[i] = null;
    near.delete(space);
    observer?.unobserve(space);
    const above = observer && space.getBoundingClientRect().bottom <= view.scrollDOM.getBoundingClientRect().top;
    const before = above ? body.offsetHeight : 0;
    space.replaceWith(render(pieceMarkdown(pieces[i], definitions)));
    if (above) view.scrollDOM.scrollTop += body.offsetHeight - before;
    drawnChars += pieces[i].length;
  };
  const slice = () => {
    timer = null;
    if (!body.isConnected) return observer?.disconnect();
    const t0 = performance.now();
    do {
      const first = near.values().next().value;
      if (first !== undefined) draw(index.get(first));
      else {
        while (next < spaces.length && !spaces[next]) next++;
        if (next >= spaces.length) break;
        draw(next);
      }
    } while (performance.now() - t0 < SLICE_MS);
    view.requestMeasure();
    while (next < spaces.length && !spaces[next]) next++;
    if (next < spaces.length) ask(near.size > 0);
    else observer?.disconnect();
  };
  const ask = (soon) => {
    if (timer !== null && !soon) return;
    clearTimeout(timer);
    timer = setTimeout(slice, soon ? 0 : IDLE_MS);
  };

  let observer = null;
  slice();
  if (next >= spaces.length) return;
  // The spaces get the height the drawn part has per character.
  const perChar = body.offsetHeight / Math.max(1, drawnChars);
  for (const [space, i] of index) if (spaces[i]) space.style.height = `${Math.round(pieces[i].length * perChar)}px`;
  observer = new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (e.isIntersecting && spaces[index.get(e.target)]) near.add(e.target);
        else near.delete(e.target);
      }
      if (near.size) ask(true);
    },
    { root: view.scrollDOM, rootMargin: `${NEAR_PX}px 0px` },
  );
  for (const space of spaces) if (space) observer.observe(space);
}

export class TransclusionWidget extends WidgetType {
  constructor(ref) {
    super();
    this.ref = ref;
  }

  eq(other) {
    return other.ref === this.ref;
  }

  toDOM(view) {
    const { ref } = this;
    const frame = document.createElement('div');
    frame.className = 'cm-transclude';
    const head = document.createElement('div');
    head.className = 'cm-transclude-head';
    head.textContent = `⧉ ${ref}`;
    const body = document.createElement('div');
    body.className = 'cm-transclude-body';
    body.textContent = '载入中…';
    frame.append(head, body);
    const wrap = spacedBlock('cm-transclude-wrap', frame);

    // A link inside an embed never navigates the page (that would unload
    // every open document): web links were handed to the system's handler
    // by the window's own listener, every other one is cancelled.
    frame.addEventListener('click', (e) => {
      const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
      if (link) e.preventDefault();
    });

    const path = resolveDocumentPath(ref);
    const showError = (text) =>
      fill(view, frame, () => {
        body.className = 'cm-transclude-body cm-transclude-err';
        body.textContent = text;
      });
    const notFound = () => showError(`找不到文件：${ref}`);
    // The file was read but the page's parser or cleaner could not be loaded.
    const cannotShow = (e) => showError(`无法显示 ${ref}：${e?.message ?? e}`);
    const { kind, label } = embedKind(ref);
    if (kind === 'image') {
      localPictureUrl(path).then(
        (url) =>
          fill(view, frame, () => {
            body.innerHTML = `<img alt="${escapeHtml(ref)}">`;
            const img = body.firstChild;
            img.addEventListener('load', () => view.requestMeasure());
            img.src = url;
          }),
        notFound,
      );
      return wrap;
    }
    readTextFile({ path }).then(
      (text) =>
        kind === 'markdown'
          ? Promise.all([loadMarkdown(), loadCleaner()])
              .then(([{ markdownToHtml }, { cleanFragment }]) =>
                fill(view, frame, () => drawInPieces(view, body, String(text), (md) => cleanFragment(markdownToHtml(md), 'transclusion'))),
              )
              .catch(cannotShow)
          : fill(view, frame, () => {
              if (kind === 'csv') {
                body.innerHTML = csvToTable(String(text));
              } else {
                body.innerHTML = `<pre class="cm-transclude-code"><code>${escapeHtml(String(text))}</code></pre>`;
                if (label) head.textContent = `⧉ ${ref} · ${label}`;
              }
            }),
      notFound,
    );
    return wrap;
  }

  ignoreEvent() {
    return true;
  }
}

// The embedding lines' frames, in document order; those starting at or after `from`.
function buildTransclusions(state, from = 0) {
  const embeds = findEmbeds(state, syntaxTree(state));
  return Decoration.set(
    (from ? embeds.filter((e) => e.from >= from) : embeds).map((e) =>
      Decoration.replace({ widget: new TransclusionWidget(e.ref), block: true }).range(e.from, e.to),
    ),
  );
}

/** The embedding lines' frames, one block replacement per line. */
export const transclusionField = treeDecorationField(buildTransclusions);
