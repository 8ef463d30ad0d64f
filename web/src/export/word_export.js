// Word export of the active document: the writer is loaded on first use; the
// images it embeds are read here, through the native side.
import { writeBinaryFile } from '../core/commands.js';
import { dirName } from '../core/paths.js';
import { currentPath } from '../core/state.js';
import { editorView } from '../editor/view.js';
import { readLocalImage } from './export_files.js';
import { runExport } from './export_runner.js';
import { callWordWorker } from './word_calls.js';
import { withoutFrontmatter } from './render_model.js';

let writer = null;
/** The Word writer module, loaded once. */
export const loadWordWriter = () => (writer ??= import('./word_writer.js'));

const REMOTE = /^(?:https?|data):/i;

function naturalSize(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => reject(new Error('image did not load'));
    img.src = url;
  });
}

/** The bytes, type and size of an image reference; null when it is not an image that can be read. */
export async function loadDocxImage(href, dir) {
  let url = REMOTE.test(href) ? href : null;
  if (!url) {
    // Only files of an image type are read, as in the render pipeline.
    url = await readLocalImage(href, dir);
    if (!url) return null;
  }
  const { width, height } = await naturalSize(url);
  const res = await fetch(url);
  const mime = (res.headers.get('content-type') || 'image/png').split(';')[0].trim().toLowerCase();
  return { bytes: new Uint8Array(await res.arrayBuffer()), mime, width, height };
}

/** The Word export: built in the worker, which asks here for each picture; here only where no worker runs. */
export const WORD_EXPORT = Object.freeze({
  extension: 'docx',
  label: 'Word 文档',
  busy: '正在生成 Word…',
  render() {
    const doc = currentPath();
    const text = withoutFrontmatter(editorView.state.doc.toString());
    const dir = doc ? dirName(doc) : null;
    return callWordWorker(
      { kind: 'export', text, dir },
      {
        answer: (image) => loadDocxImage(image.href, image.dir),
        fallback: async () => (await loadWordWriter()).markdownToDocx(text, dir, loadDocxImage),
      },
    );
  },
  write: (path, dataBase64) => writeBinaryFile({ path, dataBase64 }),
  done: '已导出 Word ✓',
});

export const exportDocx = () => runExport(WORD_EXPORT);
