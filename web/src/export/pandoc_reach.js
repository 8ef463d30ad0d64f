// The text an EPUB or RTF export hands to pandoc: every file it names
// checked on disk, those pandoc may read written as their real paths, the
// others taken out (see pandoc_reach_model.js).
import { realPaths } from '../core/commands.js';
import { bundleFolderOf } from './bundle_model.js';
import { FORMATS_THAT_READ, mayRead, pandocReferences, referencePath, rewriteReferences } from './pandoc_reach_model.js';

// A rewritten text is scanned again until a scan changes nothing: spans that
// overlapped, or an image inside a taken-out one's alt text, come out in the
// next round.
const ROUNDS = 4;

/** { text, refused }: the text for pandoc in `format` and the targets it left out, in order. */
export async function withinReach(text, format, folder) {
  if (!FORMATS_THAT_READ.has(format)) return { text, refused: [] };
  const bundle = bundleFolderOf(folder);
  const refused = [];
  for (let round = 0; round < ROUNDS; round++) {
    const refs = pandocReferences(text);
    const paths = [...new Set(refs.filter((r) => r.path).map((r) => referencePath(r, folder)))];
    const asked = bundle ? [...paths, bundle] : paths;
    const answer = asked.length ? await realPaths({ paths: asked }) : [];
    const real = new Map(paths.map((p, i) => [p, answer[i] ?? null]));
    const bundleRoot = bundle ? answer[paths.length] ?? '' : null;
    const next = rewriteReferences(text, refs, (ref) => {
      const abs = referencePath(ref, folder);
      const found = real.get(abs);
      if (!found) return null;
      return mayRead(ref.kind, abs, found, bundleRoot) && found;
    });
    for (const target of next.refused) if (!refused.includes(target)) refused.push(target);
    if (next.text === text) return { text, refused };
    text = next.text;
  }
  throw new Error('文档所引用的文件未能逐一核对，没有导出');
}
