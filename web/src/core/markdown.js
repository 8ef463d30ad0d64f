// The page's one Markdown parser: a marked instance of its own with marked's
// defaults (GitHub-flavoured, single line breaks kept as they are). The shared
// default instance is never configured, so that what one caller sets cannot
// change what another one gets.
import { Marked } from 'marked';

const parser = new Marked({ gfm: true, breaks: false, pedantic: false, async: false });

/** Markdown text -> HTML, with no extension and no option beyond the defaults. */
export function markdownToHtml(text) {
  return parser.parse(String(text ?? ''));
}
