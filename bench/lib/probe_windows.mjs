// The program and the bare editor side by side on one screen, both showing
// the rich note of `bytes`, for the probes that take a letter and a key
// apart (bench/*_probe.mjs).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep } from '../../tests/e2e/harness.mjs';
import { benchDesktop, editorBox, launchBare, launchBoth, openInBare, openInProgram, sizeBare } from '../page_bench.mjs';
import { richNote, sizeName, writeRichAssets } from './rich_corpus.mjs';

// In the page: the first line of running text past the middle of the note.
export const MIDDLE = `view.state.doc.toString().indexOf('This is', view.state.doc.length >> 1)`;

/**
 * Runs `fn({ desktop, app, bare, bare2 })` with both windows open on the note, the editors clicked into;
 * closes all after. BARE2_ARGS (MiniBrowser's options, space-separated) opens a second bare editor's
 * window started with them, as `bare2`.
 */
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
    let bare2 = null;
    if (process.env.BARE2_ARGS) {
      bare2 = await launchBare(desktop, `${base}/index.html`, process.env.BARE2_ARGS.split(' '));
      await sleep(1000);
      await sizeBare(bare2, await editorBox(app));
      await openInBare(bare2, `${base}/doc/rich-${name}.md`);
      await bare2.click('.cm-content');
    }
    await sleep(2000);
    await fn({ desktop, app, bare, bare2 });
    await app.quit();
    await bare.quit();
    await bare2?.quit();
  } finally {
    server.close();
    await desktop.stop();
  }
}
