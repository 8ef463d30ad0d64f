// The web process's memory in the reading view of a note full of formulas,
// in the real window: its resident size (VmRSS) with the note open in the
// editor, once the reading view is shown and the whole note is in (no longer
// busy), and after a scroll to the end; beside each, how many formulas are
// typeset in the view (KaTeX's .katex elements) of all the note holds.
//
//   node bench/reading_memory_bench.mjs                 (needs build/nibrel: ./dev build)
//   NIBREL_BENCH_FORMULAS=5000,20000 node bench/reading_memory_bench.mjs
//   NIBREL_BENCH_BINARY=/path/to/nibrel node bench/reading_memory_bench.mjs   (another build)
//
// Writes a Markdown table to standard output.
import { cpus, loadavg } from 'node:os';
import { sleep, startApp, stopApp } from '../tests/e2e/harness.mjs';
import { rssMiB, webProcessBelow } from './page_bench.mjs';

const COUNTS = (process.env.NIBREL_BENCH_FORMULAS || '5000,20000').split(',').map(Number);
const binary = process.env.NIBREL_BENCH_BINARY || undefined;

/** A note of n/4 paragraphs of four inline formulas, every tenth one displayed formula instead. */
export function formulaNote(n) {
  const out = ['# 公式很多的笔记', ''];
  for (let k = 0; k < n; k += 4) {
    if (k % 40 === 0) out.push(`$$\\sum_{i=1}^{${k + 1}} \\frac{x_i^2}{\\sqrt{${k} + i}}$$`, '');
    else out.push(`第 ${k} 段：$x_{${k}}^2 + \\alpha_{${k}}$，$\\frac{a_${k}}{b}$，$e^{i\\pi ${k}}$ 与 $\\int_0^1 f_{${k}}(t)\\,dt$。`, '');
  }
  return out.join('\n');
}

const counted = (app) =>
  app.script(`const v = document.getElementById('reading-view');
    return { katex: v.querySelectorAll('.katex').length, nodes: v.getElementsByTagName('*').length };`);

async function measure(n) {
  const { desktop, app } = await startApp({ files: { 'math.md': formulaNote(n) }, args: ['math.md'], afterFirstStart: true, binary });
  try {
    await app.waitFor(() => app.script(`return /^读盘/.test(document.getElementById('perf').textContent)`), { what: 'the note', timeout: 60000 });
    const web = webProcessBelow(app.pid());
    await sleep(3000);
    const editor = rssMiB(web);
    await app.click('#btn-reading');
    const shown = () => app.script(`const v = document.getElementById('reading-view');
      return document.getElementById('perf').textContent === '阅读模式（Esc 退出）' && !v.hasAttribute('aria-busy')`);
    await app.waitFor(shown, { what: 'the whole note in the reading view', timeout: 600000, interval: 500 });
    await sleep(3000);
    const reading = rssMiB(web);
    const first = await counted(app);
    await app.script(`const v = document.getElementById('reading-view'); v.scrollTop = v.scrollHeight;`);
    await sleep(3000);
    const end = rssMiB(web);
    const last = await counted(app);
    return { n, editor, reading, end, first, last };
  } finally {
    await stopApp(app, desktop);
  }
}

const rows = [];
for (const n of COUNTS) rows.push(await measure(n));
console.log(`machine: ${cpus().length} × ${cpus()[0].model}, load ${loadavg()[0].toFixed(1)}; binary: ${binary ?? 'build/nibrel'}\n`);
console.log('| paragraphs × 4 | editor, MiB | reading view, MiB | typeset / elements | scrolled to the end, MiB | typeset / elements |');
console.log('|---|---|---|---|---|---|');
const mib = (x) => x.toFixed(0);
for (const r of rows) {
  console.log(`| ${r.n} | ${mib(r.editor)} | ${mib(r.reading)} | ${r.first.katex} / ${r.first.nodes} | ${mib(r.end)} | ${r.last.katex} / ${r.last.nodes} |`);
}
