// The open tabs: one record per document, in tab-bar order, and which one is
// active. The single source of truth for every tab's path, dirty flag and
// file time, the active tab's included. Pure: the editor view's live state
// comes in through `setLiveState`, so the store runs under `node --test`.

/**
 * @typedef {object} TabRecord
 * @property {number} id         never reused; the first tab is 1
 * @property {string|null} path  exactly as opened or saved; null while untitled
 * @property {import('@codemirror/state').EditorState} state  kept while the tab is not shown
 * @property {boolean} dirty
 * @property {FileStamp|null} stamp what the file held when the tab last read or wrote it, null until known
 * @property {number} scrollTop
 * @property {boolean} plain     big-document mode
 * @property {{eol: string, bom: boolean}} format  the file's line ending and byte-order mark
 */
/**
 * @typedef {object} FileStamp  as `file_stamp` answers it
 * @property {number} mtime   modification time in ms
 * @property {number} size    bytes
 * @property {string} digest  of the bytes
 */
import { PLAIN_FORMAT, encodeFileText, mapFormat } from './text_format.js';


export function createTabStore() {
  /** @type {TabRecord[]} */
  const tabs = [];
  let activeId = -1;
  let counter = 0;
  // The state the editor view shows now, for the active tab.
  let liveState = null;

  const find = (id) => tabs.find((t) => t.id === id) ?? null;

  return {
    /** The records in tab-bar order (read them; change them through the store). */
    tabs,
    get activeId() {
      return activeId;
    },
    /** `fn()` answers the editor view's state, which is the active tab's newest. */
    setLiveState(fn) {
      liveState = fn;
    },
    find,
    indexOf: (id) => tabs.findIndex((t) => t.id === id),
    active: () => find(activeId),
    findByPath: (path) => tabs.find((t) => t.path === path) ?? null,

    /** A new record at the end of the bar; not activated. */
    add({ path = null, state, plain = false, format = PLAIN_FORMAT }) {
      const rec = { id: ++counter, path, state, dirty: false, stamp: null, scrollTop: 0, plain, format };
      tabs.push(rec);
      return rec;
    },

    /** Takes a record out of the bar; its index before, or -1. The active id is left for the caller to set. */
    remove(id) {
      const index = tabs.findIndex((t) => t.id === id);
      if (index >= 0) tabs.splice(index, 1);
      return index;
    },

    /** Keeps the view's state (and scroll position) in the active record, before another tab is shown. */
    stash(scrollTop) {
      const rec = find(activeId);
      if (!rec) return;
      if (liveState) rec.state = liveState();
      if (scrollTop !== undefined) rec.scrollTop = scrollTop;
    },

    activate(id) {
      activeId = id;
    },

    /** Big-document mode of a tab switched, with the new state made for it. */
    setPlain(id, plain, state) {
      const rec = find(id);
      if (!rec) return;
      rec.plain = Boolean(plain);
      rec.state = state;
    },

    /** The newest state of a tab: the view's for the active one, else its record's. */
    stateOf(id) {
      const rec = find(id);
      if (!rec) return null;
      return id === activeId && liveState ? liveState() : rec.state;
    },

    /** A state made from the kept one of a tab that is not shown replaces it. */
    keepState(id, state) {
      const rec = find(id);
      if (rec && id !== activeId) rec.state = state;
    },

    /** A tab's text as its file would hold it (line endings, byte-order mark). */
    fileText(id) {
      const rec = find(id);
      if (!rec) return null;
      return encodeFileText(this.stateOf(id).doc.toString(), rec.format);
    },

    /** The tab's text changed by `changes` (a ChangeSet): the line breaks it kept move with the text. */
    mapLineEnds(id, changes) {
      const rec = find(id);
      if (rec?.format.breaks) rec.format = mapFormat(rec.format, changes);
    },

    /** The tab's text now comes from a file of this form (set after the text is in the editor). */
    setFormat(id, format) {
      const rec = find(id);
      if (rec) rec.format = format ?? PLAIN_FORMAT;
    },

    /** Sets a tab's dirty flag; true when it changed. */
    setDirty(id, dirty) {
      const rec = find(id);
      if (!rec || rec.dirty === Boolean(dirty)) return false;
      rec.dirty = Boolean(dirty);
      return true;
    },

    /**
     * A write of `savedDoc` to `path` for tab `id` finished. The tab takes the
     * path, whichever tab is active by now, and is clean unless its text
     * changed while the write ran. Null when the tab was closed meanwhile.
     */
    recordWrite(id, path, savedDoc) {
      const rec = find(id);
      if (!rec) return null;
      rec.path = path;
      const clean = this.stateOf(id).doc.eq(savedDoc);
      if (clean) rec.dirty = false;
      return { rec, clean };
    },

    /**
     * Tab `id` was saved as `path`: every other clean tab of that path shows
     * what the file held before and is taken out of the bar (one file, one
     * tab). A dirty one stays, so its unsaved text is not lost; it hears of
     * the new text as of any outside change. Answers the ids taken out.
     */
    dropCleanCopies(id, path) {
      const copies = tabs.filter((t) => t.id !== id && t.path === path && !t.dirty && t.id !== activeId);
      for (const rec of copies) tabs.splice(tabs.indexOf(rec), 1);
      return copies.map((rec) => rec.id);
    },

    /**
     * The file of tab `id` was changed by someone else: `stamp`, read now for
     * `path`, differs from the stamp the tab knows in its time, size or
     * digest (a change that sets the old time again, as `cp -p` and
     * `rsync -t` do, shows in the digest). Not when the tab has another path
     * by now or either stamp is unknown (a file never read, a file that is
     * gone).
     */
    changedOnDisk(id, path, stamp) {
      const rec = find(id);
      const known = rec?.path === path ? rec.stamp : null;
      if (!known || !stamp) return false;
      return known.mtime !== stamp.mtime || known.size !== stamp.size || known.digest !== stamp.digest;
    },

    /** A stamp read for `path` goes to tab `id` while that tab still has that path. */
    recordStamp(id, path, stamp) {
      const rec = find(id);
      if (rec && rec.path === path) rec.stamp = stamp ?? null;
    },

    /**
     * Undoes discards made for a close that did not happen: the discarded
     * records still open are dirty again. Answers them.
     */
    undoDiscards(discarded) {
      const left = discarded.filter((rec) => tabs.includes(rec));
      for (const rec of left) rec.dirty = true;
      return left;
    },
  };
}

/** The page's one tab store. */
export const tabStore = createTabStore();
