// Where the engine's work of one typed letter goes, in the program beside the
// bare editor (the rich note, 10 KB unless SIZE says otherwise): each letter
// is dispatched as in rich_bench.mjs (at the end of the middle line; the
// letters are taken out again after each row, so every row types into the
// same line), and the editor's putting of the selection into the page is
// split into the style the engine brings up to date first (a computed style
// read), the layout (an offset read of the content) and the rest. Rows, with
// the preview on and off: the program as it is, with style rules laid over
// it (PROGRAM_VARIANTS), with groups of the page's style rules taken out
// (RULE_GROUPS), with the page outside the editor hidden (HIDE=1), and the
// bare editor as it is and with rules laid over it (BARE_VARIANTS).
//
//   node bench/letter_style_probe.mjs
//   NIBREL=/path/to/nibrel SIZE=100000 TURNS=1 N=80 node bench/letter_style_probe.mjs
import { loadavg } from 'node:os';
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { DISPATCH_COST, PROGRAM_VIEW, SELECTION_SPLIT, SET_PREVIEW, f2 } from './page_bench.mjs';
import { sizeName } from './lib/rich_corpus.mjs';
import { MIDDLE, onRichNote } from './lib/probe_windows.mjs';

const binary = process.env.NIBREL ?? BINARY;
const SIZE = Number(process.env.SIZE ?? 10_000);
const N = Number(process.env.N ?? 60);
// The mean of the middle 80 % (the clock's steps are coarse, the machine shared).
const trimmed = (xs) => { const s = [...xs].sort((a, b) => a - b).slice(Math.floor(xs.length / 10), Math.ceil(xs.length * 0.9)); return s.reduce((a, b) => a + b, 0) / s.length; };

// In the page: wraps the editor's selection step once; answers the page's element and rule counts.
const SPLIT = (view) => `${SELECTION_SPLIT}
  const view = ${view};
  window.__split = { style: [], layout: [], rest: [] };
  splitSelectionPlacing(view, (style, layout, rest) => {
    const w = window.__split;
    w.style.push(style); w.layout.push(layout); w.rest.push(rest);
  });
  let rules = 0;
  for (const sh of document.styleSheets) { try { rules += sh.cssRules.length; } catch {} }
  return { elements: document.getElementsByTagName('*').length, inEditor: view.dom.getElementsByTagName('*').length, sheets: document.styleSheets.length, rules };`;

// Style rules laid over the page for a row (label, CSS), in the program and in the bare editor.
const PROGRAM_VARIANTS = JSON.parse(process.env.PROGRAM_VARIANTS ?? JSON.stringify([
  ['monospace text', '#editor .cm-scroller { font-family: monospace !important; }'],
  ['content without max-width and margins', '#editor .cm-content { max-width: none !important; margin: 0 !important; }'],
]));
const BARE_VARIANTS = JSON.parse(process.env.BARE_VARIANTS ?? JSON.stringify([
  ["the program's text face", '.cm-scroller { font-family: -apple-system, BlinkMacSystemFont, "PingFang SC", "Helvetica Neue", "Segoe UI", sans-serif !important; }'],
]));

// Groups of the page's style rules taken out for a row (label, a regular expression over the rule's text).
const RULE_GROUPS = JSON.parse(process.env.RULE_GROUPS ?? JSON.stringify([
  ['hover', ':hover'],
  ['KaTeX', '\\.katex'],
  ['the descendant and sibling selectors ending in a tag, universal or attribute', '[ >+~](span|div|\\*|\\[)[^,{]*\\{'],
  ['everything but the editor\'s own (.cm-, #editor, :root, html, body, #app, #body)', '^(?!.*(\\.cm-|#editor|:root|html|body|#app|#body|ͼ))'],
]));
// In the page: takes out (and keeps) every style rule whose text matches arguments[0]; answers how many.
const TAKE_RULES = `
  const re = new RegExp(arguments[0]);
  const taken = (window.__taken = []);
  for (const sheet of document.styleSheets) {
    let rules; try { rules = sheet.cssRules; } catch { continue; }
    for (let i = rules.length - 1; i >= 0; i--) if (re.test(rules[i].cssText)) { taken.push([sheet, i, rules[i].cssText]); sheet.deleteRule(i); }
  }
  return taken.length;`;
const PUT_RULES = `for (const [sheet, i, text] of window.__taken.reverse()) sheet.insertRule(text, i); window.__taken = [];`;

const READ = `const w = window.__split; const r = { ...w }; w.style = []; w.layout = []; w.rest = []; return r;`;


async function letters(win, view) {
  await win.script(READ);
  const total = await win.script(DISPATCH_COST(view, MIDDLE), 'typing', N);
  await win.script(`const view = ${view}; const at = view.state.selection.main.head; view.dispatch({ changes: { from: at - arguments[0], to: at } });`, N);
  const s = await win.script(READ);
  return { total: trimmed(total), style: trimmed(s.style), layout: trimmed(s.layout), rest: trimmed(s.rest) };
}

async function main() {
  const loadBefore = loadavg()[0];
  const rows = [];
  await onRichNote(binary, SIZE, async ({ app, bare }) => {
    const pc = await app.script(SPLIT(PROGRAM_VIEW));
    const bc = await bare.script(SPLIT('window.bareView'));
    console.log(`program: ${pc.elements} elements (${pc.inEditor} in the editor), ${pc.sheets} sheets, ${pc.rules} rules; bare: ${bc.elements} (${bc.inEditor}), ${bc.sheets} sheets, ${bc.rules} rules`);
    const row = async (label, win, view) => rows.push([label, await letters(win, view)]);
    const withCss = async (win, css, f) => {
      await win.script(`const s = document.createElement('style'); s.id = 'probe-css'; s.textContent = arguments[0]; document.head.append(s);`, css);
      await sleep(200);
      try { await f(); } finally { await win.script(`document.getElementById('probe-css').remove()`); }
    };
    const TURNS = Number(process.env.TURNS ?? 2);
    for (let turn = 0; turn < TURNS; turn++) {
      for (const on of [true, false]) {
        await app.script(SET_PREVIEW, on);
        await sleep(300);
        const mode = on ? 'on' : 'off';
        await row(`program, preview ${mode}`, app, PROGRAM_VIEW);
        await row('bare', bare, 'window.bareView');
        for (const [label, css] of PROGRAM_VARIANTS) await withCss(app, css, () => row(`preview ${mode}, ${label}`, app, PROGRAM_VIEW));
        for (const [label, re] of RULE_GROUPS) {
          const n = await app.script(TAKE_RULES, re);
          await sleep(200);
          await row(`preview ${mode}, without the ${n} rules of ${label}`, app, PROGRAM_VIEW);
          await app.script(PUT_RULES);
          await sleep(200);
        }
        for (const [label, css] of BARE_VARIANTS) await withCss(bare, css, () => row(`bare, ${label}`, bare, 'window.bareView'));
        if (process.env.HIDE === '1') {
          // The page outside the editor hidden: every sibling of the editor's ancestors.
          await app.script(`for (let e = document.getElementById('editor'); e && e !== document.body; e = e.parentElement)
            for (const s of e.parentElement.children) if (s !== e && s.tagName !== 'SCRIPT' && s.tagName !== 'STYLE') { s.dataset.probeDisplay = s.style.display; s.style.display = 'none'; }`);
          await row(`preview ${mode}, the page outside the editor hidden`, app, PROGRAM_VIEW);
          await app.script(`for (const s of document.querySelectorAll('[data-probe-display]')) { s.style.display = s.dataset.probeDisplay; delete s.dataset.probeDisplay; }`);
        }
      }
      await app.script(SET_PREVIEW, true);
    }
  });
  console.log(`\nOne letter in the ${sizeName(SIZE)} note, trimmed mean ms of ${N} (load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after)\n`);
  console.log('| | dispatch to DOM | style | layout | rest of the selection step |');
  console.log('| --- | ---: | ---: | ---: | ---: |');
  for (const [label, r] of rows) console.log(`| ${label} | ${f2(r.total)} | ${f2(r.style)} | ${f2(r.layout)} | ${f2(r.rest)} |`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
