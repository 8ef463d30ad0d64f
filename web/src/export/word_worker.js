// The Word conversions, worked out off the page's thread so that a long
// document never holds the page: a Markdown text to a .docx (its pictures
// asked of the page, which reads files) and a .docx to HTML (the page turns
// that into Markdown, with the DOM it needs).
import { serveWorkerCalls } from '../core/worker_calls.js';
import { docxBase64ToHtml } from './word_reader.js';
import { markdownToDocx } from './word_writer.js';

serveWorkerCalls((call, ask) => {
  if (call.kind === 'export') return markdownToDocx(call.text, call.dir, (href, dir) => ask({ href, dir }));
  if (call.kind === 'import') return docxBase64ToHtml(call.b64, call.prefix);
  throw new Error(`unknown Word call ${call.kind}`);
});
