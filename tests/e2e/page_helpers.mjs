// Helpers of the page's end-to-end tests: what the tab bar and the editor
// show, waiting for texts, typing into the document, starting after the
// first start, and the versions and recovery record on disk.
import { Desktop, App, sleep, readFileSync, existsSync, join } from './harness.mjs';
import { readdirSync } from 'node:fs';

export const tabs = (app) =>
  app.script(`return [...document.querySelectorAll('#tabbar .tab')].map((t) => ({
    name: t.querySelector('.tab-name').textContent,
    title: t.title,
    active: t.classList.contains('active'),
    dirty: t.classList.contains('dirty'),
  }))`);

export const editorText = (app) => app.editorText();

export const isShown = (app, css) => app.isShown(css);

export async function waitText(app, css, test, what = css) {
  return app.waitFor(
    async () => {
      const t = await app.text(css);
      return (typeof test === 'string' ? t === test : test.test(t ?? '')) && t;
    },
    { what: `${what} (last: ${await app.text(css)})` },
  );
}

// Puts the cursor at the end of the document, with the keyboard focus in the editor.
export async function focusEditorEnd(app) {
  await app.click('#editor .cm-content');
  app.key('ctrl+End');
  await sleep(100);
}

// A click whose action ends the program may lose its own answer.
export async function clickToEnd(app, css) {
  try {
    await app.click(css);
  } catch {
    // the session went with the program
  }
  await programEnded(app);
}

export function programEnded(app) {
  return app.waitFor(() => !app.pid(), { what: 'the program to end', timeout: 10000 });
}

export async function exitProgram(app) {
  await app.script(
    'setTimeout(() => window.webkit.messageHandlers.nibrel.postMessage({ cmd: "shell:process.exit", args: { code: 0 } }), 200)',
  );
  await programEnded(app);
  await app.quit();
}

// The very first start shows the welcome document in the first tab; from the
// second start on that tab is empty, and a file given at start goes into it.
export async function launchAfterFirstStart(desktop, opts = {}) {
  await exitProgram(await App.launch(desktop));
  return App.launch(desktop, opts);
}

export async function withStartedApp(files, args, fn) {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write(files);
    app = await launchAfterFirstStart(desktop, { args });
    return await fn(app, desktop);
  } catch (e) {
    try {
      desktop.screenshot(`failure-page-${Date.now()}`);
    } catch {
      // no screen to take
    }
    throw e;
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

// Texts of every snapshot stored for a document.
export function snapshots(desktop, path) {
  const root = join(desktop.dataDir, 'versions');
  if (!existsSync(root)) return [];
  for (const dir of readdirSync(root)) {
    const p = join(root, dir, 'path.txt');
    if (existsSync(p) && readFileSync(p, 'utf8') === path)
      return readdirSync(join(root, dir))
        .filter((f) => f.endsWith('.md'))
        .sort()
        .map((f) => readFileSync(join(root, dir, f), 'utf8'));
  }
  return [];
}

// The window of a dialog of the shell, found by its title.
export function dialogWindow(desktop, title) {
  try {
    return desktop.xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
  } catch {
    return null;
  }
}

// The crash-recovery record on disk, or null when there is none.
export function recoveryRecord(desktop) {
  const slot = join(desktop.dataDir, 'recovery.json');
  return existsSync(slot) ? JSON.parse(readFileSync(slot, 'utf8')) : null;
}

// Puts `setup` (page code run once) and a wrapper around the page's channel:
// `route` is the body of (msg, post) => reply, where post(msg) sends the
// message on as usual. The handler object is held, so that the web view keeps
// this very object with its patched method.
export function patchChannel(app, setup, route) {
  return app.script(`
    ${setup}
    const handler = window.webkit.messageHandlers.nibrel;
    window.__patchedHandler = handler;
    const send = handler.postMessage.bind(handler);
    const route = (msg, post) => { ${route} };
    handler.postMessage = (msg) => route(msg, send);`);
}
