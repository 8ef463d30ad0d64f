// Where an incoming path goes: TextPack and TextBundle paths are imported,
// every other path opens as a document. Pure.

/** 'skip' | 'textpack' | 'textbundle' | 'document' */
export function routeForPath(path) {
  if (typeof path !== 'string' || path === '') return 'skip';
  const lower = path.toLowerCase();
  if (lower.endsWith('.textpack')) return 'textpack';
  if (lower.endsWith('.textbundle')) return 'textbundle';
  return 'document';
}

/**
 * Hands each path of the list, in order, to its handler and waits for it to
 * finish before the next. A payload that is not a list holds no paths; a
 * handler that fails does not stop the paths after it.
 * handlers: { textpack(path), textbundle(path), document(path), failed?(path, error) }
 */
export async function routePaths(list, handlers) {
  if (!Array.isArray(list)) return;
  for (const path of list) {
    const route = routeForPath(path);
    if (route === 'skip') continue;
    try {
      await handlers[route](path);
    } catch (e) {
      handlers.failed?.(path, e);
    }
  }
}
