  // Put into the page by paging_bench.mjs (PROBE=1) after `view` (the editor
  // view) is defined: wraps the editor's own methods to add, per frame, into
  // window.__prof the time of the layout that each measure pass forces
  // ("pass layout", read before the pass) and of the pass's own JS, the lines
  // whose heights it read, the document heights it corrected, the viewport
  // moves, the drawing (docView update), each view plugin's update, each
  // update listener and measure request, the transactions that are not a
  // key's (the parser's grown tree), the text size the height estimates come
  // from, the widgets put into the page and the formulas' MathML put back, the
  // state fields' updates, the page's timer, frame and idle callbacks; and under `log` one line per pass
  // ("pass layout js flags heightDelta fromLine toLine newFrom newTo scrollTop").
  const P = (k, v = 1) => { const p = (window.__prof ??= {}); p[k] = (p[k] ?? 0) + v; };
  const timed = (obj, name, key, after) => {
    const own = obj[name];
    if (!own || own.__probe) return;
    const f = function (...args) {
      const t0 = performance.now();
      try { const r = own.apply(this, args); after?.(r, args); return r; } finally { P(key, performance.now() - t0); P('n ' + key); }
    };
    f.__probe = true;
    obj[name] = f;
  };
  const vs = view.viewState;
  // Put in once a view, its view state and its drawing (a new tab's state
  // brings new ones): the benchmark wraps some of the same methods after this,
  // so that a flag on the method itself would not be seen on the next page.
  const once = (obj, flag) => !obj[flag] && (obj[flag] = true);
  // The layout the first read of a pass forces, apart from the pass's own JS.
  if (once(vs, '__probed')) {
    const own = vs.measure;
    const f = function (...args) {
      const t0 = performance.now();
      view.contentDOM.getBoundingClientRect();
      const t1 = performance.now();
      const vp0 = this.viewport, h0 = this.heightMap.height;
      const r = own.apply(this, args);
      const t2 = performance.now();
      P('pass layout', t1 - t0); P('pass js', t2 - t1);
      const line = (pos) => view.state.doc.lineAt(pos).number;
      ((window.__prof ??= {}).log ??= []).push(['pass', Math.round(t1 - t0), Math.round(t2 - t1), r, Math.round(this.heightMap.height - h0), line(vp0.from), line(vp0.to), line(this.viewport.from), line(this.viewport.to), Math.round(view.scrollDOM.scrollTop)].join(' '));
      if (r & 4) P('pass viewport moved');
      if (r & 2) P('pass height changed');
      if (Math.abs(this.heightMap.height - h0) > 0.5) { P('pass doc height delta', Math.abs(this.heightMap.height - h0)); P('n doc height changed'); }
      if (r & 4) P('viewport lines drawn', view.state.doc.lineAt(this.viewport.to).number - view.state.doc.lineAt(this.viewport.from).number + 1);
      return r;
    };
    f.__probe = true;
    vs.measure = f;
  }
  // The text size the height estimates come from, read again when a line of a
  // height not seen before is measured; a changed line height estimates
  // every line of the document anew.
  if (!view.docView.measureTextSize.__probe) {
    const own = view.docView.measureTextSize;
    const f = function (...a) {
      const r = own.apply(this, a);
      const line = [...view.contentDOM.querySelectorAll('.cm-line')].find((l) => l.textContent.length <= 20 && l.childNodes.length && [...l.childNodes].every((c) => c.nodeType === 3 && !/[^ -~]/.test(c.data)));
      P('n text size read');
      ((window.__prof ??= {}).log ??= []).push(`text size ${r.lineHeight.toFixed(2)} ${r.charWidth.toFixed(2)} from ${JSON.stringify(line?.textContent)} ${line?.className}`);
      return r;
    };
    f.__probe = true;
    view.docView.measureTextSize = f;
  }
  if (!vs.heightOracle.refresh.__probe) {
    const own = vs.heightOracle.refresh;
    const f = function (...a) { const r = own.apply(this, a); if (r) P('n height oracle refreshed'); return r; };
    f.__probe = true;
    vs.heightOracle.refresh = f;
  }
  timed(view.docView, 'measureVisibleLineHeights', 'line heights read', (r) => P('lines measured', r.length));
  timed(view.docView, 'update', 'docView draw', () => ((window.__prof ??= {}).log ??= []).push('draw ' + Math.round(performance.now() - window.__probeT)));
  if (once(view.docView, '__probedDraw')) { const own = view.docView.update; view.docView.update = function (...a) { window.__probeT = performance.now(); return own.apply(this, a); }; view.docView.update.__probe = true; }
  timed(view.docView, 'updateSelection', 'selection draw');
  timed(view, 'updatePlugins', 'plugins (all)');
  for (const p of view.plugins) {
    const v = p.value;
    if (!v || typeof v.update !== 'function') continue;
    const src = String(v.constructor).replace(/\s+/g, ' ');
    const name = 'plugin ' + (v.constructor.name || src.slice(0, 70));
    timed(v, 'update', name);
  }
  const UL = view.state.facet(view.constructor.updateListener);
  UL.forEach((l, i) => { if (!l.__probe) { const name = 'listener ' + String(l).replace(/\s+/g, ' ').slice(0, 70); const f = function (u) { const t0 = performance.now(); try { return l.call(this, u); } finally { P(name, performance.now() - t0); } }; f.__probe = true; UL[i] = f; } });
  if (!view.requestMeasure.__probe) {
    const own = view.requestMeasure;
    const f = function (req) {
      if (req && !req.__probe) {
        const name = 'req ' + String(req.read).replace(/\s+/g, ' ').slice(0, 70);
        const w = { __probe: true, key: req.key ?? req, read: (v) => { const t0 = performance.now(); try { return req.read(v); } finally { P(name + ' read', performance.now() - t0); } } };
        if (req.write) w.write = (m, v) => { const t0 = performance.now(); try { return req.write(m, v); } finally { P(name + ' write', performance.now() - t0); } };
        return own.call(this, w);
      }
      return own.call(this, req);
    };
    f.__probe = true;
    view.requestMeasure = f;
  }
  // Transactions that are not a key's (the parser's grown tree, a widget's effect).
  if (once(view, '__probed')) {
    const own = view.update;
    const f = function (trs) {
      const key = trs.some((t) => t.selection);
      const t0 = performance.now();
      try { return own.call(this, trs); } finally {
        const d = performance.now() - t0;
        ((window.__prof ??= {}).log ??= []).push((key ? 'key ' : 'other ') + Math.round(d));
        if (!key) { P('other tr', d); P('n other tr'); if (trs.some((t) => t.effects.length)) P('n other tr w/ effects'); }
        else P('key tr', d);
      }
    };
    f.__probe2 = true;
    view.update = f;
  }
  // Each state field's update, timed under the first words of its function
  // (the fields found in the state's extensions, compartments' included): a
  // transaction's new state is made when the view first reads it, inside the
  // view's update ("key tr", "other tr").
  {
    const seen = new Set();
    const { config } = view.state;
    const walk = (ext) => {
      if (!ext || typeof ext !== 'object' || seen.has(ext)) return;
      seen.add(ext);
      if (Array.isArray(ext)) return ext.forEach(walk);
      if (typeof ext.updateF === 'function' && typeof ext.createF === 'function' && !ext.updateF.__probe) {
        const own = ext.updateF;
        const name = 'field ' + String(own).replace(/\s+/g, ' ').slice(0, 60);
        ext.updateF = function (...a) {
          const t0 = performance.now();
          try { return own.apply(this, a); } finally { P(name, performance.now() - t0); P('fields (all)', performance.now() - t0); }
        };
        ext.updateF.__probe = true;
      }
      if (ext.compartment) walk(config.compartments.get(ext.compartment));
      for (const k of ['inner', 'extension', 'provides']) walk(ext[k]);
      walk(ext.facet?.extensions);
    };
    walk(config.base);
  }
  // The page's own tasks between the editor's: each timer, frame and idle
  // callback timed under the first words of its function (the formulas
  // typeset ahead, the MathML put back, the parse slices, the panels'
  // timers), so that a frame's time outside the editor's measure and update
  // is split too. (The frame loop of the benchmark marks its own callback.)
  if (!window.setTimeout.__probe) {
    const named = (fn) => 'task ' + String(fn).replace(/\s+/g, ' ').slice(0, 60);
    const wrap = (name) => {
      const own = window[name];
      const f = function (fn, ...rest) {
        if (typeof fn !== 'function' || fn.__pagingTick) return own.call(window, fn, ...rest);
        const key = name + ' ' + named(fn);
        return own.call(window, function (...a) {
          const t0 = performance.now();
          try { return fn.apply(this, a); } finally {
            const d = performance.now() - t0;
            P(key, d); P('tasks (all)', d); P('n ' + key);
            if (d >= 5) ((window.__prof ??= {}).log ??= []).push(`${key.slice(0, 40)} ${Math.round(d)}`);
          }
        }, ...rest);
      };
      f.__probe = true;
      window[name] = f;
    };
    for (const name of ['setTimeout', 'requestAnimationFrame', 'requestIdleCallback']) if (window[name]) wrap(name);
  }
  window.__probeStop?.();
  const mo = new MutationObserver((list) => {
    for (const m of list) {
      if (m.target === view.contentDOM) { P('content children added', m.addedNodes.length); P('content children removed', m.removedNodes.length); }
      for (const n of m.addedNodes) if (n.nodeType === 1 && (n.contentEditable === 'false' || n.querySelector?.('[contenteditable=false]'))) P('widget nodes added', (n.contentEditable === 'false' ? 1 : 0) + n.querySelectorAll('[contenteditable=false]').length);
      // A formula's MathML copy put back into a drawn formula (live_preview/math.js).
      for (const n of m.addedNodes) if (n.nodeType === 1 && n.classList.contains('katex-mathml') && m.target.isConnected) P('mathml put back');
    }
  });
  mo.observe(view.contentDOM, { childList: true, subtree: true });
  window.__probeStop = () => mo.disconnect();
