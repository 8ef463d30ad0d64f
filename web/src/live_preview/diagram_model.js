// Diagram blocks (top-level fenced code whose info string is "mermaid"),
// worked out from an editor state and its syntax tree without a view.
import { scanPerTree } from './preview_model.js';

/**
 * The diagram blocks, in document order: `from` the start of the opening
 * fence's line, `to` the end of the last line, `code` the lines between the
 * fences. Blocks with blank code are left out.
 */
export function findDiagramBlocks(state, tree) {
  return diagramBlocks(state.doc, tree);
}

const MERMAID = /mermaid/i;

const diagramBlocks = scanPerTree((doc, { name, node }) => {
  if (name !== 'FencedCode') return null;
  // The info string is on the fence's own line: most blocks end here.
  if (!MERMAID.test(doc.lineAt(node.from).text)) return null;
  const info = node.getChild('CodeInfo');
  if (!info || doc.sliceString(info.from, info.to).trim().toLowerCase() !== 'mermaid') return null;
  const body = node.getChild('CodeText');
  const code = body ? doc.sliceString(body.from, body.to) : '';
  if (!code.trim()) return null;
  return { from: doc.lineAt(node.from).from, to: doc.lineAt(node.to).to, code };
});
