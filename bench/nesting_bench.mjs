// Deeply nested documents through the page's parsers, side by side with the
// same parsers as they come from npm: stock marked against the page's
// Markdown parser (core/markdown.js), stock @lezer/markdown against the
// editor's configuration with its emphasis bound. Each case runs in a child
// process of its own, so that its peak memory (max RSS) is its own; a case
// that runs past NIBREL_BENCH_TIMEOUT seconds (default 300) is reported so.
//
//   node bench/nesting_bench.mjs
//
// Writes a Markdown table to standard output.
import { spawnSync } from 'node:child_process';
import { cpus, loadavg } from 'node:os';
import { fileURLToPath } from 'node:url';

const TIMEOUT = Number(process.env.NIBREL_BENCH_TIMEOUT || 300) * 1000;
const WEB = fileURLToPath(new URL('../web/', import.meta.url));

const DOCS = {
  'quote nested 10,000 deep': `'>'.repeat(10000) + ' x'`,
  'emphasis nested 10,000 deep': `'*'.repeat(10000) + 'x' + '*'.repeat(10000)`,
  'list nested 300 deep': `Array.from({ length: 300 }, (_, i) => '  '.repeat(i) + '- item ' + i).join('\\n')`,
  'list nested 1,000 deep': `Array.from({ length: 1000 }, (_, i) => '  '.repeat(i) + '- item ' + i).join('\\n')`,
  'quoted list nested 1,000 deep': `Array.from({ length: 1000 }, (_, i) => '    '.repeat(i) + '> - item ' + i).join('\\n')`,
  'list nested 3,000 deep': `Array.from({ length: 3000 }, (_, i) => '  '.repeat(i) + '- item ' + i).join('\\n')`,
};

const PARSERS = {
  'stock marked': [`import { Marked } from 'marked';`, `new Marked({ gfm: true }).parse(text)`],
  'page parser': [`import { markdownToHtml } from './src/core/markdown.js';`, `markdownToHtml(text)`],
  'stock @lezer/markdown': [`import { parser, GFM } from '@lezer/markdown';`, `parser.configure(GFM).parse(text)`],
  'editor parser': [
    `import { parser, GFM } from '@lezer/markdown'; import { emphasisDepth } from './src/editor/emphasis_depth_model.js';`,
    `parser.configure([GFM, emphasisDepth]).parse(text)`,
  ],
};

function run(imports, call, doc) {
  const script = `${imports}
    const text = ${doc};
    const t0 = performance.now();
    let error = '';
    try { ${call}; } catch (e) { error = e.message.split('\\n')[0]; }
    console.log(JSON.stringify({ ms: performance.now() - t0, error, chars: text.length, rss: process.resourceUsage().maxRSS }));`;
  const r = spawnSync(process.execPath, ['--input-type=module', '-e', script], { cwd: WEB, timeout: TIMEOUT, encoding: 'utf8' });
  if (r.error || r.status !== 0) return { cell: r.error?.code === 'ETIMEDOUT' ? `> ${TIMEOUT / 1000} s` : `failed: ${r.stderr.split('\n')[0]}` };
  const out = JSON.parse(r.stdout.trim().split('\n').pop());
  const mb = `${(out.rss / 1024).toFixed(0)} MB`;
  return { chars: out.chars, cell: out.error ? `${out.error} (${out.ms.toFixed(0)} ms, ${mb})` : `${out.ms.toFixed(0)} ms, ${mb}` };
}

console.log(`machine: ${cpus().length} × ${cpus()[0].model}, load ${loadavg()[0].toFixed(1)}; time of the parse, peak RSS of its process\n`);
console.log(`| document | characters | ${Object.keys(PARSERS).join(' | ')} |`);
console.log(`|---|---|${Object.keys(PARSERS).map(() => '---').join('|')}|`);
for (const [label, doc] of Object.entries(DOCS)) {
  const cells = [];
  let chars = '';
  for (const [imports, call] of Object.values(PARSERS)) {
    const r = run(imports, call, doc);
    chars ||= r.chars ?? '';
    cells.push(r.cell);
  }
  console.log(`| ${label} | ${chars} | ${cells.join(' | ')} |`);
}
