// Exports through pandoc (EPUB, LaTeX, RTF, reStructuredText) and as a
// TextBundle folder or a TextPack file with the local images the document shows.
import { copyFile, pandocExport, realPaths, writeBinaryFile, writeTextFile, writeTextpack } from '../core/commands.js';
import { fileName } from '../core/paths.js';
import { activeDocFolder, currentPath } from '../core/state.js';
import { editorView } from '../editor/view.js';
import { extractLinkRefs } from '../panels/znx_model.js';
import { runExport } from './export_runner.js';
import { assignAssetNames, bundleCandidates, bundleFolderOf, bundleInfoJson, mayCarry, pandocInput, refusedNote, rewriteAssetRefs } from './bundle_model.js';
import { exportBaseName as baseNameOf } from './render_model.js';
import { textToBase64 } from './media_model.js';
import { pandocDoneStatus } from './pandoc_reach_model.js';
import { withinReach } from './pandoc_reach.js';

/** Menu id -> the pandoc format, the file extension and the label. */
export const PANDOC_EXPORTS = Object.freeze({
  export_epub: ['epub', 'epub', 'EPUB'],
  export_latex: ['latex', 'tex', 'LaTeX'],
  export_rtf: ['rtf', 'rtf', 'RTF'],
  export_rst: ['rst', 'rst', 'reStructuredText'],
});

/** The export through pandoc to `format`, in files of `extension` named `label`. */
export const pandocExportOf = (format, extension, label) => ({
  extension,
  label,
  busy: `正在用 pandoc 导出 ${label}…`,
  // pandoc reads only the files of the types the document's references show.
  async render(name) {
    const { text, refused } = await withinReach(editorView.state.doc.toString(), format, activeDocFolder());
    return { content: pandocInput(format, name, text), refused };
  },
  write: (outPath, { content }) => pandocExport({ content, outPath, format, resourceDir: activeDocFolder() ?? '' }),
  done: ({ refused }) => pandocDoneStatus(label, refused),
});

export const exportWithPandoc = (format, extension, label) => runExport(pandocExportOf(format, extension, label));

/**
 * The document's local images and embeds that exist and may go into a
 * bundle, named for assets/, and the references of those that may not.
 */
async function bundleAssets(text, folder) {
  const candidates = bundleCandidates(extractLinkRefs(text), folder);
  if (!candidates.length) return { assets: [], refused: [] };
  // Each candidate's path as written, then decoded: the first that exists is read.
  const paths = candidates.flatMap((a) => (a.decoded ? [a.abs, a.decoded] : [a.abs]));
  const bundle = bundleFolderOf(folder);
  const answer = await realPaths({ paths: bundle ? [...paths, bundle] : paths });
  const real = new Map(paths.map((p, i) => [p, answer[i] ?? null]));
  const bundleRoot = bundle ? answer[paths.length] ?? '' : null;
  const present = [];
  const refused = [];
  for (const { ref, kind, abs, decoded } of candidates) {
    const path = real.get(abs) ? abs : decoded && real.get(decoded) ? decoded : null;
    if (path === null) continue;
    if (mayCarry({ kind, abs: path }, real.get(path), bundleRoot)) present.push({ ref, abs: path });
    else refused.push(ref);
  }
  return { assets: assignAssetNames(present), refused };
}

/** The TextPack (`pack`) or TextBundle export: the text, its info and the assets it may carry. */
export function bundleExportOf(pack) {
  const label = pack ? 'TextPack' : 'TextBundle';
  return {
    extension: pack ? 'textpack' : 'textbundle',
    label,
    busy: '正在打包…',
    async render() {
      const text = editorView.state.doc.toString();
      const path = currentPath();
      const { assets, refused } = await bundleAssets(text, activeDocFolder());
      const bundleText = rewriteAssetRefs(text, new Map(assets.map((a) => [a.ref, a.name])));
      return { assets, refused, bundleText, info: bundleInfoJson(path ? fileName(path) : null) };
    },
    async write(outPath, { assets, bundleText, info }) {
      if (pack) {
        const root = `${baseNameOf(currentPath())}.textbundle`;
        await writeTextpack({
          outPath,
          files: assets.map((a) => [`${root}/assets/${a.name}`, a.abs]),
          texts: [
            [`${root}/text.markdown`, bundleText],
            [`${root}/info.json`, info],
          ],
        });
      } else {
        for (const a of assets) await copyFile({ src: a.abs, dest: `${outPath}/assets/${a.name}` });
        // The binary write creates the bundle folder when no asset copy did.
        await writeBinaryFile({ path: `${outPath}/text.markdown`, dataBase64: textToBase64(bundleText) });
        await writeTextFile({ path: `${outPath}/info.json`, content: info });
      }
    },
    done: ({ assets, refused }) => `已导出 ${label}（${assets.length} 个资源${refusedNote(refused)}）✓`,
  };
}

export const exportBundle = (pack) => runExport(bundleExportOf(pack));
