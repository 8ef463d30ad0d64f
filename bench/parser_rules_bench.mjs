// marked's inline link and setext heading rules in the real window, side by
// side in one run: stock marked (as npm ships it, loaded into the page), the
// page's parser as it was before the two rules were taken apart (core/
// markdown.js at NIBREL_BENCH_BEFORE, default "main"), and the page's parser
// of the work tree. Each parser is bundled from its source as the build does.
//   - the link rule alone: 200 matches of `[name](address)` for an address of
//     88 and of 337 characters (stock rule, the sticky copy of before, the
//     page's rule now);
//   - the setext rule alone: one call on 125 KB of single-newline lines that
//     end in "---", and on a 300,000-character paragraph ending in "---"
//     (whether the rule finds the heading);
//   - whole documents: a real 90 KB README (d3-shape's, from web/node_modules),
//     the same README repeated to about 1 MB, and the 300,000-character
//     paragraph; median of 5 parses after a warm-up (stock marked: one, on the
//     90 KB README only: it is quadratic in this engine), and whether the HTML equals stock marked's
//     as node computes it.
//
//   node bench/parser_rules_bench.mjs     (needs build/nibrel: ./dev build)
//
// Writes Markdown tables to standard output.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { buildSync } from '../web/node_modules/esbuild/lib/main.js';
import { Marked } from '../web/node_modules/marked/lib/marked.esm.js';
import { Desktop, ROOT, launchAfterFirstStart, sleep } from '../tests/e2e/harness.mjs';

const BEFORE = process.env.NIBREL_BENCH_BEFORE || 'main';
const RUNS = 5;

function bundle(contents, name) {
  const out = buildSync({
    stdin: { contents, resolveDir: join(ROOT, 'web/src/core'), loader: 'js' },
    bundle: true,
    format: 'iife',
    globalName: name,
    write: false,
    absWorkingDir: join(ROOT, 'web'),
  });
  return `${out.outputFiles[0].text}\nwindow.${name} = ${name};`;
}

const README = readFileSync(join(ROOT, 'web/node_modules/d3-sankey/node_modules/d3-shape/README.md'), 'utf8');
const DOCS = {
  'README (90 KB)': README,
  'README repeated to 1 MB': Array.from({ length: Math.ceil(1_000_000 / README.length) }, () => README).join('\n\n'),
  'paragraph of 300,000 characters ending in ---': `${'a line of a long paragraph\n'.repeat(11_112)}---\n`,
};

// Run in the page: the rules of each parser and the timing helpers.
const PAGE = `
  const time = (fn, n) => { const t0 = performance.now(); for (let i = 0; i < n; i++) fn(); return performance.now() - t0; };
  const stockRules = new window.__plainMarked.Lexer({ gfm: true }).tokenizer.rules;
  const rulesOf = (lex) => { const l = new lex.Lexer({ gfm: true }); return l.tokenizer.rules; };
  window.__rules = {
    stock: stockRules,
    before: window.__before.rulesOf(),
    after: window.__after.rulesOf(),
  };
  window.__time = time;`;

async function main() {
  const stockHtml = {};
  const stock = new Marked({ gfm: true, breaks: false, pedantic: false, async: false });
  for (const [label, text] of Object.entries(DOCS)) stockHtml[label] = stock.parse(text);

  const source = (rev) => (rev ? execFileSync('git', ['-C', ROOT, 'show', `${rev}:web/src/core/markdown.js`], { encoding: 'utf8' }) : readFileSync(join(ROOT, 'web/src/core/markdown.js'), 'utf8'));
  // Each parser with a way to reach its lexer's rules.
  const withRules = (text) => `${text}\nexport function rulesOf() { return new AnchoredLexer({ ...parser.defaults }).tokenizer.rules; }`;

  const desktop = await Desktop.start();
  let app;
  try {
    app = await launchAfterFirstStart(desktop);
    await sleep(2000);
    await app.script(readFileSync(join(ROOT, 'web/node_modules/marked/lib/marked.umd.js'), 'utf8') + '\nwindow.__plainMarked = globalThis.marked;');
    await app.script(bundle(withRules(source(BEFORE)), '__before'));
    await app.script(bundle(withRules(source(null)), '__after'));
    await app.script(PAGE);

    console.log(`machine: ${cpus().length} × ${cpus()[0].model}, load ${loadavg()[0].toFixed(1)}; ms in the window; before = core/markdown.js at ${BEFORE}\n`);
    console.log('| the link rule alone, 200 matches | stock marked | before | now |');
    console.log('|---|---|---|---|');
    for (const length of [88, 337]) {
      const row = await app.script(
        `const [length] = arguments;
        const address = 'https://example.com/' + 'a'.repeat(length - 20);
        const text = '[name](' + address + ') and the rest of the line';
        const out = {};
        for (const k of ['stock', 'before', 'after']) {
          const re = window.__rules[k].inline.link;
          out[k] = window.__time(() => { re.lastIndex = 0; if (!re.exec(text)) throw new Error(k); }, 200);
        }
        return out;`,
        length,
      );
      console.log(`| address of ${length} characters | ${row.stock.toFixed(1)} | ${row.before.toFixed(1)} | ${row.after.toFixed(1)} |`);
    }

    console.log('\n| the setext rule alone, one call | stock marked | before | now |');
    console.log('|---|---|---|---|');
    for (const [label, lines] of [['125 KB of single-newline lines, then ---', 4_630], ['300,000 characters of lines, then ---', 11_112]]) {
      const row = await app.script(
        `const [lines] = arguments;
        const text = 'a line of a long paragraph\\n'.repeat(lines) + '---\\n';
        const out = {};
        for (const k of ['stock', 'before', 'after']) {
          const re = window.__rules[k].block.lheading;
          let m;
          out[k] = window.__time(() => { re.lastIndex = 0; m = re.exec(text); }, 1);
          out[k + 'Found'] = !!m;
        }
        return out;`,
        lines,
      );
      const cell = (k) => `${row[k].toFixed(1)} (${row[`${k}Found`] ? 'heading' : 'no match'})`;
      console.log(`| ${label} | ${cell('stock')} | ${cell('before')} | ${cell('after')} |`);
    }

    console.log('\n| document | characters | stock marked.parse (1 run) | before | now | before = stock HTML | now = stock HTML |');
    console.log('|---|---|---|---|---|---|---|');
    for (const [label, text] of Object.entries(DOCS)) {
      const row = await app.script(
        `const [text, want, runs] = arguments;
        const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
        const out = {};
        let html;
        out.stock = text.length < 100_000 ? window.__time(() => { html = window.__plainMarked.parse(text); }, 1) : undefined;
        for (const k of ['before', 'after']) {
          const parse = k === 'before' ? window.__before.markdownToHtml : window.__after.markdownToHtml;
          const xs = [];
          for (let i = 0; i <= runs; i++) { const t = window.__time(() => { html = parse(text); }, 1); if (i) xs.push(t); }
          out[k] = median(xs);
          out[k + 'Same'] = html === want;
        }
        return out;`,
        text,
        stockHtml[label],
        RUNS,
      );
      console.log(`| ${label} | ${text.length} | ${row.stock === undefined ? '—' : row.stock.toFixed(0)} | ${row.before.toFixed(0)} | ${row.after.toFixed(0)} | ${row.beforeSame ? 'yes' : 'no'} | ${row.afterSame ? 'yes' : 'no'} |`);
    }
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

await main();
