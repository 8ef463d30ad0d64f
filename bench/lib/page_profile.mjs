// Where the time of one change goes in the program's editor, measured in the
// page: every state field's update, every view plugin's update and every
// update listener wrapped with a timer (performance.now() around each), the
// transaction's new state (`tr.state`) and the view's update as a whole, and
// the editor's own steps inside it (the viewport and heights, the redraw of
// its content). Two counts beside the times, which do not depend on the
// machine's load: the DOM nodes the editor wrote in its content (added,
// removed or changed, seen by a MutationObserver) and the decoration ranges
// handed to the editor anew (those of a decoration set's chunks the last set
// of the same source did not hold: what the editor has to compare).
//
// Used by many_lines_bench.mjs (PROFILE=1), rich_bench.mjs (PROFILE=1) and
// move_profile.mjs.

/** In the page: wraps the parts of the view `view` (an expression); answers the number of fields wrapped. */
export const WRAP = (view) => `
  const view = ${view};
  const times = (window.__times = window.__times ?? new Map());
  const add = (name, ms) => times.set(name, (times.get(name) ?? 0) + ms);
  const named = (kind, i, f) => kind + ' ' + i + ': ' + String(f).replace(/\\s+/g, ' ').slice(0, 70);
  const timed = (name, f) => function (...args) { const t = performance.now(); try { return f.apply(this, args); } finally { add(name, performance.now() - t); } };
  const seen = new Set();
  let fields = 0;
  const walk = (ext) => {
    if (!ext || typeof ext !== 'object' || seen.has(ext)) return;
    seen.add(ext);
    if (Array.isArray(ext)) return ext.forEach(walk);
    if (typeof ext.updateF === 'function' && typeof ext.createF === 'function' && !ext.__timed) {
      ext.updateF = timed(named('field', fields++, ext.updateF), ext.updateF);
      ext.__timed = true;
    }
    for (const key of ['extension', 'inner', 'value']) if (ext[key] && typeof ext[key] === 'object') walk(ext[key]);
  };
  walk(view.state.config.base);
  for (const [, content] of view.state.config.compartments) walk(content);
  // The language's own field (the syntax tree), which the editor adds for the language and the walk above
  // does not reach: its time is also inside whichever field first asks for the new tree.
  const language = [...view.state.values, ...(view.state.config.staticValues ?? [])].find((v) => v && v.constructor && v.constructor.state && v.constructor.setState && v.parser);
  const treeField = language?.constructor.state;
  if (treeField && !treeField.__timed) {
    treeField.updateF = timed('the syntax tree brought up to date (inside the field that asks first)', treeField.updateF);
    treeField.__timed = true;
  }
  const proto = Object.getPrototypeOf(view.state.update({}));
  if (!proto.__timed) {
    const stateGet = Object.getOwnPropertyDescriptor(proto, 'state').get;
    Object.defineProperty(proto, 'state', { configurable: true, get() { const fresh = !this._state; const t = performance.now(); const s = stateGet.call(this); if (fresh) add('tr.state, all of it', performance.now() - t); return s; } });
    proto.__timed = true;
  }
  view.plugins.forEach((p, i) => {
    const inst = p.value;
    if (!inst || typeof inst.update !== 'function' || inst.__timed) return;
    inst.update = timed(named('plugin', i, inst.constructor), inst.update);
    inst.__timed = true;
  });
  const listeners = view.state.facet(view.constructor.updateListener);
  listeners.forEach((l, i) => { if (!l.__timed) { listeners[i] = timed(named('listener', i, l), l); listeners[i].__timed = true; } });
  if (!view.docView.__timed) {
    view.docView.update = timed('editor: content redraw (decorations compared, DOM written)', view.docView.update);
    view.viewState.update = timed('editor: viewport and heights', view.viewState.update);
    // Its steps, each apart (the heights' comparison of the decoration sets is timed below).
    for (const step of ['updateForViewport', 'updateViewportLines', 'computeVisibleRanges', 'getViewport', 'viewportIsAppropriate', 'mapViewport', 'scrollAnchorAt', 'ensureLineGaps', 'updateLineGaps']) {
      if (typeof view.viewState[step] === 'function') view.viewState[step] = timed('editor: viewport and heights: ' + step, view.viewState[step]);
    }
    const heights = view.viewState.heightMap && Object.getPrototypeOf(view.viewState.heightMap);
    for (let proto = heights; proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
      if (Object.prototype.hasOwnProperty.call(proto, 'applyChanges') && !proto.applyChanges.__timed) {
        proto.applyChanges = timed('editor: viewport and heights: heightMap.applyChanges', proto.applyChanges);
        proto.applyChanges.__timed = true;
      }
    }
    // Putting the selection into the page makes the engine bring its style and layout up to date first.
    view.docView.updateSelection = timed('editor: selection put into the page', view.docView.updateSelection);
    view.updateAttrs = timed('editor: attributes', view.updateAttrs);
    view.docView.__timed = true;
  }
  // The counts: DOM nodes written and decoration ranges new to the editor, per view update.
  const counts = (window.__counts = window.__counts ?? { nodes: 0, ranges: 0, compared: 0, layers: 0, heightNodes: 0, updates: 0, measures: 0, selectionWrites: 0 });
  // The page's selection written (the engine brings its style and layout up to date to place it).
  if (!Selection.prototype.__timed) {
    for (const method of ['collapse', 'extend', 'setBaseAndExtent', 'addRange']) {
      const f = Selection.prototype[method];
      const t = timed('engine: the selection of the page written (style and layout brought up to date)', f);
      Selection.prototype[method] = function (...args) { counts.selectionWrites++; return t.apply(this, args); };
    }
    Selection.prototype.__timed = true;
  }
  // The editor compares the old and new decoration sets (for the heights and for the content); it skips
  // only chunks it finds in both that hold no point wider than nothing: the ranges of the others it
  // walks (\`compared\`) whatever changed, with one cursor per layer of a set that holds one (\`layers\`).
  const someSet = view.state.facet(view.constructor.decorations).find((d) => typeof d !== 'function');
  const RangeSet = someSet?.constructor;
  if (RangeSet && !RangeSet.__timed) {
    const compare = RangeSet.compare;
    RangeSet.compare = timed('editor: decoration sets compared (both steps)', function (a, b, ...rest) {
      for (const set of b) for (let layer = set; layer?.chunk?.length; layer = layer.nextLayer) {
        if (layer.maxPoint > 0) counts.layers++;
        layer.chunk.forEach((c) => { if (c.maxPoint > 0) counts.compared += c.value.length; });
      }
      return compare.call(this, a, b, ...rest);
    });
    RangeSet.__timed = true;
  }
  if (!view.__measureCounted) {
    const request = view.requestMeasure;
    view.requestMeasure = function (...args) { counts.measures++; return request.apply(this, args); };
    view.__measureCounted = true;
  }
  const observer = (window.__observer ??= new MutationObserver(() => {}));
  observer.observe(view.contentDOM, { childList: true, subtree: true, attributes: true, characterData: true });
  const chunksOf = (set, out = new Set()) => {
    for (let layer = set; layer && layer.chunk && layer.size !== undefined && layer.chunk.length; layer = layer.nextLayer) for (const c of layer.chunk) out.add(c);
    return out;
  };
  const sets = () => view.state.facet(view.constructor.decorations).map((d) => (typeof d === 'function' ? d(view) : d));
  let last = sets().map((s) => chunksOf(s));
  const update = view.update;
  if (!view.__timed) {
    view.update = function (...args) {
      observer.takeRecords();
      const t = performance.now();
      counts.updates++;
      try { return update.apply(this, args); } finally {
        add('view.update, all of it', performance.now() - t);
        for (const r of observer.takeRecords()) counts.nodes += r.type === 'childList' ? r.addedNodes.length + r.removedNodes.length : 1;
        const now = sets().map((s) => chunksOf(s));
        now.forEach((chunks, i) => { for (const c of chunks) if (!last[i]?.has(c)) counts.ranges += c.value.length; });
        last = now;
        // The editor's height map, which it walks whole on every update: its nodes (leaves and branches).
        const walk = (node) => (node.left ? 1 + walk(node.left) + walk(node.right) : 1);
        counts.heightNodes += walk(view.viewState.heightMap);
      }
    };
    view.__timed = true;
  }
  return fields;`;

/** In the page: the times summed since the last read, largest first, and the counts; both start again. */
export const READ_TIMES = `
  const m = window.__times; const out = [...m].sort((a, b) => b[1] - a[1]); m.clear();
  const c = { ...window.__counts }; for (const k of Object.keys(window.__counts)) window.__counts[k] = 0;
  return { parts: out, counts: c };`;
