// Reading a document's text. The bytes come through the local-file scheme as
// one response body and are decoded once, strictly, in the page: the text
// never crosses the command channel, whose answer would be copied several
// times between the processes. A byte-order mark stays in the text.
//
// Every failure of that road (a missing file, a folder, a device, bytes that
// are not UTF-8, a text too large for the page) asks `read_text_file`, so
// that the user reads that command's own error text.
import { Text } from '@codemirror/state';
import { readTextFile } from '../core/commands.js';
import { localFileUrl } from '../core/paths.js';
import { decodeFileText, lineCollector } from './text_format.js';

// The native side's limit of what the page receives in one piece: a larger
// file is not fetched, the command answers why.
const MAX_TEXT_BYTES = 1000 * 2 ** 20;

// The body through the local-file scheme, each piece handed to `take` as
// it is decoded; false when the scheme cannot answer.
async function readThroughScheme(path, take) {
  const stop = new AbortController();
  const response = await fetch(localFileUrl(path), { signal: stop.signal });
  if (!response.ok || Number(response.headers.get('Content-Length')) > MAX_TEXT_BYTES) {
    stop.abort();
    return false;
  }
  // Decoded as the body arrives: the page never holds the whole body and the
  // text at once.
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  const reader = response.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    take(decoder.decode(value, { stream: true }));
  }
  take(decoder.decode());
  return true;
}

/** The UTF-8 text of the file at `path`; rejects with the plain error text. */
export async function readDocumentText(path) {
  const parts = [];
  let read = false;
  try {
    read = await readThroughScheme(path, (piece) => parts.push(piece));
  } catch {
    // the command below tells why
  }
  return read ? parts.join('') : readTextFile({ path });
}

/**
 * The file at `path` as the editor's text (a CodeMirror `Text`) and the
 * file's form (decodeFileText). The lines are cut from the pieces as they
 * are decoded: the whole text is never one string beside the editor's
 * lines. Rejects with the plain error text.
 */
export async function readDocument(path) {
  const collector = lineCollector();
  let read = false;
  try {
    read = await readThroughScheme(path, (piece) => collector.push(piece));
  } catch {
    // the command below tells why
  }
  if (read) {
    const { lines, format } = collector.finish();
    return { doc: Text.of(lines), format };
  }
  const { text, format } = decodeFileText(await readTextFile({ path }));
  return { doc: Text.of(text.split('\n')), format };
}
