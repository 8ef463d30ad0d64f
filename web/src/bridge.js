// The one module that knows the native channel. Everything else calls
// invoke(), listen() and the small shell-service functions below.

const listeners = new Map();

// Replaceable for tests: send(name, args) -> Promise<{ok, json?, error?}>.
let transport = (cmd, args) => window.webkit.messageHandlers.nibrel.postMessage({ cmd, args });

export function setTransport(fn) {
  transport = fn;
}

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

// Called by the native side: window.__nibrel.emit(name, payload).
export function emit(event, payload) {
  const set = listeners.get(event);
  if (!set) return;
  for (const fn of [...set]) {
    try {
      fn(payload);
    } catch (e) {
      console.error(`listener of ${event} failed`, e);
    }
  }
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

// File watch: calls handler(paths) at most once per 400 ms burst of changes.
// Resolves with a stop function.
export async function watchFile(path, handler) {
  const id = await invoke('shell:watch.start', { path });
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

// Paths dropped onto the window: handler(paths, {x, y}).
export const onFileDrop = (handler) => listen('drop', ({ payload }) => handler(payload?.paths ?? [], payload ?? {}));
