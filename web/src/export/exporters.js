// HTML and PDF export of the active document. The HTML file stands alone
// (one style element, math as MathML); the PDF is the window's own print of
// the off-screen container #export-render, one export at a time.
import { appWindow } from '../core/bridge.js';
import { exportPdfNativeWin, pdfFontSubset, writeTextFile } from '../core/commands.js';
import { setStatus } from '../core/status.js';
import { oneAtATime, runExport } from './export_runner.js';
import { appendCleaned, exportBaseName, renderDocumentHtml, renderDocumentPieces } from './html_render.js';
import { exportedHtmlPage } from './render_model.js';

/** How long the printed content stays in #export-render after an export. */
export const EXPORT_CLEAR_MS = 1500;

/** The status text of the fallback road: the system print dialog, with its file printer named as it shows. */
export const PRINT_DIALOG_TEXT = '已切换到打印对话框，选「打印到文件」即可保存';

/** The HTML export: rendered before the dialog, as one page that stands alone. */
export const HTML_EXPORT = Object.freeze({
  extension: 'html',
  label: 'HTML',
  renderFirst: true,
  // No KaTeX style sheet goes with the file: math as MathML alone.
  render: async (base) => exportedHtmlPage(base, await renderDocumentHtml({ math: 'mathml', printed: true })),
  write: (path, page) => writeTextFile({ path, content: page }),
  done: '已导出 HTML ✓',
});

export const exportHtml = () => runExport(HTML_EXPORT);

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

// A picture that does not load prints as its alt text, as a browser shows it
// in the HTML export, instead of a small broken-image sign.
function altForMissing(img) {
  const alt = img.getAttribute('alt');
  if (!alt) return;
  const span = document.createElement('span');
  span.className = 'export-img-alt';
  span.textContent = alt;
  img.replaceWith(span);
}

const HEADING = /^H[1-6]$/;

// Each run of headings goes into one box with the block that follows it, a
// box the print does not split: the engine does not keep a heading with its
// next block by itself.
function keepHeadingsWithNext(container) {
  let run = [];
  for (const child of [...container.children]) {
    if (HEADING.test(child.tagName)) {
      run.push(child);
      continue;
    }
    if (run.length) {
      const box = document.createElement('div');
      box.className = 'export-keep';
      run[0].before(box);
      box.append(...run, child);
      run = [];
    }
  }
}

// Fonts and images ready, after the layout of two frames.
async function settled(container) {
  await nextFrame();
  await nextFrame();
  await document.fonts?.ready;
  await Promise.all(
    [...container.querySelectorAll('img')].map((img) =>
      img.decode().catch(() => {
        if (img.naturalWidth === 0) altForMissing(img);
      }),
    ),
  );
}

/** After this long the status counts the seconds of a PDF export that is still printing. */
export const PDF_PROGRESS_AFTER_MS = 10000;

// The native print, with the status telling how long a long document has
// been printing, and the page's title (the PDF's Title) the document's name.
async function printNative(path, title) {
  const started = Date.now();
  const shown = document.title;
  document.title = title;
  const timer = setInterval(() => {
    const seconds = Math.round((Date.now() - started) / 1000);
    setStatus(`正在生成 PDF…（已 ${seconds} 秒，长文档要多等一会）`);
  }, PDF_PROGRESS_AFTER_MS);
  try {
    await exportPdfNativeWin({ path });
  } finally {
    clearInterval(timer);
    document.title = shown;
  }
}

// The Chinese face of the print cut down to the characters of the content
// (the native side makes it): the engine's PDF writer embeds a TrueType face
// whole, megabytes for a CJK one. Where it cannot be made, the print uses the
// whole face of the page's rules. Returns the face, to be taken out after.
const CJK_TEXT = /[\u2E80-\u33FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]|[\uD840-\uD87F][\uDC00-\uDFFF]/;
const CJK_RANGES = 'U+2E80-33FF, U+3400-4DBF, U+4E00-9FFF, U+F900-FAFF, U+FE30-FE4F, U+FF00-FFEF, U+20000-2FFFF';

// The face of the last export: an export's face holds only its own characters.
let printedFace = null;

function dropPrintedFace(face = printedFace) {
  if (!face) return;
  document.fonts.delete(face);
  if (face === printedFace) printedFace = null;
}

async function printedCjkFace(container) {
  dropPrintedFace();
  const text = container.textContent;
  if (!CJK_TEXT.test(text)) return null;
  try {
    const url = await pdfFontSubset({ text });
    const face = new FontFace('Nibrel PDF CJK Subset', `url(${url})`, { unicodeRange: CJK_RANGES });
    await face.load();
    document.fonts.add(face);
    container.classList.add('cjk-subset');
    printedFace = face;
    return face;
  } catch {
    return null;
  }
}

// PDF exports share #export-render: they run one after another.
const pdfLane = oneAtATime();
let exportRun = 0;

// The PDF export: the container filled with the document, then the native
// print, or the system print dialog where that fails. Each export has its own
// description: its run mark and face are taken out after it.
function pdfExport() {
  const container = document.getElementById('export-render');
  let run = null;
  let face = null;
  return {
    extension: 'pdf',
    label: 'PDF',
    busy: '正在生成 PDF…',
    lane: pdfLane,
    async render() {
      const title = exportBaseName();
      run = String(++exportRun);
      // Marked as this export's own before it is filled, so a half-filled one is emptied too.
      container.dataset.exportRun = run;
      container.replaceChildren();
      container.classList.remove('cjk-subset');
      // The pieces are put together apart from the page and go in at once:
      // each piece put into the page cost a style pass that grew with what
      // was in already (12 of 21 s for a rich note of 1 MB).
      const pieces = document.createDocumentFragment();
      await renderDocumentPieces((piece) => appendCleaned(pieces, piece, 'exportContainer'), { forPage: true, printed: true });
      keepHeadingsWithNext(pieces);
      // A folded block prints unfolded: the paper cannot open it.
      for (const details of pieces.querySelectorAll('details')) details.open = true;
      container.append(pieces);
      face = await printedCjkFace(container);
      await settled(container);
      return title;
    },
    // A failing render never gets here: no print dialog over an empty or half-filled page.
    async write(path, title) {
      try {
        await printNative(path, title);
        return 'printed';
      } catch (e) {
        // The system print dialog, which prints the same container. (WebKit
        // ignores window.print() in a page that a driver controls; the shell
        // opens the dialog either way.) Where it fails too, the print's error stands.
        try {
          await appWindow.printDialog();
        } catch {
          throw e;
        }
        return 'dialog';
      }
    },
    done: (title, road) => (road === 'dialog' ? PRINT_DIALOG_TEXT : '已导出 PDF ✓'),
    // Emptied later only while it still holds this export's content.
    after() {
      setTimeout(() => {
        dropPrintedFace(face);
        if (container.dataset.exportRun !== run) return;
        container.replaceChildren();
        container.classList.remove('cjk-subset');
        delete container.dataset.exportRun;
      }, EXPORT_CLEAR_MS);
    },
  };
}

export const exportPdf = () => runExport(pdfExport());
