// Diagram drawings kept by source and theme, so that a diagram whose source
// and theme did not change is laid out once: the live preview drawing it
// again after the cursor left its block, the reading view and every export
// take the kept drawing. The least recently used drawings go first once the
// kept text passes `limit` characters (the newest is always kept).

/**
 * The sources of the mermaid blocks among `lines` (an iterable of a text's
 * lines), each without its trailing white space, as drawings are kept.
 */
export function mermaidSources(lines) {
  const out = [];
  let fence = null;
  let body = [];
  for (const line of lines) {
    if (fence === null) {
      const m = /^ {0,3}(`{3,}|~{3,})\s*mermaid\b/.exec(line);
      if (m) (fence = m[1]), (body = []);
    } else if (line.trim().startsWith(fence) && line.trim().replaceAll(fence[0], '') === '') {
      out.push(body.join('\n').trimEnd());
      fence = null;
    } else body.push(line);
  }
  return out;
}

/** The key of a drawing: its theme and its source, as given. */
export const drawingKey = (code, theme) => `${theme}\n${code}`;

/**
 * The size counted for a kept drawing: its SVG text and its cleaned text
 * once there is one, or 1 for a failed one.
 */
const sizeOf = (entry) => (typeof entry.svg === 'string' ? entry.svg.length + (entry.cleaned?.length ?? 0) : 1);

export class DrawingCache {
  constructor(limit = 16_000_000) {
    this.limit = limit;
    this.size = 0;
    // key -> { svg, id } once drawn (svg null when the source does not draw,
    // id the one the drawing was made under); a Map
    // keeps insertion order, which is the order of last use here.
    this.kept = new Map();
  }

  /**
   * The kept drawing ({ svg, id }, svg null for a source that does not
   * draw), marked as just used; undefined when none is kept.
   */
  get(code, theme) {
    const key = drawingKey(code, theme);
    const entry = this.kept.get(key);
    if (entry === undefined) return undefined;
    this.kept.delete(key);
    this.kept.set(key, entry);
    return entry;
  }

  /**
   * Keeps `svg` (null: does not draw), made under `id`, as the drawing of
   * `code` in `theme`; returns the kept entry.
   */
  set(code, theme, svg, id) {
    const key = drawingKey(code, theme);
    const old = this.kept.get(key);
    if (old !== undefined) {
      this.size -= sizeOf(old);
      this.kept.delete(key);
    }
    const entry = { svg, id, key };
    this.kept.set(key, entry);
    this.size += sizeOf(entry);
    this.trim(key);
    return entry;
  }

  /** Keeps `cleaned`, the cleaned text of a kept entry's SVG, beside it and counts it. */
  keepCleaned(entry, cleaned) {
    const counted = this.kept.get(entry.key) === entry;
    if (counted) this.size -= sizeOf(entry);
    entry.cleaned = cleaned;
    if (!counted) return;
    this.size += sizeOf(entry);
    this.trim(entry.key);
  }

  /** Drops every kept drawing whose source `inUse(code)` refuses; answers how many went. */
  keepOnly(inUse) {
    let dropped = 0;
    for (const [key, entry] of this.kept) {
      if (inUse(key.slice(key.indexOf('\n') + 1))) continue;
      this.kept.delete(key);
      this.size -= sizeOf(entry);
      dropped++;
    }
    return dropped;
  }

  // The least recently used drawings go until the size is within the limit;
  // the one of `key` stays.
  trim(key) {
    for (const [k, oldest] of this.kept) {
      if (this.size <= this.limit || k === key) break;
      this.kept.delete(k);
      this.size -= sizeOf(oldest);
    }
  }
}
