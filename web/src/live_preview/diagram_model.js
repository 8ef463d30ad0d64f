// Diagram blocks (top-level fenced code whose info string is "mermaid"),
// worked out from an editor state and its syntax tree without a view.
import { touches } from './preview_model.js';

/**
 * The diagram blocks no selection touches, in document order: `from` the
 * start of the opening fence's line, `to` the end of the last line, `code`
 * the lines between the fences. Blocks with blank code are left out.
 */
export function findDiagramBlocks(state, tree) {
  const found = [];
  const { doc, selection } = state;
  for (let node = tree.topNode.firstChild; node; node = node.nextSibling) {
    if (node.name !== 'FencedCode') continue;
    const info = node.getChild('CodeInfo');
    if (!info || doc.sliceString(info.from, info.to).trim().toLowerCase() !== 'mermaid') continue;
    const from = doc.lineAt(node.from).from;
    const to = doc.lineAt(node.to).to;
    if (touches(selection, from, to)) continue;
    const body = node.getChild('CodeText');
    const code = body ? doc.sliceString(body.from, body.to) : '';
    if (!code.trim()) continue;
    found.push({ from, to, code });
  }
  return found;
}
