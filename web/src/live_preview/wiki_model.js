// Wiki links ("[[target]]", "[[target|label]]"): what a link names and shows,
// the key of its lookup, and what a click on it does, against a command
// layer handed in. Pure: no DOM, no native channel of its own.

/** { target, label } of the text between the brackets. */
export function parseWikiLink(inner) {
  const bar = inner.indexOf('|');
  const raw = (bar < 0 ? inner : inner.slice(0, bar)).trim();
  let label = bar < 0 ? raw : inner.slice(bar + 1).trim();
  const hash = raw.indexOf('#');
  const target = (hash < 0 ? raw : raw.slice(0, hash)).trim();
  if (!label) label = raw;
  return { target, label };
}

/** The lookup cache's key: root, document folder and target (an absent folder as the empty text). */
export function wikiCacheKey(root, dir, target) {
  return `${root ?? ''}|${dir ?? ''}|${target}`;
}

const DOCUMENT_NAME = /\.(?:md|markdown|mdown|txt)$/i;

/** The file name a new note of `target` gets: the target itself when it names a document, else target + ".md". */
export function newNoteName(target) {
  return DOCUMENT_NAME.test(target) ? target : `${target}.md`;
}

/**
 * What a click on a link to `target` does. `dir` and `root` are the active
 * document's folder and the wiki root taken at the click, so that a tab
 * switched while the lookup runs changes nothing. `io`:
 *   resolveWiki, pathsExist, writeTextFile   the native commands (core/commands.js)
 *   remember(key, path)             the lookup cache
 *   open(path), status(text)        the open and status handlers (optional)
 * Never creates a file when the lookup failed or a file is already at the
 * path: an existing note is opened instead of being emptied.
 */
export async function openWikiTargetWith(io, { target, dir, root }) {
  const status = (text) => io.status?.(text);
  const open = (path) => io.open?.(path);
  const key = wikiCacheKey(root, dir, target);
  let found;
  try {
    found = await io.resolveWiki({ dir: dir ?? null, root: root ?? null, target });
  } catch (e) {
    status(`查找「${target}」失败：${e}`);
    return;
  }
  if (typeof found === 'string' && found) {
    io.remember(key, found);
    return open(found);
  }
  if (!dir) {
    status('目标不存在；先保存当前文档，才能就地新建');
    return;
  }
  if (target.includes('/')) {
    status(`未找到 ${target}`);
    return;
  }
  const name = newNoteName(target);
  const path = `${dir}/${name}`;
  let answer;
  try {
    answer = await io.pathsExist({ paths: [path] });
  } catch (e) {
    status(`新建失败：${e}`);
    return;
  }
  if (!Array.isArray(answer) || typeof answer[0] !== 'boolean') {
    status('新建失败：无法确认文件是否已存在');
    return;
  }
  if (answer[0]) {
    io.remember(key, path);
    return open(path);
  }
  try {
    await io.writeTextFile({ path, content: '' });
  } catch (e) {
    status(`新建失败：${e}`);
    return;
  }
  io.remember(key, path);
  // Opening writes its own status; the note's creation is what the user should read.
  await open(path);
  status(`已新建 ${name}`);
}
