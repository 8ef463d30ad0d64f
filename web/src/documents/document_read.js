// Reading a document's text. The bytes come through the local-file scheme as
// one response body and are decoded once, strictly, in the page: the text
// never crosses the command channel, whose answer would be copied several
// times between the processes. A byte-order mark stays in the text.
//
// Every failure of that road (a missing file, a folder, a device, bytes that
// are not UTF-8, a text too large for the page) asks `read_text_file`, so
// that the user reads that command's own error text.
import { invoke } from '../core/bridge.js';
import { localFileUrl } from '../core/paths.js';

// The native side's limit of what the page receives in one piece: a larger
// file is not fetched, the command answers why.
const MAX_TEXT_BYTES = 1000 * 2 ** 20;

async function readThroughScheme(path) {
  const stop = new AbortController();
  const response = await fetch(localFileUrl(path), { signal: stop.signal });
  if (!response.ok || Number(response.headers.get('Content-Length')) > MAX_TEXT_BYTES) {
    stop.abort();
    return null;
  }
  // Decoded as the body arrives: the page never holds the whole body and the
  // text at once (a long text peaks at its pieces and their join).
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  const reader = response.body.getReader();
  const parts = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return parts.join('');
}

/** The UTF-8 text of the file at `path`; rejects with the plain error text. */
export async function readDocumentText(path) {
  let text = null;
  try {
    text = await readThroughScheme(path);
  } catch {
    // the command below tells why
  }
  return text ?? invoke('read_text_file', { path });
}
