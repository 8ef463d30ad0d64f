// Scrolling through embedded files and diagrams in the real window, side by
// side in one run: the same document with 30 diagrams and 30 embedded files
// (Markdown, CSV, code, an image) drawn by the live preview, and shown as
// plain text in source mode. The modes take turns; each turn scrolls the
// editor from top to bottom and back, 80 px a frame, and records the time
// between frames.
//
//   node bench/embeds_bench.mjs          (needs build/nibrel: ./dev build)
//
// Writes the figures to standard output as a Markdown table.
import { execFileSync } from 'node:child_process';
import { cpus, loadavg } from 'node:os';
import { Desktop, App, sleep } from '../tests/e2e/harness.mjs';
import { ms, stats } from './page_bench.mjs';

const TURNS = 5;
const COUNT = 30;

function documentText() {
  const parts = ['# 图表与嵌入', ''];
  const embeds = ['notes.md', 'data.csv', 'query.sql', 'pic.png', 'run.log'];
  for (let i = 0; i < COUNT; i++) {
    parts.push(`## 第 ${i + 1} 节`, '', 'Some text before the diagram, with a little **bold** and `code`.', '');
    parts.push('```mermaid', 'graph TD', `  A${i}[开始 ${i}] --> B${i}{判断}`, `  B${i} -->|是| C${i}[结束]`, `  B${i} -->|否| A${i}`, '```', '');
    parts.push(`![[${embeds[i % embeds.length]}]]`, '', 'A paragraph after the embedded file.', '');
  }
  return parts.join('\n');
}

const SCROLL = `
  const done = (gaps) => { window.__scrolled = gaps; };
  window.__scrolled = null;
  let steps = 0;
  const scroller = document.querySelector('#editor .cm-scroller');
  const gaps = [];
  let last = performance.now();
  let down = true;
  scroller.scrollTop = 0;
  const step = () => {
    const now = performance.now();
    gaps.push(now - last);
    last = now;
    const max = scroller.scrollHeight - scroller.clientHeight;
    if (++steps > 2000) return done(gaps.slice(1));
    if (down) {
      scroller.scrollTop = Math.min(max, scroller.scrollTop + 80);
      if (scroller.scrollTop >= max - 1) down = false;
    } else {
      scroller.scrollTop = Math.max(0, scroller.scrollTop - 80);
      if (scroller.scrollTop <= 0) return done(gaps.slice(1));
    }
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;

async function main() {
  const loadBefore = loadavg()[0];
  const desktop = await Desktop.start();
  let app;
  const samples = { preview: [], source: [] };
  let drawn = null;
  try {
    desktop.write({
      'embeds.md': documentText(),
      'notes.md': '# 笔记\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n[link](other.md)\n',
      'data.csv': 'name,value\n' + Array.from({ length: 8 }, (_, i) => `row ${i},${i * 3}`).join('\n'),
      'query.sql': 'select a, b\nfrom t\nwhere a > 1\norder by b;\n',
      'run.log': 'started\nready\n',
      'pic.png': '',
    });
    execFileSync('convert', ['-size', '320x120', 'xc:#3a5cd6', `PNG24:${desktop.path('pic.png')}`]);
    app = await App.launch(desktop);
    await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, desktop.path('embeds.md'));
    await app.waitFor(async () => (await app.text('#tabbar .tab.active .tab-name')) === 'embeds.md', { what: 'the document' });
    await sleep(2000);
    const toggleSource = () => app.script(`window.__nibrel.emit('menu', 'toggle_source')`);
    let source = false;
    for (let turn = 0; turn < TURNS; turn++) {
      for (const mode of ['preview', 'source']) {
        if ((mode === 'source') !== source) {
          await toggleSource();
          source = !source;
          await sleep(500);
        }
        console.error(`turn ${turn + 1} of ${TURNS}: ${mode}`);
        await app.script(SCROLL);
        await app.waitFor(() => app.script('return window.__scrolled !== null'), { what: 'the scroll', timeout: 120000, interval: 250 });
        const gaps = await app.script('return window.__scrolled');
        console.error(`  ${gaps.length} frames`);
        samples[mode].push(...gaps);
        if (mode === 'preview' && !drawn) {
          drawn = await app.script(`return {
            diagrams: document.querySelectorAll('#editor .cm-mermaid svg').length,
            frames: document.querySelectorAll('#editor .cm-transclude').length }`);
        }
      }
    }
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
  const s = { preview: stats(samples.preview), source: stats(samples.source) };
  console.log(`## Run (${cpus().length} cores; load average ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after)\n`);
  console.log(`Drawn at the end of the first preview turn (only what is near the screen is drawn): ${drawn?.diagrams} diagrams, ${drawn?.frames} frames.\n`);
  console.log('Time between frames while scrolling 80 px a frame, top to bottom and back (ms)\n');
  console.log('| mode | frames | p50 | p95 | max | preview/source p95 |');
  console.log('| --- | ---: | ---: | ---: | ---: | ---: |');
  for (const mode of ['preview', 'source']) {
    const x = s[mode];
    const ratio = mode === 'preview' ? (x.p95 / s.source.p95).toFixed(2) : '';
    console.log(`| ${mode === 'preview' ? '30 diagrams + 30 embeds, live preview' : 'same text, source mode'} | ${x.n} | ${ms(x.p50)} | ${ms(x.p95)} | ${ms(x.max)} | ${ratio} |`);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
