// Starts the real program under a private X server and session bus, with
// fresh home and XDG folders, and drives its page through WebKitWebDriver.
// Native parts the driver cannot see (the menu bar, typed chords) are
// driven with xdotool; screenshots come from ImageMagick's import.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { chmodSync, chownSync, mkdtempSync, mkdirSync, rmSync, writeFileSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BINARY = join(ROOT, 'build', 'nibrel');
export const OUT = join(ROOT, 'tests', 'e2e', 'out');
// The key of an element reference in the driver's answers and requests.
const W3C_ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

function readLine(stream) {
  return new Promise((res, rej) => {
    let buf = '';
    const onData = (d) => {
      buf += d.toString();
      const i = buf.indexOf('\n');
      if (i >= 0) {
        stream.off('data', onData);
        res(buf.slice(0, i).trim());
      }
    };
    stream.on('data', onData);
    stream.on('error', rej);
    stream.on('end', () => rej(new Error(`stream ended before a line: ${buf}`)));
  });
}

// The short name of a process (as `ps` shows it), or null when it is gone.
function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return null;
  }
}

// A private X server and session bus with fresh folders: one "machine".
// With `user` ({ uid, gid }, started as root) the session bus and the
// program run as that user, who owns the fresh folders.
export class Desktop {
  // `inputMethod`: start the pinyin input method on this desktop (see startInputMethod).
  static async start({ lang, user, inputMethod = false } = {}) {
    const d = new Desktop();
    d.root = mkdtempSync(join(tmpdir(), 'nibrel-e2e-'));
    for (const sub of ['home', 'data', 'config', 'cache', 'runtime', 'work']) mkdirSync(join(d.root, sub), { mode: 0o700 });
    if (user) {
      d.user = { uid: user.uid, gid: user.gid };
      chmodSync(d.root, 0o755);
      for (const sub of ['home', 'data', 'config', 'cache', 'runtime', 'work']) chownSync(join(d.root, sub), user.uid, user.gid);
    }
    d.work = join(d.root, 'work');
    d.dataDir = join(d.root, 'data', 'ai.quarn.nibrel');
    d.procs = [];
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    d.procs.push(xvfb);
    d.display = ':' + (await readLine(xvfb.stdout));
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'ignore'],
      env: d.baseEnv(),
      ...(d.user ?? {}),
    });
    d.procs.push(bus);
    d.bus = await readLine(bus.stdout);
    if (lang) d.lang = lang;
    if (inputMethod) await d.startInputMethod();
    return d;
  }

  // The input method as a Chinese writer has it: ibus on this display and
  // session bus with the pinyin engine, which programs started afterwards use
  // (GTK's ibus module). The settings of ibus and of the engine live in a key
  // file of this desktop's fresh home, so that every run starts alike: Space
  // commits the first candidate, punctuation stays half-width (a typed "["
  // is "["), and no English or emoji candidate comes first.
  async startInputMethod() {
    const settings = join(this.root, 'config', 'glib-2.0', 'settings');
    mkdirSync(settings, { recursive: true });
    writeFileSync(
      join(settings, 'keyfile'),
      [
        '[desktop/ibus/general]',
        "preload-engines=['libpinyin']",
        "engines-order=['libpinyin']",
        '[com/github/libpinyin/ibus-libpinyin/libpinyin]',
        'init-chinese=true',
        'init-full-punct=false',
        'english-candidate=false',
        'emoji-candidate=false',
        'lua-extension=false',
        'auto-commit=false',
        'dynamic-adjust=false',
        'remember-every-input=false',
        '',
      ].join('\n'),
    );
    const env = this.env({ GSETTINGS_BACKEND: 'keyfile' });
    const daemon = spawn('ibus-daemon', ['-r', '-x', '--panel=disable', '--emoji-extension=disable', '--config=/usr/libexec/ibus-memconf'], { env, stdio: 'ignore' });
    this.procs.push(daemon);
    const ibus = (...args) => spawnSync('ibus', args, { env, encoding: 'utf8', timeout: 10000 });
    // Ready when the daemon answers with the pinyin engine as the global
    // engine and the engine's own process runs.
    const deadline = Date.now() + 30000;
    for (;;) {
      if (daemon.exitCode !== null) throw new Error(`ibus-daemon ended (${daemon.exitCode})`);
      if (ibus('engine').stdout?.trim() !== 'libpinyin') ibus('engine', 'libpinyin');
      else if (this.leftovers().some((pid) => processName(pid) === 'ibus-engine-lib')) break;
      if (Date.now() > deadline) throw new Error('the input method did not start');
      await sleep(200);
    }
    this.inputMethod = true;
  }

  baseEnv() {
    return {
      PATH: process.env.PATH,
      HOME: join(this.root, 'home'),
      XDG_DATA_HOME: join(this.root, 'data'),
      XDG_CONFIG_HOME: join(this.root, 'config'),
      XDG_CACHE_HOME: join(this.root, 'cache'),
      XDG_RUNTIME_DIR: join(this.root, 'runtime'),
      LANG: this.lang ?? 'C.UTF-8',
      NO_AT_BRIDGE: '1',
      GDK_BACKEND: 'x11',
      // Under Xvfb the only GL is Mesa's software rasteriser, whose painting
      // threads fault now and then (SkiaGPUWorker in swrast_dri.so), taking the
      // page down mid-test; painting on the CPU keeps the page alive.
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
      ...(this.display ? { DISPLAY: this.display } : {}),
      ...(this.inputMethod ? { GTK_IM_MODULE: 'ibus', XMODIFIERS: '@im=ibus' } : {}),
      ...(this.bus ? { DBUS_SESSION_BUS_ADDRESS: this.bus } : {}),
    };
  }

  env(extra = {}) {
    return { ...this.baseEnv(), ...extra };
  }

  // Writes files under the work folder: { 'a.md': '# A' }.
  write(files) {
    for (const [name, content] of Object.entries(files)) {
      const p = join(this.work, name);
      mkdirSync(dirname(p), { recursive: true });
      writeFileSync(p, content);
    }
  }

  path(name) {
    return join(this.work, name);
  }

  // Runs the program directly (not through the driver) and waits for it.
  run(args = [], { env = {}, cwd = this.work, timeout = 20000 } = {}) {
    const r = spawnSync(BINARY, args, { cwd, env: this.env(env), timeout, encoding: 'utf8' });
    return { code: r.status, signal: r.signal, stdout: r.stdout, stderr: r.stderr };
  }

  xdotool(...args) {
    return execFileSync('xdotool', args, { env: this.env(), encoding: 'utf8' }).trim();
  }

  // Gives every character of `text` that the keyboard map lacks a key of its
  // own for the rest of this desktop's life. Left to itself, xdotool binds such
  // a character to a spare key, presses it and unbinds it at once; a program
  // that reads the key event after the unbinding (a busy machine) gets no
  // character, and the typed text silently misses it.
  bindKeys(text) {
    this.boundChars ??= new Set();
    const wanted = [...new Set(text)].filter((c) => c.codePointAt(0) > 0x7e && !this.boundChars.has(c));
    if (wanted.length === 0) return;
    if (!this.spareKeycodes) {
      const table = execFileSync('xmodmap', ['-pke'], { env: this.env(), encoding: 'utf8' });
      this.spareKeycodes = [...table.matchAll(/^keycode\s+(\d+) =\s*$/gm)].map((m) => Number(m[1])).reverse();
    }
    const lines = [];
    for (const c of wanted) {
      const code = this.spareKeycodes.pop();
      if (code === undefined) break; // none left: xdotool's own binding serves the rest
      const sym = 'U' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
      lines.push(`keycode ${code} = ${sym} ${sym}`);
      this.boundChars.add(c);
    }
    if (lines.length) execFileSync('xmodmap', ['-'], { env: this.env(), input: lines.join('\n') + '\n' });
  }

  screenshot(name) {
    mkdirSync(OUT, { recursive: true });
    const file = join(OUT, `${name}.png`);
    execFileSync('import', ['-window', 'root', file], { env: this.env() });
    return file;
  }

  // Every process still running with this desktop's folders in its
  // environment (the program, its web processes, a relaunched copy).
  leftovers() {
    const pids = [];
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
      try {
        if (readFileSync(`/proc/${entry}/environ`, 'latin1').includes(`XDG_RUNTIME_DIR=${join(this.root, 'runtime')}\0`))
          pids.push(Number(entry));
      } catch {
        // gone, or not ours to read
      }
    }
    return pids;
  }

  async stop() {
    for (const p of this.procs.reverse()) if (p.exitCode === null) p.kill('SIGKILL');
    // A kill takes effect a little later: a helper process of the web view may
    // still write its caches meanwhile, so wait until none is left.
    for (let round = 0; round < 50; round++) {
      const pids = this.leftovers();
      if (pids.length === 0) break;
      for (const pid of pids) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      await sleep(100);
    }
    if (!process.env.NIBREL_E2E_KEEP)
      rmSync(this.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// The program started by WebKitWebDriver, with a session on its page.
export class App {
  static async launch(desktop, { args = [], env = {}, cwd, binary = BINARY } = {}) {
    const app = new App();
    app.desktop = desktop;
    app.port = await freePort();
    app.driver = spawn('WebKitWebDriver', [`--port=${app.port}`], {
      cwd: cwd ?? desktop.work,
      env: desktop.env(env),
      stdio: ['ignore', 'ignore', 'pipe'],
      ...(desktop.user ?? {}),
    });
    app.driverLog = '';
    app.driver.stderr.on('data', (d) => (app.driverLog += d));
    // Starts are slow on a loaded machine; a page that never comes still fails, only later.
    const deadline = Date.now() + 60000;
    for (;;) {
      try {
        await app.request('GET', '/status');
        break;
      } catch (e) {
        if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not start: ${e}\n${app.driverLog}`);
        await sleep(50);
      }
    }
    const session = await app.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
        },
      },
    });
    app.session = session.sessionId;
    await app.waitFor(() => app.script('return document.readyState === "complete" && !!window.__nibrel'), {
      what: 'page ready',
      timeout: 60000,
    });
    return app;
  }

  async request(method, path, body) {
    const res = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: body ? { 'content-type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const data = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(data.value ?? data)}`);
    return data.value;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  // Runs `body` (a function body) in the page with `arguments`.
  script(body, ...args) {
    return this.request('POST', this.s('/execute/sync'), { script: body, args });
  }

  // Runs `body` in the page; it resolves by calling the last argument.
  asyncScript(body, ...args) {
    return this.request('POST', this.s('/execute/async'), { script: body, args });
  }

  // Calls a command through the real channel; answers {ok, value|error}.
  invoke(name, args = {}) {
    return this.asyncScript(
      `const [name, args, done] = arguments;
       window.webkit.messageHandlers.nibrel.postMessage({ cmd: name, args }).then(
         (r) => done(r.ok ? { ok: true, value: JSON.parse(r.json) } : { ok: false, error: r.error }),
         (e) => done({ ok: false, error: 'rejected: ' + e }));`,
      name,
      args,
    );
  }

  // Records, in the page, every event the native side sends from now on;
  // with `swallowQuit` the page itself never hears "menu" "quit".
  recordEvents({ swallowQuit = false } = {}) {
    return this.script(
      `const swallow = arguments[0];
      if (!window.__recorder) {
        const sink = window.__nibrel;
        const rec = (window.__recorder = { events: [], swallow: false });
        window.__nibrel = { emit(name, payload) {
          rec.events.push([name, payload]);
          // a swallowed quit is taken, as by a page that decides to stay
          if (rec.swallow && name === 'menu' && payload === 'quit') return true;
          return sink.emit(name, payload);
        } };
      }
      window.__recorder.events.length = 0;
      window.__recorder.swallow = swallow;`,
      swallowQuit,
    );
  }

  recordedEvents() {
    return this.script('return window.__recorder ? window.__recorder.events : []');
  }

  async find(css) {
    const el = await this.request('POST', this.s('/element'), { using: 'css selector', value: css });
    return Object.values(el)[0];
  }

  async text(css) {
    return this.script('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);
  }

  // The editor's text, line by line as it shows.
  editorText() {
    return this.script(`return [...document.querySelectorAll('#editor .cm-line')].map((l) => l.textContent).join('\\n')`);
  }

  // Whether the element is in the page and not hidden.
  isShown(css) {
    return this.script(
      `const e = document.querySelector(arguments[0]); return !!e && !e.hidden && !e.classList.contains('hidden')`,
      css,
    );
  }

  async click(css) {
    const id = await this.find(css);
    return this.request('POST', this.s(`/element/${id}/click`), {});
  }

  // Where a pointer move of `pointer()` starts: the middle of the element.
  async origin(css) {
    return { [W3C_ELEMENT]: await this.find(css) };
  }

  // Real pointer input of the web view (not script events): `steps` are the
  // driver's pointer actions, run in order by one mouse, which is released after.
  async pointer(steps) {
    await this.request('POST', this.s('/actions'), {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }],
    });
    await this.request('DELETE', this.s('/actions'));
  }

  // Polls `fn` until it returns a truthy value.
  async waitFor(fn, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last: ${last}`);
      await sleep(interval);
    }
  }

  // The X window of the program (for xdotool).
  windowId() {
    return this.desktop.xdotool('search', '--onlyvisible', '--name', '^Nibrel$').split('\n')[0];
  }

  // The program's process id (the driver's child).
  pid() {
    const out = spawnSync('pgrep', ['-P', String(this.driver.pid)], { encoding: 'utf8' }).stdout.trim();
    return Number(out.split('\n')[0]);
  }

  // Types a chord into the focused window: 'ctrl+s'.
  key(...chords) {
    const wid = this.windowId();
    this.desktop.xdotool('windowfocus', '--sync', wid);
    this.desktop.xdotool('key', '--clearmodifiers', ...chords);
  }

  type(text) {
    this.desktop.bindKeys(text);
    const wid = this.windowId();
    this.desktop.xdotool('windowfocus', '--sync', wid);
    this.desktop.xdotool('type', '--delay', '5', text);
  }

  async quit() {
    try {
      await this.request('DELETE', this.s(''));
    } catch {
      // the program may be gone already
    }
    if (this.driver.exitCode === null) this.driver.kill('SIGKILL');
  }
}

// Runs `fn`; when it fails, keeps a picture of the screen under tests/e2e/out.
export async function failing(desktop, name, fn) {
  try {
    return await fn();
  } catch (e) {
    try {
      desktop.screenshot(`failure-${name}-${Date.now()}`);
    } catch {
      // no screen to take
    }
    throw e;
  }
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
// The first start has the same environment as the one that follows.
export async function launchAfterFirstStart(desktop, opts = {}) {
  await exitProgram(await App.launch(desktop, { env: opts.env }));
  return App.launch(desktop, opts);
}

// A desktop with `files` in its work folder and the program started on it:
// `prepare(desktop)` runs before the start, `afterFirstStart` starts past the
// welcome document; args, env, cwd and binary go to App.launch. When the
// start fails the desktop is stopped.
export async function startApp(opts = {}) {
  const desktop = await Desktop.start(opts.desktop ?? {});
  try {
    return { desktop, app: await launchOn(desktop, opts) };
  } catch (e) {
    await desktop.stop();
    throw e;
  }
}

async function launchOn(desktop, { files, prepare, afterFirstStart = false, args = [], env, cwd, binary }) {
  if (files) desktop.write(files);
  await prepare?.(desktop);
  const launch = { args, env, cwd, binary };
  return afterFirstStart ? launchAfterFirstStart(desktop, launch) : App.launch(desktop, launch);
}

export async function stopApp(app, desktop) {
  if (app) await app.quit();
  if (desktop) await desktop.stop();
}

// One desktop and one program for a test (options as startApp's); always
// cleaned up, with a picture of the screen and the driver's log on failure.
export async function withApp(opts, fn) {
  const desktop = await Desktop.start(opts.desktop ?? {});
  let app;
  try {
    return await failing(desktop, 'app', async () => {
      try {
        app = await launchOn(desktop, opts);
        return await fn(app, desktop);
      } catch (e) {
        if (app) e.message += `\n--- driver log ---\n${app.driverLog.slice(-4000)}`;
        throw e;
      }
    });
  } finally {
    await stopApp(app, desktop);
  }
}

export { readFileSync, existsSync, join, sleep };
