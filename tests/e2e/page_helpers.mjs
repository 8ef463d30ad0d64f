// Helpers of the page's end-to-end tests: what the tab bar and the editor
// show, waiting for texts, events as the native side sends them, typing into
// the document, stand-ins on the page's channel, and the versions and
// recovery record on disk.
import { programEnded, sleep, readFileSync, existsSync, join } from './harness.mjs';
import { readdirSync } from 'node:fs';

export const tabs = (app) =>
  app.script(`return [...document.querySelectorAll('#tabbar .tab')].map((t) => ({
    name: t.querySelector('.tab-name').textContent,
    title: t.title,
    active: t.classList.contains('active'),
    dirty: t.classList.contains('dirty'),
  }))`);

// The path of the active tab's document (its title).
export const activeTab = (app) => app.script(`const t = document.querySelector('#tabbar .tab.active'); return t && t.title`);

export const editorText = (app) => app.editorText();

export const isShown = (app, css) => app.isShown(css);

// A script prefix that gives the page's editor view as `view`, found through its content element.
export const VIEW = `const view = document.querySelector('#editor .cm-content').cmTile.root.view;`;

// The document's text as the editor holds it (all of it, drawn or not).
export const docText = (app) => app.script(`${VIEW} return view.state.doc.toString()`);

// The number of the line that holds the cursor.
export const cursorLine = (app) => app.script(`${VIEW} return view.state.doc.lineAt(view.state.selection.main.head).number`);

// Waits until the text of `css` is `test` (a string) or matches it (a
// pattern); answers the text, or true for an empty one.
export async function waitText(app, css, test, what = css) {
  return app.waitFor(
    async () => {
      const t = await app.text(css);
      return (typeof test === 'string' ? t === test : test.test(t ?? '')) && (t || true);
    },
    { what: `${what} (last: ${await app.text(css)})` },
  );
}

// Sends the page an event as the native side does. With `freshStatus` the
// status line is emptied first, so that a wait sees only the event's own text.
export const emit = (app, name, payload, { freshStatus = false } = {}) =>
  app.script(
    `if (arguments[2]) document.getElementById('perf').textContent = '';
    window.__nibrel.emit(arguments[0], arguments[1])`,
    name,
    payload,
    freshStatus,
  );

// A click on the menu item `id`.
export const menu = (app, id, opts) => emit(app, 'menu', id, opts);

// Hands `paths` over as a second start does.
export const openFiles = (app, paths, opts) => emit(app, 'open-file', paths, opts);

// Opens `path` as a second start hands it over; answers once its tab is the active one.
export async function openInTab(app, path, opts) {
  await openFiles(app, [path], opts);
  await app.waitFor(async () => (await activeTab(app)) === path, { what: `${path} active` });
}

// Writes `text` to `name` in the work folder and opens it in a new tab;
// answers once the editor holds it, with the keyboard focus in the editor
// and the cursor at the end (with `atStart`, where opening put it, and no
// focus asked for).
export async function openWritten(app, desktop, name, text, { atStart = false } = {}) {
  desktop.write({ [name]: text });
  await openInTab(app, desktop.path(name));
  await app.waitFor(async () => (await docText(app)) === text, { what: `text of ${name}` });
  if (atStart) return;
  await app.click('#editor .cm-content');
  app.key('ctrl+End');
  // The key goes through the X server: on a busy machine the click's cursor stays a while.
  await app.waitFor(
    () => app.script(`${VIEW} return view.hasFocus && view.state.selection.main.head === view.state.doc.length`),
    { what: `the cursor at the end of ${name}` },
  );
}

// Puts the cursor at the end of the document, with the keyboard focus in the editor.
export async function focusEditorEnd(app) {
  await app.click('#editor .cm-content');
  app.key('ctrl+End');
  await sleep(100);
}

// Opens a new document holding `text` (written to `name` first) with the
// cursor at its end. The key goes through the X server: on a busy machine
// the click's cursor (somewhere in the middle, showing that line's markup)
// stays a while, so the end is waited for.
export async function openAtEnd(app, desktop, name, text) {
  desktop.write({ [name]: text });
  await openInTab(app, desktop.path(name));
  await app.waitFor(async () => (await docText(app)) === text, { what: `text of ${name}` });
  await app.click('#editor .cm-content');
  app.key('ctrl+End');
  await app.waitFor(
    () => app.script(`${VIEW} return view.hasFocus && view.state.selection.main.head === view.state.doc.length`),
    { what: `the cursor at the end of ${name}` },
  );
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
// message on as usual; `args` are the script's arguments, for both. The
// handler object (and the set of handlers) is held, so that the web view
// keeps this very object with its patched method.
export function patchChannel(app, setup, route, ...args) {
  return app.script(
    `${setup}
    const handler = window.webkit.messageHandlers.nibrel;
    (window.__patchedHandlers ??= []).push(window.webkit.messageHandlers, handler);
    const send = handler.postMessage.bind(handler);
    const route = (msg, post) => { ${route} };
    handler.postMessage = (msg) => route(msg, send);`,
    ...args,
  );
}

// Stand-ins for the open and save dialogs: queues answers ({ open: [...],
// save: [...] }); each dialog answers the next one of its queue, and the real
// dialog opens when its queue is empty.
export async function answerDialogs(app, answers) {
  if (!(await app.script('return !!window.__dialogAnswers')))
    await patchChannel(
      app,
      'window.__dialogAnswers = { open: [], save: [] };',
      `const queue = window.__dialogAnswers[{ 'shell:dialog.open': 'open', 'shell:dialog.save': 'save' }[msg.cmd]];
      if (queue?.length) return Promise.resolve({ ok: true, json: JSON.stringify(queue.shift()) });
      return post(msg);`,
    );
  await app.script(
    `for (const k of ['open', 'save']) window.__dialogAnswers[k].push(...(arguments[0][k] ?? []));`,
    answers,
  );
}

// A mermaid flowchart of `nodes` nodes, each linked to the next and every third to one further on.
export function flowchart(nodes) {
  const lines = ['graph TD'];
  for (let i = 0; i + 1 < nodes; i++) {
    lines.push(`  N${i}[步骤 ${i}] --> N${i + 1}[步骤 ${i + 1}]`);
    if (i % 3 === 0) lines.push(`  N${i} -.-> N${(i * 7 + 11) % nodes}`);
  }
  return lines.join('\n');
}
