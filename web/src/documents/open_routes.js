// Where an incoming path goes: TextPack and TextBundle paths are imported,
// every other path opens as a document; how the tabs spell a path, and what
// the user is told of the paths that could not be opened. Pure.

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

/**
 * A path as the tabs keep it: doubled separators and "." parts taken out.
 * ".." parts stay (through a link they do not lead to the lexical parent).
 */
export function tidyPath(path) {
  if (typeof path !== 'string' || !/\/\/|(^|\/)\.(\/|$)/.test(path)) return path;
  const parts = path.split('/');
  const kept = parts.filter((part, i) => part !== '.' && (part !== '' || i === 0));
  const tidy = kept.join('/');
  if (tidy === '') return path.startsWith('/') ? '/' : '.';
  return tidy;
}

/**
 * What the user is told of the paths of one batch that could not be opened
 * (`refused`: [{path, error}] in order): null when none was; one alone gives
 * the status line's text (with the file's name when it came with others
 * through `named`); several also give a message that names each with its
 * error.
 */
export function refusalReport(refused, nameOf, { named = false } = {}) {
  if (!refused.length) return null;
  if (refused.length === 1) {
    const [{ path, error }] = refused;
    return { status: named ? `打开失败：${nameOf(path)}：${error}` : `打开失败：${error}`, message: null };
  }
  return {
    status: `${refused.length} 个文件打开失败：${refused.map(({ path, error }) => `${nameOf(path)}：${error}`).join('；')}`,
    message: `以下 ${refused.length} 个文件未能打开：\n\n${refused.map(({ path, error }) => `${path}\n${error}`).join('\n\n')}`,
  };
}
