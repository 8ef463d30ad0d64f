// The page in the real window against a bare CodeMirror 6 editor (basic
// setup, Markdown, line wrapping) in the same kind of window (a WebKitGTK web
// view: Debian's MiniBrowser), side by side in one run:
//   - opening a 1 MB and a 10 MB document: from the request to the first
//     frame that shows it (the program: the "open-file" event, the native
//     read, the new tab; the bare editor: an HTTP read and a new state);
//   - typing latency: from each key-down to the end of the next frame, over
//     300 keys typed with xdotool, at 100 KB, 1 MB and 3.5 MB (the program is
//     in big-document mode there; the bare editor keeps Markdown).
//
//   node bench/page_bench.mjs          (needs build/nibrel: ./dev build)
//   ONLY=opening RUNS=9 node bench/page_bench.mjs    (the opening alone)
//
// Writes the figures to standard output as a Markdown table.
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, writeFileSync, copyFileSync } from 'node:fs';
import { createServer as netServer } from 'node:net';
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { BINARY, Desktop, App, sleep } from '../tests/e2e/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, 'out', 'page');
const OPEN_RUNS = Number(process.env.RUNS ?? 5);
const KEYS = 300;
const TURNS = 6; // typing alternates between the windows in this many turns
export const KEY_DELAY_MS = 40;
// "empty" shows what the window itself costs per key.
const TYPING = ['empty', '100k', '1m', '3.5m'];
const OPENING = ['1m', '10m'];
export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// ---- corpus -------------------------------------------------------------------------

// Deterministic Markdown of about `bytes` UTF-8 bytes: headings, paragraphs
// with emphasis, code and links, lists, task lists, quotes, fences and tables;
// one line in twenty is Chinese.
export function corpus(bytes) {
  let seed = 20240501;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const words = 'the of and to in is that for it as with was on be by this are or from at which note page text editor folder window search list image link table heading version markdown'.split(' ');
  const hanzi = '的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经';
  const sentence = () => {
    if (rnd(20) === 0) return Array.from({ length: 20 + rnd(30) }, () => hanzi[rnd(hanzi.length)]).join('') + '。';
    const n = 6 + rnd(14);
    const w = Array.from({ length: n }, () => words[rnd(words.length)]);
    const k = rnd(n);
    if (rnd(4) === 0) w[k] = `**${w[k]}**`;
    else if (rnd(4) === 0) w[k] = `\`${w[k]}\``;
    else if (rnd(6) === 0) w[k] = `[${w[k]}](https://example.com/${w[k]})`;
    return w.join(' ') + '.';
  };
  const blocks = [];
  let size = 0;
  let section = 0;
  while (size < bytes) {
    let b;
    const kind = rnd(12);
    if (kind === 0) b = `${'#'.repeat(1 + rnd(3))} Section ${++section}`;
    else if (kind === 1) b = Array.from({ length: 3 + rnd(4) }, () => `- ${sentence()}`).join('\n');
    else if (kind === 2) b = Array.from({ length: 2 + rnd(4) }, () => `- [${rnd(2) ? 'x' : ' '}] ${sentence()}`).join('\n');
    else if (kind === 3) b = `> ${sentence()} ${sentence()}`;
    else if (kind === 4) b = '```js\n' + Array.from({ length: 3 + rnd(5) }, (_, i) => `const v${i} = ${rnd(1000)};`).join('\n') + '\n```';
    else if (kind === 5) b = '| a | b | c |\n| --- | --- | --- |\n' + Array.from({ length: 3 }, () => `| ${rnd(99)} | ${words[rnd(words.length)]} | ${rnd(9)} |`).join('\n');
    else b = Array.from({ length: 2 + rnd(4) }, sentence).join(' ');
    blocks.push(b);
    size += Buffer.byteLength(b) + 2;
  }
  return `# Benchmark document\n\n${blocks.join('\n\n')}\n`;
}

// ---- the bare editor's window ----------------------------------------------------------

// `entry`: the bare editor's script to bundle (start.js: the editor made as a page start), into `dir`.
export async function buildBare({ entry = 'entry.js', dir = join(out, 'bare') } = {}) {
  const { build } = await import(join(here, '..', 'web', 'node_modules', 'esbuild', 'lib', 'main.js'));
  mkdirSync(dir, { recursive: true });
  await build({
    entryPoints: [join(here, 'lib', 'bare_editor', entry)],
    outfile: join(dir, 'app.js'),
    bundle: true,
    format: 'esm',
    target: 'safari16',
    minify: true,
    legalComments: 'none', // as the program's page is built
    nodePaths: [join(here, '..', 'web', 'node_modules')],
    logLevel: 'warning',
  });
  copyFileSync(join(here, 'lib', 'bare_editor', 'index.html'), join(dir, 'index.html'));
  return dir;
}

export function serve(root, docs) {
  const server = createServer((req, res) => {
    const url = decodeURIComponent(req.url.split('?')[0]);
    const file = url.startsWith('/doc/') ? join(docs, url.slice(5)) : join(root, url === '/' ? 'index.html' : url.slice(1));
    try {
      const body = readFileSync(file);
      const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.html') ? 'text/html' : 'text/plain; charset=utf-8';
      res.writeHead(200, { 'content-type': type });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

function freePort() {
  return new Promise((res) => {
    const s = netServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

// MiniBrowser driven by WebKitWebDriver: the same few calls the program's harness makes.
export async function launchBare(desktop, url, args = []) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: desktop.env(), stdio: 'ignore' });
  const request = async (method, path, body) => {
    const res = await fetch(`http://127.0.0.1:${port}${path}`, {
      method,
      headers: body ? { 'content-type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const data = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(data.value)}`);
    return data.value;
  };
  for (let i = 0; ; i++) {
    try {
      await request('GET', '/status');
      break;
    } catch (e) {
      if (i > 200) throw e;
      await sleep(50);
    }
  }
  const { sessionId } = await request('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', ...args] } } },
  });
  const s = (p) => `/session/${sessionId}${p}`;
  await request('POST', s('/url'), { url });
  const win = {
    script: (body, ...args) => request('POST', s('/execute/sync'), { script: body, args }),
    asyncScript: (body, ...args) => request('POST', s('/execute/async'), { script: body, args }),
    async click(css) {
      const el = await request('POST', s('/element'), { using: 'css selector', value: css });
      await request('POST', s(`/element/${Object.values(el)[0]}/click`), {});
    },
    windowId: () => desktop.xdotool('search', '--onlyvisible', '--name', 'bare-cm6').split('\n')[0],
    driverPid: driver.pid,
    async quit() {
      try {
        await request('DELETE', s(''));
      } catch {
        // gone already
      }
      driver.kill('SIGKILL');
    },
  };
  return win;
}

/**
 * The program and the bare editor (served from `base`) on one screen, the
 * bare editor's box given the size of the program's #editor.
 */
export async function launchBoth(desktop, base, binary = BINARY) {
  const app = await App.launch(desktop, { binary });
  const box = await editorBox(app);
  const bare = await launchBare(desktop, `${base}/index.html`);
  await sleep(1000);
  await sizeBare(bare, box);
  return { app, bare };
}

/** The size of the program's #editor: { width, height }. */
export const editorBox = (app) =>
  app.script(`const r = document.getElementById('editor').getBoundingClientRect(); return { width: r.width, height: r.height }`);

/** Gives the bare editor's box in `win` the size `box` (editorBox's). */
export const sizeBare = (win, box) =>
  win.script(`const e = document.getElementById('editor'); const b = arguments[0]; e.style.width = b.width + 'px'; e.style.height = b.height + 'px';`, box);

/** Raises the window `win` (the program or the bare editor) and gives it the keyboard focus. */
export function front(desktop, win) {
  const wid = win.windowId();
  desktop.xdotool('windowraise', wid);
  desktop.xdotool('windowfocus', '--sync', wid);
}

/** The WebKitWebProcess among the descendants of process `root` (a driver or the program). */
export function webProcessBelow(root) {
  const children = (pid) =>
    spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean).map(Number);
  const all = [];
  const walk = (pid) => {
    all.push(pid);
    for (const c of children(pid)) walk(c);
  };
  walk(root);
  return all.find((pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces');
}

const statusMiB = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

/** The resident memory of a process, in MiB. */
export const rssMiB = (pid) => statusMiB(pid, 'VmRSS');

/** The most resident memory a process has had, in MiB. */
export const peakMiB = (pid) => statusMiB(pid, 'VmHWM');

// The program's editor view, in the page.
export const PROGRAM_VIEW = `document.querySelector('#editor .cm-content').cmTile.root.view`;

// In the program's page: takes the page's rule that keeps its editor's lines from giving the content a least
// width (web/editor.css) out of its sheet (argument true), or puts it back where it was (false): the page as
// it was without it, for side-by-side runs in one window.
export const LINE_RULE_OUT = `
  const out = arguments[0];
  const dropped = window.__droppedLineRule;
  if (dropped && !out) { dropped.sheet.insertRule(dropped.text, dropped.index); window.__droppedLineRule = null; }
  if (!out || dropped) return;
  for (const sheet of document.styleSheets) {
    let rules;
    try { rules = sheet.cssRules; } catch { continue; }
    const index = [...rules].findIndex((r) => r.selectorText?.includes('.cm-line:not(:has('));
    if (index >= 0) { window.__droppedLineRule = { sheet, index, text: rules[index].cssText }; sheet.deleteRule(index); return; }
  }
  throw new Error("the lines' width containment rule is not in the page");`;

// In the program's page: fills (argument true) or empties the preview slot.
export const SET_PREVIEW = `
  const view = ${PROGRAM_VIEW};
  const on = arguments[0];
  if (!window.__previewSlot) {
    for (const [slot, content] of view.state.config.compartments)
      if (Array.isArray(content) && content.length >= 3) window.__previewSlot = { slot, content };
  }
  const { slot, content } = window.__previewSlot;
  view.dispatch({ effects: slot.reconfigure(on ? content : []) });`;

/** A desktop, with the bare editor built and served (its page and, under /doc/, the desktop's work folder). */
export async function benchDesktop() {
  const desktop = await Desktop.start();
  const server = await serve(await buildBare(), desktop.work);
  return { desktop, server, base: `http://127.0.0.1:${server.address().port}` };
}

export const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
export const f2 = (v) => v.toFixed(2);

// ---- measurements ----------------------------------------------------------------------

// In the page: \`afterMessage(f)\` calls f once a message posted now has come
// back, which from a frame callback is after the frame's rendering. Both
// ports are closed after it: every port left open makes the web process's
// every frame and message dearer (an empty frame's rendering went from 1–2
// to 7 ms after 360 of them, and to 15–22 ms with letters typed), and the
// window measured later would be measured slower.
export const AFTER_MESSAGE = `
  const afterMessage = (f) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => { ch.port1.close(); ch.port2.close(); f(); };
    ch.port2.postMessage(0);
  };`;

// In the page: `splitSelectionPlacing(view, record)` wraps, once a view, the
// editor's putting of the selection into the page: the style, then the layout
// that step makes the engine bring up to date are brought up to date first,
// each timed, and `record(style, layout, rest)` gets the three after the step.
export const SELECTION_SPLIT = `
  const splitSelectionPlacing = (view, record) => {
    const docView = view.docView;
    if (docView.__selectionSplit) return;
    docView.__selectionSplit = true;
    const orig = docView.updateSelection;
    docView.updateSelection = function (...args) {
      const t0 = performance.now();
      getComputedStyle(view.contentDOM).color;
      const t1 = performance.now();
      view.contentDOM.offsetHeight;
      const t2 = performance.now();
      try { return orig.apply(this, args); } finally { record(t1 - t0, t2 - t1, performance.now() - t2); }
    };
  };`;

// In the page: resolves with the time from now to the end of the frame after `ready`.
export const AFTER_FRAME = `${AFTER_MESSAGE}
  const afterFrame = (t0, done) => requestAnimationFrame(() => afterMessage(() => done(performance.now() - t0)));`;

// In the page: puts the cursor at the end of the line holding \`start\` and
// scrolls it into view, resolving after the next frame, when the editor has
// measured the view there. Timed moves that start without it start from a
// view whose visible part the editor has not measured yet (after the preview
// was switched, say), and each of them then places the viewport anew.
export const SETTLE_AT = (view, start = '0') => `${AFTER_FRAME}
  const view = ${view};
  const done = arguments[0];
  view.dispatch({ selection: { anchor: view.state.doc.lineAt(${start}).to }, scrollIntoView: true });
  afterFrame(performance.now(), () => requestAnimationFrame(() => done(0)));`;

export const openInProgram = (app, path) =>
  app.asyncScript(
    `${AFTER_FRAME}
    const [path, done] = arguments;
    const perf = document.getElementById('perf');
    const t0 = performance.now();
    // A big document's tab shows its plain-mode notice instead of the read's time.
    const obs = new MutationObserver(() => {
      if (!/^(?:读盘|大文档模式)/.test(perf.textContent)) return;
      obs.disconnect();
      afterFrame(t0, done);
    });
    obs.observe(perf, { childList: true });
    window.__nibrel.emit('open-file', [path]);`,
    path,
  );

export const openInBare = (win, url) =>
  win.asyncScript(
    `${AFTER_FRAME}
    const [url, done] = arguments;
    const t0 = performance.now();
    fetch(url).then((r) => r.text()).then((text) => { window.bareOpen(text); afterFrame(t0, done); });`,
    url,
  );

// Records, for every key-down whose key `keys` matches (a regular
// expression's source), the time to the end of the next frame.
export const recordKeys = (keys) => `${AFTER_MESSAGE}
  window.__latency = [];
  window.__recordKey = (e) => {
    if (!/${keys}/.test(e.key)) return;
    const t0 = performance.now();
    requestAnimationFrame(() => afterMessage(() => window.__latency.push(performance.now() - t0)));
  };
  window.addEventListener('keydown', window.__recordKey, true);`;

// Sends `send()` to the window in front and answers the latency of each key
// that `keys` matches; with `expected`, once that many came (or after 30 s).
export async function measureKeys(win, keys, send, expected = 0) {
  await win.script(recordKeys(keys));
  send();
  await sleep(500);
  for (const until = Date.now() + 30000; Date.now() < until; await sleep(200)) {
    if ((await win.script('return window.__latency.length')) >= expected) break;
  }
  return win.script('window.removeEventListener("keydown", window.__recordKey, true); return window.__latency');
}

// Types `keys` letters into the window in front and answers each key's latency.
export function typeAndMeasure(desktop, win, keys, wait = false) {
  return measureKeys(
    win,
    '^.$',
    () => desktop.xdotool('type', '--delay', String(KEY_DELAY_MS), 'abcdefghij'.repeat(keys / 10)),
    wait ? keys : 0,
  );
}

// The editor's own work per change, without the frame: `n` transactions
// (a letter typed at the end of the line holding `start`, or the cursor one
// line down and back up), each timed from dispatch to the updated DOM.
// `view` and `start` are expressions in the page (`view` names the window's
// editor view; `start` may use it). With `laidOut`, to the updated DOM laid
// out: the engine's style and layout of the change are brought up to date
// before the time is taken. Without it they are in the time only where the
// editor wrote the page's selection (which makes the engine lay out first),
// and whether it has to depends on where the page's selection lay before: at
// a line's end in its text node, a letter makes it write; after the line's
// last child, not. With `restore`, the typed letters are taken out again
// afterwards (untimed), so that every round types into the same line: a
// longer line takes longer to lay out.
export const DISPATCH_COST = (view, start = '0', { laidOut = false, restore = false } = {}) => `
  const view = ${view};
  const [kind, n] = arguments;
  const times = [];
  view.dispatch({ selection: { anchor: view.state.doc.lineAt(${start}).to }, scrollIntoView: true });
  const typedFrom = view.state.selection.main.head;
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    if (kind === 'typing') {
      const at = view.state.selection.main.head;
      view.dispatch({ changes: { from: at, insert: 'abcdefghij'[i % 10] }, selection: { anchor: at + 1 }, userEvent: 'input.type' });
    } else {
      const line = view.state.doc.lineAt(view.state.selection.main.head);
      const down = Math.floor(i / (n / 2)) % 2 === 0;
      const next = down ? Math.min(view.state.doc.lines, line.number + 1) : Math.max(1, line.number - 1);
      view.dispatch({ selection: { anchor: view.state.doc.line(next).from }, scrollIntoView: true, userEvent: 'select' });
    }
    ${laidOut ? 'void view.contentDOM.offsetHeight;' : ''}
    times.push(performance.now() - t0);
  }
  ${restore ? `if (kind === 'typing') view.dispatch({ changes: { from: typedFrom, to: typedFrom + n }, selection: { anchor: typedFrom } });` : ''}
  return times;`;

export function stats(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * (s.length - 1)))];
  return { n: s.length, p50: at(0.5), p95: at(0.95), max: s[s.length - 1], best: s[0], median: at(0.5) };
}

export const ms = (v) => v.toFixed(1);

// ---- the run ------------------------------------------------------------------------------

async function main() {
  mkdirSync(out, { recursive: true });
  const sizes = { empty: 0, '100k': 100_000, '1m': 1_000_000, '3.5m': 3_500_000, '10m': 10_000_000 };
  const docs = {};
  for (const [name, bytes] of Object.entries(sizes)) docs[name] = bytes ? corpus(bytes) : '';
  const loadBefore = loadavg()[0];
  if (docs['3.5m'].length <= 3_000_000) throw new Error('the 3.5 MB document must pass the big-document limit');

  const desktop = await Desktop.start();
  const bareDir = await buildBare();
  const server = await serve(bareDir, desktop.work);
  const base = `http://127.0.0.1:${server.address().port}`;
  const results = { open: {}, typing: {} };
  try {
    for (const [name, text] of Object.entries(docs)) {
      writeFileSync(join(desktop.work, `doc-${name}.md`), text);
      if (OPENING.includes(name))
        for (let r = 0; r <= OPEN_RUNS; r++) writeFileSync(join(desktop.work, `open-${name}-${r}.md`), text);
    }

    // Both windows side by side, measured in turns, so that a change of the
    // machine's load during the run weighs on both alike.
    const { app, bare } = await launchBoth(desktop, base);
    const front = (wid) => {
      desktop.xdotool('windowraise', wid);
      desktop.xdotool('windowfocus', '--sync', wid);
    };

    for (const name of OPENING) {
      const program = [];
      const yardstick = [];
      const reads = [];
      for (let r = 0; r <= OPEN_RUNS; r++) {
        front(app.windowId());
        const t = await openInProgram(app, desktop.path(`open-${name}-${r}.md`));
        // The page's own figure for the read alone ("读盘 N ms").
        // (none for a big document, whose notice stays in the status line)
        const read = Number(/读盘 (\d+)ms/.exec((await app.text('#perf')) ?? '')?.[1] ?? NaN);
        app.key('ctrl+w');
        front(bare.windowId());
        const u = await openInBare(bare, `${base}/doc/open-${name}-${r}.md`);
        if (r > 0) {
          // the first turn warms up
          program.push(t);
          yardstick.push(u);
          reads.push(read);
        }
        await sleep(300);
      }
      results.open[name] = { program: stats(program), bare: stats(yardstick), read: stats(reads) };
    }

    for (const name of process.env.ONLY === 'opening' ? [] : TYPING) {
      if (name === 'empty') app.key('ctrl+n');
      else await openInProgram(app, desktop.path(`doc-${name}.md`));
      await app.click('#editor .cm-content');
      app.key('ctrl+Home', 'End');
      await openInBare(bare, `${base}/doc/doc-${name}.md`);
      await bare.click('.cm-content');
      front(bare.windowId());
      desktop.xdotool('key', 'ctrl+Home', 'End');
      await sleep(300);
      const program = [];
      const yardstick = [];
      for (let turn = 0; turn < TURNS; turn++) {
        front(app.windowId());
        program.push(...(await typeAndMeasure(desktop, app, KEYS / TURNS)));
        front(bare.windowId());
        yardstick.push(...(await typeAndMeasure(desktop, bare, KEYS / TURNS)));
      }
      results.typing[name] = { program: stats(program), bare: stats(yardstick) };
      await sleep(3500); // the program's recovery write of the typed text, before the next size
    }
    await app.quit();
    await bare.quit();
  } finally {
    server.close();
    await desktop.stop();
  }

  const lines = [];
  lines.push(`${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after`);
  lines.push('');
  lines.push(`Opening (ms from the request to the end of the first frame showing the document; ${OPEN_RUNS} turns per window after one warm-up)`);
  lines.push('');
  lines.push('| document | Nibrel median | Nibrel best | of which the read (median) | bare CM6 median | bare CM6 best | ratio of medians |');
  lines.push('| --- | ---: | ---: | ---: | ---: | ---: | ---: |');
  for (const [name, r] of Object.entries(results.open))
    lines.push(
      `| ${name} | ${ms(r.program.median)} | ${ms(r.program.best)} | ${Number.isNaN(r.read.median) ? "–" : ms(r.read.median)} | ${ms(r.bare.median)} | ${ms(r.bare.best)} | ` +
        `${(r.program.median / r.bare.median).toFixed(2)} |`,
    );
  lines.push('');
  lines.push(`Typing (ms from key-down to the end of the next frame; ${KEYS} keys ${KEY_DELAY_MS} ms apart, in ${TURNS} turns per window)`);
  lines.push('');
  lines.push('| document | Nibrel p50 | Nibrel p95 | Nibrel max | bare CM6 p50 | bare CM6 p95 | bare CM6 max | ratio of p95 |');
  lines.push('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
  for (const [name, r] of Object.entries(results.typing))
    lines.push(
      `| ${name}${name === '3.5m' ? ' (Nibrel plain)' : ''} | ${ms(r.program.p50)} | ${ms(r.program.p95)} | ${ms(r.program.max)} | ${ms(r.bare.p50)} | ${ms(r.bare.p95)} | ${ms(r.bare.max)} | ${(r.program.p95 / r.bare.p95).toFixed(2)} |`,
    );
  console.log(lines.join('\n'));
}

// Run as a program, not when another benchmark borrows its pieces.
if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
