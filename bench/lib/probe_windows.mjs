// The program and the bare editor side by side on one screen, both showing
// the rich note of `bytes`, for the probes that take a letter and a key
// apart (bench/*_probe.mjs).
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, sleep } from '../../tests/e2e/harness.mjs';
import { benchDesktop, editorBox, launchBare, launchBoth, openInBare, openInProgram, sizeBare } from '../page_bench.mjs';
import { richNote, sizeName, writeRichAssets } from './rich_corpus.mjs';

// In the page: the first line of running text past the middle of the note.
export const MIDDLE = `view.state.doc.toString().indexOf('This is', view.state.doc.length >> 1)`;

// LEAD='[This](x.md)': every paragraph that starts "This is" starts with that instead of "This" (with
// AT='[This](x.md) is' the keys go into such a line: one that starts with a link, inline code, …).
const noteText = (bytes) => (process.env.LEAD ? richNote(bytes).replaceAll('\nThis is', `\n${process.env.LEAD} is`) : richNote(bytes));

/**
 * Runs `fn({ desktop, app, bare, bare2 })` with both windows open on the note, the editors clicked into;
 * closes all after (`before`: the path of another build, opened on the note as `appBefore`). BARE2_ARGS (MiniBrowser's options, space-separated) opens a second bare editor's
 * window started with them, as `bare2`.
 */
export async function onRichNote(binary, bytes, fn, { before } = {}) {
  const { desktop, server, base } = await benchDesktop();
  try {
    writeRichAssets(desktop.work);
    const name = sizeName(bytes);
    writeFileSync(join(desktop.work, `rich-${name}.md`), noteText(bytes));
    const { app, bare } = await launchBoth(desktop, base, binary);
    await openInProgram(app, desktop.path(`rich-${name}.md`));
    await app.click('#editor .cm-content');
    await openInBare(bare, `${base}/doc/rich-${name}.md`);
    await bare.click('.cm-content');
    // `before`: a second build of the program (another window), as `appBefore`.
    let appBefore = null;
    if (before) {
      // A session bus of its own, or the program's single instance takes the second start.
      const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'], env: desktop.env() });
      desktop.procs.push(bus);
      const address = await new Promise((resolve) => bus.stdout.once('data', (d) => resolve(String(d).split('\n')[0])));
      appBefore = await App.launch(desktop, { binary: before, env: { DBUS_SESSION_BUS_ADDRESS: address } });
      // Two windows of the program: each found by its process.
      for (const a of [app, appBefore]) a.windowId = () => desktop.xdotool('search', '--all', '--onlyvisible', '--pid', String(a.pid()), '--name', '^Nibrel$').split('\n')[0];
      await openInProgram(appBefore, desktop.path(`rich-${name}.md`));
      await appBefore.click('#editor .cm-content');
    }
    let bare2 = null;
    if (process.env.BARE2_ARGS) {
      bare2 = await launchBare(desktop, `${base}/index.html`, process.env.BARE2_ARGS.split(' '));
      await sleep(1000);
      await sizeBare(bare2, await editorBox(app));
      await openInBare(bare2, `${base}/doc/rich-${name}.md`);
      await bare2.click('.cm-content');
    }
    await sleep(2000);
    await fn({ desktop, app, bare, bare2, appBefore });
    await app.quit();
    await bare.quit();
    await bare2?.quit();
    await appBefore?.quit();
  } finally {
    server.close();
    await desktop.stop();
  }
}
