// The program and the bare editor side by side on one screen, both showing
// the rich note of `bytes`, for the probes that take a letter and a key
// apart (bench/*_probe.mjs).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep } from '../../tests/e2e/harness.mjs';
import { benchDesktop, launchBoth, openInBare, openInProgram } from '../page_bench.mjs';
import { richNote, sizeName, writeRichAssets } from './rich_corpus.mjs';

// In the page: the first line of running text past the middle of the note.
export const MIDDLE = `view.state.doc.toString().indexOf('This is', view.state.doc.length >> 1)`;

/** Runs `fn({ desktop, app, bare })` with both windows open on the note, the editors clicked into; closes all after. */
export async function onRichNote(binary, bytes, fn) {
  const { desktop, server, base } = await benchDesktop();
  try {
    writeRichAssets(desktop.work);
    const name = sizeName(bytes);
    writeFileSync(join(desktop.work, `rich-${name}.md`), richNote(bytes));
    const { app, bare } = await launchBoth(desktop, base, binary);
    await openInProgram(app, desktop.path(`rich-${name}.md`));
    await app.click('#editor .cm-content');
    await openInBare(bare, `${base}/doc/rich-${name}.md`);
    await bare.click('.cm-content');
    await sleep(2000);
    await fn({ desktop, app, bare });
    await app.quit();
    await bare.quit();
  } finally {
    server.close();
    await desktop.stop();
  }
}
