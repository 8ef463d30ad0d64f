// The longest stall of the page after a jump to the end (Ctrl+End) of a
// 2.8 MB document with 5,000 headings while the outline panel is shown: the
// background parser hands the whole tree over and the outline lists some
// 16,000 headings. Side by side in one run, two starts of the program:
//   - as built (outline rows clipped with `overflow: clip`);
//   - the same with the rows set back to `overflow: hidden` by a style
//     element added to the page (a clipping layer per row).
// Each start: open the document, show the outline, wait 4 s, Ctrl+End, then
// record for 45 s every gap of more than 150 ms between 20 ms timer ticks.
//
//   node bench/outline_bench.mjs          (needs build/nibrel: ./dev build)
import { writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { App, Desktop, sleep } from '../tests/e2e/harness.mjs';
import { headingsCorpus } from './lib/headings_corpus.mjs';
import { openInProgram } from './page_bench.mjs';

async function stalls(text, rowStyle) {
  const desktop = await Desktop.start();
  try {
    writeFileSync(join(desktop.work, 'h.md'), text);
    const app = await App.launch(desktop);
    await openInProgram(app, desktop.path('h.md'));
    if (rowStyle)
      await app.script(`const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s);`, rowStyle);
    await app.click('#tab-outline');
    await app.click('#editor .cm-content');
    await sleep(4000);
    await app.script(`window.__gaps = []; let last = performance.now();
      setInterval(() => { const now = performance.now(); if (now - last > 150) window.__gaps.push(Math.round(now - last)); last = now; }, 20);`);
    app.key('ctrl+End');
    await sleep(45000);
    const gaps = await app.script('return window.__gaps');
    const rows = await app.script(`return document.querySelectorAll('#outline .outline-item').length`);
    await app.quit();
    return { gaps, rows };
  } finally {
    await desktop.stop();
  }
}

const { text, headings } = headingsCorpus();
const loadBefore = loadavg()[0];
const clip = await stalls(text, null);
const hidden = await stalls(text, '.outline-item { overflow: hidden; }');
const row = (name, r) => `| ${name} | ${r.rows} | ${r.gaps.length ? Math.max(...r.gaps) : 0} | ${r.gaps.join(', ') || '—'} |`;
console.log(
  [
    `${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after`,
    `document: ${(text.length / 1e6).toFixed(2)} M characters, ${headings} headings`,
    '',
    '| outline rows | rows listed | longest stall (ms) | every stall over 150 ms |',
    '| --- | ---: | ---: | --- |',
    row('overflow: clip (as built)', clip),
    row('overflow: hidden', hidden),
  ].join('\n'),
);
