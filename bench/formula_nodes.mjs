// How many elements KaTeX makes for each formula of the math page
// (lib/math_page.md): the whole formula, its MathML copy for screen readers,
// its HTML, the SVGs among them (square roots, stretched arrows and
// braces), and the sizes it switches to. Counted in the HTML text KaTeX gives
// for the formula (what the live preview puts into a formula's widget).
//
//   node bench/formula_nodes.mjs
//
// Writes a Markdown table to standard output.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const ROOT = join(import.meta.dirname, '..');
const katex = createRequire(join(ROOT, 'web/package.json'))('katex');
const { findInlineMath } = await import(pathToFileURL(join(ROOT, 'web/src/live_preview/math_model.js')));

const text = readFileSync(join(ROOT, 'bench/lib/math_page.md'), 'utf8');
const formulas = [];
// Display formulas ($$ … $$) first, blanked out of the text for the inline ones.
const rest = text.replace(/\$\$[\s\S]*?\$\$/g, (b) => {
  formulas.push({ tex: b.slice(2, -2), display: true });
  return ' '.repeat(b.length);
});
for (const m of findInlineMath(rest)) formulas.push({ tex: m.tex, display: false });

const elements = (html) => (html.match(/<[a-z]/gi) ?? []).length;
const rows = { inline: [], display: [] };
const sizes = new Set();
for (const { tex, display } of formulas) {
  const html = katex.renderToString(tex, { displayMode: display, throwOnError: false });
  const mathml = html.match(/<span class="katex-mathml">[\s\S]*?<\/math><\/span>/)?.[0] ?? '';
  for (const s of html.match(/reset-size\d+ size\d+/g) ?? []) sizes.add(s);
  rows[display ? 'display' : 'inline'].push({ all: elements(html), mathml: elements(mathml), svg: (html.match(/<svg/g) ?? []).length });
}
const f = (v) => v.toFixed(1);
console.log('| formulas | count | elements each (mean) | of which MathML | of which HTML | most in one | SVGs in all |');
console.log('| --- | ---: | ---: | ---: | ---: | ---: | ---: |');
for (const [kind, list] of Object.entries({ ...rows, all: [...rows.inline, ...rows.display] })) {
  const sum = (k) => list.reduce((a, r) => a + r[k], 0);
  console.log(`| ${kind} | ${list.length} | ${f(sum('all') / list.length)} | ${f(sum('mathml') / list.length)} | ${f((sum('all') - sum('mathml')) / list.length)} | ${Math.max(...list.map((r) => r.all))} | ${sum('svg')} |`);
}
console.log(`\nsize switches used (KaTeX's sizing classes): ${sizes.size}`);
