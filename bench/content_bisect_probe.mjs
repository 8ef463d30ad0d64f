// What of the program's own editor content makes a typed letter's frame
// dearer than the bare editor's (the rich note, 10 KB unless SIZE says
// otherwise; the preview off unless PREVIEW=on): the program's editor with
// its style rules for the editor's content taken out (through the CSSOM) or
// pieces of its extensions taken out, each row beside the bare editor in the
// same run, the rows taken in turn ROUNDS times. Each letter is dispatched at
// the end of the middle line (as rich_bench.mjs types), GAP ms apart; per
// letter the probe times the editor's update, the style and the layout the
// editor's placing of the selection forces (a computed style read, then an
// offset read), the style and layout the next frame's callbacks leave (a
// forced layout after the last of them), and the frame's rendering after
// that (to a message posted from the last callback), and after every other
// letter a frame with nothing changed (its rendering alone). It also counts, in the
// editor's DOM, the elements, the lines, and the elements the engine gives a
// layer of their own or paints apart (opacity, transforms, filters, shadows,
// positioned, clipping, animated).
//
//   node bench/content_bisect_probe.mjs
//   CONFIGS='as is;css:prog;css:cm;css:prog:0-40;strip:5' ROUNDS=3 N=60 node bench/content_bisect_probe.mjs
//   LEAK=1 CONFIGS='as is' ROUNDS=8 node bench/content_bisect_probe.mjs   (the frames' message channels left open)
//
// A config is a list of steps joined by "+":
//   css:prog / css:cm     the rules of the page's own style sheets (their imports too) / of the editor's
//                         style modules (selectors with the modules' "ͼ" classes) that match an element
//                         of the editor, taken out
//   css:prog:A-B          only those of them numbered A to B-1 (LIST=1 prints the numbered list)
//   css:/regexp/          the matching rules whose text matches the expression
//   strip:P               the piece of the state's base extension at path P ("18/2"; see the printed shape)
//   add:CSS               CSS laid over the page
import { readFileSync, readdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { AFTER_MESSAGE, PROGRAM_VIEW, SELECTION_SPLIT, SET_PREVIEW, f2, front, webProcessBelow } from './page_bench.mjs';
import { sizeName } from './lib/rich_corpus.mjs';
import { MIDDLE, onRichNote } from './lib/probe_windows.mjs';

const binary = process.env.NIBREL ?? BINARY;
const SIZE = Number(process.env.SIZE ?? 10_000);
const N = Number(process.env.N ?? 60);
const GAP = Number(process.env.GAP ?? 30);
const ROUNDS = Number(process.env.ROUNDS ?? 2);
const CONFIGS = (process.env.CONFIGS ?? 'as is;css:prog;css:cm;css:prog+css:cm').split(';');
const trimmed = (xs) => {
  const s = [...xs].sort((a, b) => a - b).slice(Math.floor(xs.length / 10), Math.ceil(xs.length * 0.9));
  return s.reduce((a, b) => a + b, 0) / s.length;
};

// In the page: the style rules that match an element of the editor (`view.dom` and below), as
// [sheet kind, rule]; hover, focus and pseudo-elements are read as if they matched.
export const RULES = (view) => `
  const view = ${view};
  const inEditor = (sel) => {
    const s = sel.replace(/::?(before|after|placeholder|selection|-webkit-[a-z-]+)\\b/g, '').replace(/:(hover|focus|focus-visible|focus-within|active)\\b/g, '');
    try { return s.split(',').some((one) => { const t = one.trim() || '*'; return view.dom.matches(t) || !!view.dom.querySelector(t); }); } catch { return false; }
  };
  const found = [];
  const walk = (kind, list) => {
    for (const r of list) {
      if (r.styleSheet) walk(kind, r.styleSheet.cssRules);
      else if (r.selectorText !== undefined) { if (inEditor(r.selectorText)) found.push([/ͼ/.test(r.selectorText) ? 'cm' : kind, r]); }
      else if (r.cssRules) walk(kind, r.cssRules);
    }
  };
  for (const sh of [...document.styleSheets, ...(document.adoptedStyleSheets ?? [])]) { try { walk('prog', sh.cssRules); } catch {} }
  window.__rules = found;
  return found.map(([k, r], i) => i + ' ' + k + ' ' + r.cssText.slice(0, 140));`;

// In the page: takes out the rules a step names (and keeps them to be put back); answers how many.
export const TAKE = `
  const [kind, from, to, re] = arguments;
  const pick = window.__rules.filter(([k]) => k === kind || kind === 'any').slice(from ?? 0, to ?? undefined).map(([, r]) => r).filter((r) => !re || new RegExp(re).test(r.cssText));
  window.__taken ??= [];
  let n = 0;
  for (const r of pick) {
    const parent = r.parentRule ?? r.parentStyleSheet;
    if (!parent) continue;
    const i = [...parent.cssRules].indexOf(r);
    if (i < 0) continue;
    window.__taken.push([parent, i, r]);
    parent.deleteRule(i);
    n++;
  }
  return [pick.length, n];`;
export const PUT_BACK = `
  for (const [parent, i, r] of (window.__taken ?? []).reverse()) parent.insertRule(r.cssText, i);
  window.__taken = [];
  document.getElementById('probe-css')?.remove();`;

// "strip:P": the program's base extension with pieces taken out (as key_timeline_probe.mjs's "off~P").
export const STRIP = `
  const view = ${PROGRAM_VIEW};
  const [paths] = arguments;
  window.__fullBase ??= view.state.config.base;
  const without = (ext, path) => {
    if (!path.length) return [];
    const [i, ...rest] = path;
    const copy = [...ext];
    copy[i] = without(ext[i], rest);
    return copy;
  };
  let base = window.__fullBase;
  for (const p of paths) base = without(base, p.split('/').map(Number));
  const effect = window.__previewSlot.slot.reconfigure([]).constructor.reconfigure;
  view.dispatch({ effects: effect.of(base) });
  const shape = (e, d) => Array.isArray(e) ? (d < 1 ? '[' + e.map((x, i) => i + ':' + shape(x, d + 1)).join(' ') + ']' : '[' + e.length + ']') : (e?.constructor?.name ?? typeof e);
  return shape(window.__fullBase, 0);`;

// In the page: the editor's DOM counted.
const COUNT = (view) => `
  const view = ${view};
  const all = [...view.dom.getElementsByTagName('*')];
  let layered = 0, transparent = 0, positioned = 0, clipping = 0, animated = 0, shadowed = 0, inlineBlocks = 0;
  for (const e of all) {
    const s = getComputedStyle(e);
    const t = Number(s.opacity) < 1, p = s.position !== 'static', c = s.overflowX !== 'visible' || s.overflowY !== 'visible';
    const a = s.animationName !== 'none' || (s.transitionProperty !== 'all' && s.transitionDuration !== '0s');
    const f = s.transform !== 'none' || s.filter !== 'none' || s.willChange !== 'auto' || s.mixBlendMode !== 'normal' || s.isolation !== 'auto';
    const sh = s.boxShadow !== 'none' || s.textShadow !== 'none';
    transparent += t; positioned += p; clipping += c; animated += a; shadowed += sh; inlineBlocks += s.display === 'inline-block' || s.display === 'inline-flex';
    layered += t || p || c || f;
  }
  return { elements: all.length, inContent: view.contentDOM.getElementsByTagName('*').length, lines: view.contentDOM.querySelectorAll('.cm-line').length, layered, transparent, positioned, clipping, animated, shadowed, inlineBlocks };`;

// In the page: N letters dispatched GAP ms apart at the end of the middle line, each timed through
// its frame; the letters taken out again after.
// LEAK=1: the message channels left open, as the probes had them (each open port makes every later
// frame dearer: see the empty frame's column over the rounds).
const LETTERS = (view) => `${AFTER_MESSAGE}${SELECTION_SPLIT}
  const view = ${view};
  const [n, gap, leak, done] = arguments;
  const post = !leak ? afterMessage : (f) => { const ch = new MessageChannel(); ch.port1.onmessage = f; ch.port2.postMessage(0); };
  const r = { update: [], selStyle: [], selLayout: [], frameLayout: [], render: [], total: [], empty: [] };
  splitSelectionPlacing(view, (style, layout) => window.__sel?.push([style, layout]));
  view.dispatch({ selection: { anchor: view.state.doc.lineAt(${MIDDLE}).to }, scrollIntoView: true });
  const start = view.state.selection.main.head;
  let i = 0;
  const one = () => {
    window.__sel = [];
    const at = view.state.selection.main.head;
    const t0 = performance.now();
    view.dispatch({ changes: { from: at, insert: 'abcdefghij'[i % 10] }, selection: { anchor: at + 1 }, userEvent: 'input.type' });
    const t1 = performance.now();
    const [st, la] = window.__sel[0] ?? [0, 0];
    requestAnimationFrame(() => {
      const t2 = performance.now();
      document.body.offsetHeight;
      const t3 = performance.now();
      post(() => {
        const t4 = performance.now();
        r.update.push(t1 - t0); r.selStyle.push(st); r.selLayout.push(la); r.frameLayout.push(t3 - t2); r.render.push(t4 - t3); r.total.push(t4 - t0);
        if (++i < n) setTimeout(i % 2 ? empty : one, gap);
        else { view.dispatch({ changes: { from: start, to: view.state.selection.main.head } }); requestAnimationFrame(() => setTimeout(() => done(r), 100)); }
      });
    });
  };
  // Every other turn a frame with nothing changed: its rendering alone.
  const empty = () => requestAnimationFrame(() => { const t = performance.now(); post(() => { r.empty.push(performance.now() - t); setTimeout(one, gap); }); });
  setTimeout(one, 200);`;

// CPU ns (schedstat) of process \`pid\`'s main thread and of all its other threads.
function cpu(pid) {
  let main = 0, rest = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const ns = Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
      if (Number(tid) === pid) main += ns; else rest += ns;
    } catch {}
  }
  return [main, rest];
}

/** Takes out of the program's page the rules a "css:…" step names (see the top); answers [picked, taken out]. */
export async function takeRules(app, step) {
  let m;
  if ((m = /^css:(prog|cm|any)(?::(\d+)-(\d+))?$/.exec(step))) return app.script(TAKE, m[1], Number(m[2] ?? 0), m[3] ? Number(m[3]) : null, null);
  if ((m = /^css:\/(.+)\/$/.exec(step))) return app.script(TAKE, 'any', 0, null, m[1]);
  throw new Error(`unknown step ${step}`);
}

const PARTS = ['update', 'selStyle', 'selLayout', 'frameLayout', 'render', 'total', 'empty', 'mainCpu', 'otherCpu'];

async function main() {
  const loadBefore = loadavg()[0];
  const rows = new Map();
  const counts = new Map();
  await onRichNote(binary, SIZE, async ({ desktop, app, bare }) => {
    await app.script(SET_PREVIEW, process.env.PREVIEW === 'on');
    await sleep(500);
    const shape = await app.script(STRIP, []);
    if (process.env.SHAPE === '1') console.log('base extension:', shape);
    const list = await app.script(RULES(PROGRAM_VIEW));
    if (process.env.LIST === '1') console.log(list.join('\n'));
    const kinds = (k) => list.filter((l) => l.split(' ')[1] === k).length;
    console.log(`rules matching the program's editor: ${kinds('prog')} of its style sheets, ${kinds('cm')} of the editor's style modules`);
    const bareList = await bare.script(RULES('window.bareView'));
    console.log(`rules matching the bare editor: ${bareList.length}`);
    const apply = async (config) => {
      await app.script(PUT_BACK);
      // Rules put back are new objects: the list is taken again.
      await app.script(RULES(PROGRAM_VIEW));
      const strips = [];
      const taken = [];
      for (const step of config.split('+').map((s) => s.trim())) {
        let m;
        if (step.startsWith('css:')) taken.push(await takeRules(app, step));
        else if ((m = /^strip:(.+)$/.exec(step))) strips.push(m[1]);
        else if ((m = /^add:(.+)$/s.exec(step))) await app.script(`const s = document.createElement('style'); s.id = 'probe-css'; s.textContent = arguments[0]; document.head.append(s);`, m[1]);
        else if (step !== 'as is') throw new Error(`unknown step ${step}`);
      }
      await app.script(STRIP, strips);
      await sleep(400);
      if (taken.length && !rows.has(config)) console.log(`${config}: rules picked, taken out: ${JSON.stringify(taken)}`);
    };
    const webs = new Map([[app, webProcessBelow(app.pid())], [bare, webProcessBelow(bare.driverPid)]]);
    const measure = async (label, win, view) => {
      // The window in front: one the other covers is drawn less (or not at all).
      front(desktop, win);
      await win.script(`${view}.focus()`);
      await sleep(300);
      const c0 = cpu(webs.get(win));
      const r = await win.asyncScript(LETTERS(view), N, GAP, process.env.LEAK === '1');
      const c1 = cpu(webs.get(win));
      // Per letter (the span also holds the probe's own calls and the letters' taking out: the same in every row).
      r.mainCpu = [(c1[0] - c0[0]) / 1e6 / N];
      r.otherCpu = [(c1[1] - c0[1]) / 1e6 / N];
      const e = rows.get(label) ?? Object.fromEntries(PARTS.map((p) => [p, []]));
      for (const p of PARTS) e[p].push(trimmed(r[p]));
      rows.set(label, e);
      if (!counts.has(label)) counts.set(label, await win.script(COUNT(view)));
    };
    for (let round = 0; round < ROUNDS; round++) {
      for (const config of CONFIGS) {
        await apply(config);
        await measure(config, app, PROGRAM_VIEW);
        await measure('bare', bare, 'window.bareView');
      }
    }
    await app.script(PUT_BACK);
  });
  console.log(`\nA dispatched letter in the ${sizeName(SIZE)} note, preview ${process.env.PREVIEW === 'on' ? 'on' : 'off'}: trimmed mean ms of ${N} letters ${GAP} ms apart, one figure per round (load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after)\n`);
  console.log('| config | update | placing: style | placing: layout | frame: style+layout | frame: rendering | to the end of the frame | an empty frame: rendering | web process CPU per letter: main thread | other threads |');
  console.log('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
  for (const [label, e] of rows) console.log(`| ${label} | ${PARTS.map((p) => e[p].map(f2).join(', ')).join(' | ')} |`);
  console.log('\n| config | elements (content) | lines | own layer or painted apart | opacity < 1 | positioned | clipping | animated | shadows | inline blocks |');
  console.log('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
  for (const [label, c] of counts) console.log(`| ${label} | ${c.elements} (${c.inContent}) | ${c.lines} | ${c.layered} | ${c.transparent} | ${c.positioned} | ${c.clipping} | ${c.animated} | ${c.shadowed} | ${c.inlineBlocks} |`);
}

if (import.meta.url === `file://${process.argv[1]}`)
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
