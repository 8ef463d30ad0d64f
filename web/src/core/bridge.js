// The one module that knows the native channel. Everything else calls
// invoke(), listen() and the small shell-service functions below.
//
// Shell operations the page relies on (arguments -> answer; every failure
// rejects with a plain error text):
//   shell:dialog.open    {multiple: bool, directory: bool, title?: string,
//                         defaultPath?: string, filters?: [{name, extensions: ['md', …]}]}
//                        -> null when cancelled; else one path (multiple false)
//                           or an array of paths (multiple true). A filter
//                           matches its extensions in any letter case.
//   shell:dialog.save    {title?: string, defaultPath?: string, filters?: […as above]}
//                        -> null when cancelled, else the chosen path. defaultPath
//                           is a bare file name ("未命名.md", proposed in the
//                           chooser's folder) or a full path (its folder and
//                           name). Asks before replacing an existing file.
//   shell:dialog.message {title: string, message: string, kind: 'info'|'warning'|'error',
//                         buttons?: [label, …] (default ['确定']; the first is the default button)}
//                        -> index of the button chosen, -1 when the box was dismissed.
//   shell:watch.start    {path: string, recursive: false, delayMs: number}
//                        -> a watch id (number). Once changes to the path have
//                           settled for delayMs, the event "watch" {id, paths: [path]}
//                           follows; a save that replaces the file by renaming
//                           another file over it counts as a change and the
//                           watch goes on with the new file.
//   shell:watch.stop     {id} -> null (an unknown id is no error).
//   shell:window.close   {} -> null; takes the road of the window's close
//                           button: the event "close-requested" follows and the
//                           window stays open until the page destroys it.
//   shell:window.destroy {} -> null; the window goes away and the program ends.
//   shell:window.start_drag      {} -> null; moves the window with the pointer
//                                  while its primary button stays pressed.
//   shell:window.toggle_maximize {} -> null.
//   shell:window.print   {} -> null once the system print dialog is on its way
//                           (A4, the page's margins preset); it prints the page
//                           under its print rules, as window.print() would.
//   shell:process.exit   {code: number} -> ends the process (no answer needed).
//   shell:process.relaunch {} -> starts a new copy, then ends this one.
//   shell:app.version    {} -> the version text (the CMake project's VERSION).
//   shell:updater.check  {} -> null when the configured server offers nothing
//                           newer, else {version, currentVersion, body, date, rawJson};
//                           fails without a server or key, on any HTTPS or record fault.
//   shell:updater.download {} -> null once the offered release is downloaded
//                           and its signature checked; meanwhile "update-progress"
//                           {event: 'Started'|'Progress'|'Finished', data:
//                           {contentLength?} | {chunkLength} | {}}. One at a time.
//   shell:updater.install {} -> null once the checked download replaced the program.
// Events besides "menu" (a string) and "open-file" (an array of paths):
//   "close-requested" (no payload), "drop" {paths: [..], x, y}, "watch" {id, paths}.

const listeners = new Map();

// send(name, args) -> Promise<{ok, json?, error?}>.
const transport = (cmd, args) => window.webkit.messageHandlers.nibrel.postMessage({ cmd, args });

// Calls a native command or shell service. Resolves with the decoded JSON
// result; rejects with the plain error text.
export async function invoke(name, args = {}) {
  let reply;
  try {
    reply = await transport(name, args ?? {});
  } catch (e) {
    throw typeof e === 'string' ? e : String(e?.message ?? e);
  }
  if (typeof reply === 'string') reply = JSON.parse(reply);
  if (!reply || reply.ok !== true) throw String(reply?.error ?? '没有回应');
  return reply.json === undefined ? null : JSON.parse(reply.json);
}

// Registers a handler for a native event ("menu", "open-file", …); returns
// a function that removes it.
export function listen(event, handler) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  const set = listeners.get(event);
  const entry = (payload) => handler({ event, payload });
  set.add(entry);
  return () => set.delete(entry);
}

// Called by the native side: window.__nibrel.emit(name, payload). True when
// a listener took the event, which is what the native side waits for where
// an answer matters (a quit asked before the page listens is not taken).
export function emit(event, payload) {
  const set = listeners.get(event);
  if (!set?.size) return false;
  for (const fn of [...set]) {
    try {
      fn(payload);
    } catch (e) {
      console.error(`listener of ${event} failed`, e);
    }
  }
  return true;
}

// The page runs inside the application shell (not in a plain browser).
export function inShell() {
  return typeof window !== 'undefined' && Boolean(window.webkit?.messageHandlers?.nibrel);
}

export function installEventSink() {
  if (typeof window !== 'undefined') window.__nibrel = Object.freeze({ emit });
}

// ---- shell services ------------------------------------------------------

// Dialogs. Filters: [{name, extensions: ['md', …]}].
export const dialog = {
  open: (opts = {}) => invoke('shell:dialog.open', opts),
  save: (opts = {}) => invoke('shell:dialog.save', opts),
  // kind: 'info' | 'warning' | 'error'; buttons: labels, the first is the default.
  // Resolves with the index of the button chosen (or -1 when dismissed).
  message: (opts = {}) => invoke('shell:dialog.message', opts),
};

// File watch: calls handler(paths) once per settled burst of changes (the
// service waits delayMs of quiet). Resolves with a stop function.
export async function watchFile(path, handler, { delayMs = 2000, recursive = false } = {}) {
  const id = await invoke('shell:watch.start', { path, recursive, delayMs });
  const off = listen('watch', ({ payload }) => {
    if (payload && payload.id === id) handler(payload.paths ?? [path]);
  });
  return async () => {
    off();
    try {
      await invoke('shell:watch.stop', { id });
    } catch {
      // already gone
    }
  };
}

export const appWindow = {
  close: () => invoke('shell:window.close'),
  destroy: () => invoke('shell:window.destroy'),
  startDragging: () => invoke('shell:window.start_drag'),
  toggleMaximize: () => invoke('shell:window.toggle_maximize'),
  printDialog: () => invoke('shell:window.print'),
  // The window's close button: handler({ preventDefault }) may keep it open.
  onCloseRequested: (handler) =>
    listen('close-requested', async () => {
      let prevented = false;
      await handler({ preventDefault: () => (prevented = true) });
      if (!prevented) await invoke('shell:window.destroy');
    }),
};

export const processService = {
  exit: (code = 0) => invoke('shell:process.exit', { code }),
  relaunch: () => invoke('shell:process.relaunch'),
};

export const getVersion = () => invoke('shell:app.version');

// The clipboard's picture: {mime, dataBase64}, or null when it holds none.
export const readClipboardImage = () => invoke('shell:clipboard.read_image');

export const updater = {
  check: () => invoke('shell:updater.check'),
  // onEvent({event, data}) for each progress event of this download.
  download: async (onEvent) => {
    const off = listen('update-progress', ({ payload }) => onEvent(payload ?? {}));
    try {
      return await invoke('shell:updater.download');
    } finally {
      off();
    }
  },
  install: () => invoke('shell:updater.install'),
};
