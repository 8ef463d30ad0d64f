// The active document as one self-contained HTML fragment, for the reading
// view, the HTML export and the PDF export. KaTeX is loaded on first use,
// diagrams come from the one diagram renderer (core/diagram_renderer.js);
// this module itself is loaded on first use too (core/lazy_modules.js).
import { invoke } from '../core/bridge.js';
import { diagramTheme, drawDiagram } from '../core/diagram_renderer.js';
import { cleanFragment } from '../core/html_cleaner.js';
import { markdownToHtml } from '../core/markdown.js';
import { currentPath, docDir } from '../core/state.js';
import { editorView } from '../editor/view.js';
import {
  applyImageSizes,
  applyInlineExtras,
  codeHtml,
  expandEmbeds,
  exportBaseName as baseNameOf,
  localImageSources,
  protectCode,
  protectMath,
  replaceImageSources,
  restorePlaceholders,
} from './render_model.js';
import { readLocalImage } from './export_files.js';

/** The base name every export offers in its save dialog. */
export function exportBaseName() {
  return baseNameOf(currentPath());
}

// ---- engines, loaded on first use ------------------------------------------

let katexModule = null;
const loadKatex = async () => (katexModule ??= (await import('katex')).default);

// ---- the pipeline ------------------------------------------------------------

const readText = (path) => invoke('read_text_file', { path });

// The images are read all at the same time; a source that reads in none of
// its spellings stays.
async function embedImages(html, dir) {
  const sources = localImageSources(html);
  const read = await Promise.all(sources.map((src) => readLocalImage(src, dir)));
  const urls = new Map();
  sources.forEach((src, i) => read[i] !== null && urls.set(src, read[i]));
  return replaceImageSources(html, urls);
}

/**
 * The active document rendered, with its diagrams apart: `html` holds an
 * empty div of class `mermaid-fig` with `data-diagram="k"` where diagram k
 * goes, `diagrams[k]` its SVG. `math` is KaTeX's output: "htmlAndMathml" for
 * the page, "mathml" for a file without KaTeX's style sheet.
 */
export async function renderDocumentParts({ math = 'htmlAndMathml' } = {}) {
  const source = editorView.state.doc.toString();
  const dir = docDir() || null;
  let text = await expandEmbeds(source, { dir, readText });
  const entries = [];
  text = protectCode(text, entries).text;
  if (text.includes('$')) {
    const katex = await loadKatex();
    text = protectMath(text, entries, (tex, displayMode) =>
      katex.renderToString(tex, { displayMode, throwOnError: false, output: math }),
    );
  }
  text = applyInlineExtras(text);
  let html = markdownToHtml(text);
  const diagrams = [];
  const htmls = [];
  for (const entry of entries) {
    if (entry.type === 'math') htmls.push(entry.html);
    else if (entry.type !== 'mermaid') htmls.push(codeHtml(entry));
    else {
      const svg = await drawDiagram(entry.code, diagramTheme());
      if (svg === null) htmls.push(codeHtml({ ...entry, type: 'code', lang: '' }));
      else htmls.push(`<div class="mermaid-fig" data-diagram="${diagrams.push(svg) - 1}"></div>`);
    }
  }
  html = restorePlaceholders(html, entries, htmls);
  html = applyImageSizes(html);
  html = await embedImages(html, dir);
  return { html, diagrams };
}

const DIAGRAM_SLOT = /<div class="mermaid-fig" data-diagram="(\d+)"><\/div>/g;

/** The parts as one fragment: each diagram's SVG in its div. */
export function joinParts({ html, diagrams }) {
  return html.replace(DIAGRAM_SLOT, (m, k) => (diagrams[k] === undefined ? m : `<div class="mermaid-fig">${diagrams[k]}</div>`));
}

/** The active document as one HTML fragment. */
export async function renderDocumentHtml(options) {
  return joinParts(await renderDocumentParts(options));
}

/**
 * Fills `container` with the parts, cleaned under `profile`; each diagram
 * under the diagram profile, which keeps its own scoped style element.
 */
export function fillCleaned(container, { html, diagrams }, profile) {
  container.replaceChildren(cleanFragment(html, profile));
  for (const slot of container.querySelectorAll('div.mermaid-fig[data-diagram]')) {
    const svg = diagrams[Number(slot.dataset.diagram)];
    slot.removeAttribute('data-diagram');
    if (svg !== undefined) slot.replaceChildren(cleanFragment(svg, 'diagram'));
  }
}


