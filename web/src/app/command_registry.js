// The one table from command id to what it does. The native menu's ids, the
// toolbar's buttons (`data-command`) and the key chords all run through it.

const commands = new Map();

/** Adds a command; an id takes one function only. */
export function register(id, fn) {
  if (typeof fn !== 'function') throw new TypeError(`command "${id}" needs a function`);
  if (commands.has(id)) throw new Error(`command "${id}" is registered twice`);
  commands.set(id, fn);
}

/** Adds every entry of a table id -> function. */
export function registerAll(table) {
  for (const [id, fn] of Object.entries(table)) register(id, fn);
}

export function isRegistered(id) {
  return commands.has(id);
}

/**
 * Runs a command and answers what it answers (actions are started, not
 * awaited; each reports its own failure). An id without a command does nothing.
 */
export function run(id, ...args) {
  const fn = typeof id === 'string' ? commands.get(id) : undefined;
  return fn ? fn(...args) : undefined;
}
