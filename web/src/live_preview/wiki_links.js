// Wiki links in the editor: the name shown in place of "[[…]]", looked up
// by the native core in the document's folder and the wiki root (answers
// cached for the page's life, until another root is opened); a click opens
// the note or creates it beside the document.
import { WidgetType } from '@codemirror/view';
import { inShell } from '../core/bridge.js';
import { pathsExist, resolveWiki, writeTextFile } from '../core/commands.js';
import { docDir } from '../core/state.js';
import { openWikiTargetWith, parseWikiLink, wikiCacheKey } from './wiki_model.js';

/** The folder opened in the file panel; null until one is opened. */
export let wikiRoot = null;

const wikiCache = new Map();
let openHandler = null;
let statusHandler = null;

/** A folder was opened: it becomes the root and every answer is asked again. */
export function setWikiRoot(folder) {
  wikiRoot = folder ?? null;
  wikiCache.clear();
}

/** Start-up: what opens a found note and what shows a status text. */
export function setWikiHandlers(open, status) {
  openHandler = open;
  statusHandler = status;
}

/** The path the link target names for the active document, or null (also when the lookup fails). */
export async function resolveWikiTarget(target, dir = docDir(), root = wikiRoot) {
  try {
    const path = await resolveWiki({ dir, root, target });
    return typeof path === 'string' && path ? path : null;
  } catch {
    return null;
  }
}

/** Gives `callback` the cached answer at once, or asks and caches the answer. */
export function resolveWikiCached(target, callback) {
  const dir = docDir();
  const root = wikiRoot;
  const key = wikiCacheKey(root, dir, target);
  if (wikiCache.has(key)) {
    callback(wikiCache.get(key));
    return;
  }
  resolveWikiTarget(target, dir, root).then((path) => {
    wikiCache.set(key, path);
    callback(path);
  });
}

/** A click on a link: opens the note it names, or creates it beside the active document. */
export function openWikiTarget(target) {
  if (!inShell()) return Promise.resolve();
  return openWikiTargetWith(
    {
      resolveWiki,
      pathsExist,
      writeTextFile,
      remember: (key, path) => wikiCache.set(key, path),
      open: (path) => openHandler?.(path),
      status: (text) => statusHandler?.(text),
    },
    { target, dir: docDir(), root: wikiRoot },
  );
}

function showAnswer(span, target, path) {
  if (path) {
    span.classList.remove('cm-wl-missing');
    span.title = path;
  } else {
    span.classList.add('cm-wl-missing');
    span.title = `未找到「${target}」— 点击新建`;
  }
}

export class WikiLinkWidget extends WidgetType {
  constructor(inner) {
    super();
    this.inner = inner;
  }
  eq(other) {
    return other.inner === this.inner;
  }
  toDOM() {
    const { target, label } = parseWikiLink(this.inner);
    const span = document.createElement('span');
    span.className = 'cm-md-wikilink';
    span.textContent = label;
    resolveWikiCached(target, (path) => showAnswer(span, target, path));
    span.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      openWikiTarget(target);
    });
    return span;
  }
  ignoreEvent(event) {
    // The main button's press is the link's; other buttons go to the editor.
    return event.type === 'mousedown' ? event.button === 0 : true;
  }
}
