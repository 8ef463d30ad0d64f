// Links in the live preview (handlers of its walk, see preview_model.js):
// which bracketed text is a link, and which of a link's syntax is hidden
// while the link is untouched. The parser makes a link of any bracketed
// text; one without a destination ("[text]", "[text][]", "[text][label]")
// is a link only when the document defines its label, and shows as written
// otherwise. A footnote definition's "[^id]" is left to the inline extras.
import { isEmbedLine } from './image_model.js';
import { definedLabels, findDefinitionLines, normalizeLabel } from './link_refs_model.js';

export const LINK_CLASS = 'cm-md-link';

/** Bracketed text that is no link: shown as plain text, the brackets included. */
export const PLAIN_BRACKETS_CLASS = 'cm-md-plain';

// What one walk learns of links: the labels the document defines, read when
// the first text without a destination is met, and the starts of the
// bracketed texts shown as written.
const linksOf = (cx) => (cx.links ??= { labels: null, plain: new Set() });

function labelDefined(cx, label) {
  const links = linksOf(cx);
  links.labels ??= definedLabels(cx.doc, cx.tree, cx.definitionLines ?? findDefinitionLines(cx.doc));
  return links.labels.has(normalizeLabel(label));
}

const inlineLink = (link) => link.getChildren('LinkMark').length > 2; // "[text](…)"

// The inside of "[[…]]": a wiki link (drawn by the inline extras) or an embed.
const doubled = (cx, link) =>
  !link.getChild('LinkLabel') && cx.text(link.from - 1, link.from) === '[' && cx.text(link.to, link.to + 1) === ']';

function referenceLabel(cx, link) {
  const label = link.getChild('LinkLabel');
  if (label && label.to - label.from > 2) return cx.text(label.from + 1, label.to - 1);
  return cx.text(link.from + 1, link.getChildren('LinkMark')[1].from);
}

const plainBrackets = (cx, link) =>
  !inlineLink(link) &&
  cx.text(link.from, link.from + 2) !== '[^' &&
  !doubled(cx, link) &&
  !labelDefined(cx, referenceLabel(cx, link));

const shownAsWritten = (cx, link) => linksOf(cx).plain.has(link.from);

// Whether the syntax of `node` shows: the text of an image goes with the
// image, an embed with its whole line, the inside of "[[…]]" with the
// brackets around it.
function syntaxTouched(cx, node) {
  if (node.name === 'Link' && node.parent?.name === 'Image') node = node.parent;
  if (node.name === 'Image' && isEmbedLine(cx, node)) return cx.lineTouched(node.from);
  if (node.name === 'Link' && !inlineLink(node) && doubled(cx, node)) return cx.touches(node.from - 1, node.to + 1);
  return cx.nodeTouched(node);
}

function link(cx, ref) {
  if (cx.onFootnoteLine(ref.from)) return undefined;
  if (plainBrackets(cx, ref.node)) {
    linksOf(cx).plain.add(ref.from);
    cx.mark(ref.from, ref.to, PLAIN_BRACKETS_CLASS);
  } else {
    cx.mark(ref.from, ref.to, LINK_CLASS);
  }
  return undefined;
}

function linkLabel(cx, ref) {
  if (cx.onFootnoteLine(ref.from)) return undefined;
  const parent = ref.node.parent;
  if (parent?.name === 'Link' && !shownAsWritten(cx, parent) && !syntaxTouched(cx, parent)) cx.hide(ref.from, ref.to);
  return undefined;
}

// The brackets and parentheses of a link ("LinkMark") and its destination
// ("URL", also that of a reference definition).
function linkSyntax(cx, ref) {
  if (cx.onFootnoteLine(ref.from)) return undefined;
  const parent = ref.node.parent;
  if (ref.to <= ref.from || !parent) return undefined;
  if (ref.name === 'URL' && parent.name !== 'Link' && parent.name !== 'LinkReference') return undefined;
  if (parent.name === 'Link' && shownAsWritten(cx, parent)) return undefined;
  if (!syntaxTouched(cx, parent)) cx.hide(ref.from, ref.to);
  return undefined;
}

export const LINK_HANDLERS = Object.freeze({ Link: link, LinkLabel: linkLabel, LinkMark: linkSyntax, URL: linkSyntax });
