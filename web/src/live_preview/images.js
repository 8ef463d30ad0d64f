// Images in the editor: the image widget (local files shown through the
// local-file scheme once the native core has let them, web images as they
// are), the broken-image look, and the resize handle that writes the new
// width back into the document.
import { syntaxTree } from '@codemirror/language';
import { isolateHistory } from '@codemirror/commands';
import { WidgetType } from '@codemirror/view';
import { checkFullDiskAccess, imageSource } from '../core/commands.js';
import { localFileUrl } from '../core/paths.js';
import { parseImageSize, resizedImageSource } from './image_model.js';
import { resolveDocumentPath } from '../core/state.js';
import { positionOf } from './view_decorations.js';

/** Last answer of the disk-access check; only decides how a broken image is marked. */
let diskAccess = true;
export function setDiskAccess(flag) {
  diskAccess = Boolean(flag);
}

/** Asks the native core once whether protected folders can be read; a failure leaves the flag as it is. */
export function checkDiskAccess() {
  checkFullDiskAccess().then(setDiskAccess, () => {});
}

/**
 * The local-file scheme's address of the picture at `path`, or a rejection
 * where the native core refuses it (missing, a folder, too large). The
 * address carries the file's version: a picture changed on disk gets a new
 * one, so a redraw never shows the web view's cached copy of the old.
 */
export async function localPictureUrl(path) {
  const source = await imageSource({ path });
  return `${localFileUrl(source.path)}?v=${encodeURIComponent(source.version)}`;
}

const MIN_WIDTH = 40;
const DIRECT_SRC = /^(http:|https:|data:)/;
const IMAGE_NODES = new Set(['Image', 'HTMLTag', 'HTMLBlock']);

/**
 * Writes `width` back into the image whose widget element is `span`, found
 * where the element is now (a kept widget may have moved). One undoable
 * change; nothing when the text there is no longer an image.
 */
export function writeImageWidth(view, span, width) {
  const pos = positionOf(view, span);
  if (pos === null) return false;
  let node = syntaxTree(view.state).resolveInner(pos, 1);
  while (node && !IMAGE_NODES.has(node.name)) node = node.parent;
  if (!node) return false;
  const text = view.state.sliceDoc(node.from, node.to);
  const next = resizedImageSource(node.name, text, width);
  if (next === null || next === text) return false;
  view.dispatch({
    changes: { from: node.from, to: node.to, insert: next },
    annotations: isolateHistory.of('full'),
    userEvent: 'input.resize',
  });
  return true;
}

// Resizing: a drag on the handle sets the img's width while the pointer
// moves; the release writes it back. A cancelled pointer or a window that
// loses the focus ends the drag and puts the old size back. The drag starts
// from the width as drawn, measured on the span around the img (the img's
// own box may be reported before its zoom); the written width replaces the
// zoom, so the img is drawn unzoomed while it is dragged.
function startResize(view, span, img, e) {
  const startX = e.clientX;
  const startWidth = span.getBoundingClientRect().width;
  const before = { width: img.style.width, height: img.style.height, zoom: img.style.zoom };
  let width = Math.max(MIN_WIDTH, Math.round(startWidth));
  const handle = e.currentTarget;
  try {
    handle.setPointerCapture(e.pointerId);
  } catch {
    // the pointer is gone already; the listeners below still end the drag
  }
  const move = (ev) => {
    width = Math.max(MIN_WIDTH, startWidth + (ev.clientX - startX));
    img.style.zoom = '';
    img.style.width = `${width}px`;
    img.style.height = 'auto';
  };
  const end = (commit) => {
    document.removeEventListener('pointermove', move, true);
    document.removeEventListener('pointerup', up, true);
    document.removeEventListener('pointercancel', cancel, true);
    window.removeEventListener('blur', cancel);
    try {
      handle.releasePointerCapture(e.pointerId);
    } catch {
      // released already
    }
    if (commit && writeImageWidth(view, span, Math.max(MIN_WIDTH, Math.round(width)))) return;
    img.style.width = before.width;
    img.style.height = before.height;
    img.style.zoom = before.zoom;
  };
  const up = () => end(true);
  const cancel = () => end(false);
  document.addEventListener('pointermove', move, true);
  document.addEventListener('pointerup', up, true);
  document.addEventListener('pointercancel', cancel, true);
  window.addEventListener('blur', cancel);
}

/** An image drawn in place of its source; equal widgets keep their element. */
export class ImageWidget extends WidgetType {
  constructor(src, alt, zoom) {
    super();
    this.src = src;
    this.alt = alt;
    this.zoom = zoom ?? null;
  }

  eq(other) {
    return other.src === this.src && other.alt === this.alt && other.zoom === this.zoom;
  }

  toDOM(view) {
    const { alt, width, height } = parseImageSize(this.alt);
    const span = document.createElement('span');
    span.className = 'cm-md-img';
    const img = document.createElement('img');
    img.alt = alt;
    img.title = alt || this.src;
    if (width != null) img.style.width = `${width}px`;
    if (height != null) img.style.height = `${height}px`;
    if (this.zoom) img.style.zoom = this.zoom;
    img.addEventListener('load', () => view.requestMeasure());
    const handle = document.createElement('span');
    handle.className = 'cm-img-resize';
    span.append(img, handle);

    if (DIRECT_SRC.test(this.src)) {
      img.src = this.src;
    } else {
      localPictureUrl(resolveDocumentPath(this.src)).then(
        (url) => {
          img.src = url;
        },
        () => {
          span.classList.add('broken');
          if (!diskAccess) span.classList.add('needs-fda');
        },
      );
    }

    span.addEventListener('mousedown', (e) => {
      e.preventDefault();
      if (span.classList.contains('needs-fda')) {
        window.dispatchEvent(new Event('nibrel:open-fda-help'));
        return;
      }
      const pos = positionOf(view, span);
      if (pos === null) return;
      view.dispatch({ selection: { anchor: pos } });
      view.focus();
    });
    handle.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      e.stopPropagation();
      startResize(view, span, img, e);
    });
    // The press on the handle is the drag's, not the image's.
    handle.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
    });
    return span;
  }

  ignoreEvent() {
    return true;
  }
}
