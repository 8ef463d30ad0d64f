// Embedded files drawn in the editor: "![[file]]" alone on a top-level line
// becomes a framed block with the file's content while no selection touches
// the line. The file is read each time the frame is drawn anew.
import { syntaxTree } from '@codemirror/language';
import { Decoration, WidgetType } from '@codemirror/view';
import { invoke } from '../core/bridge.js';
import { loadCleaner, loadMarkdown } from '../core/lazy_modules.js';
import { resolveDocumentPath } from '../core/state.js';
import { escapeHtml } from '../core/html_text.js';
import { csvToTable, embedKind, findEmbeds } from './transclusion_model.js';
import { treeDecorationField } from './tree_field.js';
import { spacedBlock } from './view_decorations.js';

function fill(view, frame, fn) {
  // The editor may have dropped the frame while the file was read.
  if (!frame.isConnected) return;
  fn();
  view.requestMeasure();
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
    const notFound = () =>
      fill(view, frame, () => {
        body.className = 'cm-transclude-body cm-transclude-err';
        body.textContent = `找不到文件：${ref}`;
      });
    const { kind, label } = embedKind(ref);
    if (kind === 'image') {
      invoke('read_image_data_url', { path }).then(
        (url) =>
          fill(view, frame, () => {
            body.innerHTML = `<img alt="${escapeHtml(ref)}">`;
            const img = body.firstChild;
            img.addEventListener('load', () => view.requestMeasure());
            img.src = String(url);
          }),
        notFound,
      );
      return wrap;
    }
    invoke('read_text_file', { path }).then(
      (text) =>
        kind === 'markdown'
          ? Promise.all([loadMarkdown(), loadCleaner()]).then(([{ markdownToHtml }, { cleanFragment }]) =>
              fill(view, frame, () => body.replaceChildren(cleanFragment(markdownToHtml(String(text)), 'transclusion'))),
            )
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

function buildTransclusions(state) {
  return Decoration.set(
    findEmbeds(state, syntaxTree(state)).map((e) =>
      Decoration.replace({ widget: new TransclusionWidget(e.ref), block: true }).range(e.from, e.to),
    ),
  );
}

/** The embedding lines' frames, one block replacement per line. */
export const transclusionField = treeDecorationField(buildTransclusions);
