// The cost per keystroke of the headings' extras in the real window, side by
// side in one run: a 2.9 MB document (under the big-document limit) with
// about 5,000 headings, a "[toc]" at the top, and footnotes, highlights,
// sub- and superscripts, emoji and wiki links through the text; typing at
// the end of the third line (a paragraph below the drawn table of contents).
//   - on: the page as it is;
//   - off: the same window with the inline extras and the table of contents
//     taken out of the preview slot (the fold toggles and the outline's
//     listener stay: they live outside the slot);
// p50 and p95 of key-down to the end of the next frame. The editor parses
// the text as far as the view needs and 100,000 characters beyond it, so the
// table of contents lists the headings of that part (the count is printed);
// the stall after a jump to the end is measured apart (outline_bench.mjs).
//
//   node bench/headings_bench.mjs          (needs build/nibrel: ./dev build)
//
// Writes the figures to standard output as a Markdown table.
import { readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { App, Desktop, sleep } from '../tests/e2e/harness.mjs';
import { headingsCorpus } from './lib/headings_corpus.mjs';
import { KEY_DELAY_MS, ms, openInProgram, stats, typeAndMeasure } from './page_bench.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const KEYS = 300; // per mode
const TURNS = 6;
// The entries of the preview slot this issue adds, by their place in the
// list that live_preview/index.js returns.
function previewPlaces(names) {
  const source = readFileSync(join(here, '..', 'web', 'src', 'live_preview', 'index.js'), 'utf8');
  const list = /return \[([^\]]*)\]/.exec(source)[1].split(',').map((s) => s.trim()).filter(Boolean);
  return names.map((name) => {
    const at = list.indexOf(name);
    if (at < 0) throw new Error(`${name} is not in the preview list`);
    return at;
  });
}

// Fills the preview slot with all of its entries, or all but the given places.
const SET_SLOT = `
  const view = document.querySelector('#editor .cm-content').cmTile.root.view;
  const [off, places] = arguments;
  if (!window.__previewSlot) {
    for (const [slot, content] of view.state.config.compartments)
      if (Array.isArray(content) && content.length >= 3) window.__previewSlot = { slot, content };
  }
  const { slot, content } = window.__previewSlot;
  view.dispatch({ effects: slot.reconfigure(off ? content.filter((_, i) => !places.includes(i)) : content) });
  return document.querySelectorAll('#editor .cm-md-toc-item').length;`;

async function main() {
  const { text, headings } = headingsCorpus();
  if (text.length > 3_000_000) throw new Error('the document must stay under the big-document limit');
  const places = previewPlaces(['inlineExtrasPlugin', 'tocField']);
  const loadBefore = loadavg()[0];
  const desktop = await Desktop.start();
  let result;
  try {
    writeFileSync(join(desktop.work, 'headings.md'), text);
    const app = await App.launch(desktop);
    await openInProgram(app, desktop.path('headings.md'));
    await app.click('#tab-outline');
    await app.click('#editor .cm-content');
    await sleep(4000); // the background parse of the part ahead of the view
    app.key('ctrl+Home', 'Down', 'Down', 'End');
    await sleep(1000);
    const tocEntries = await app.script(SET_SLOT, false, places);
    const samples = { on: [], off: [] };
    for (let turn = 0; turn < TURNS; turn++) {
      for (const mode of ['on', 'off']) {
        await app.script(SET_SLOT, mode === 'off', places);
        await sleep(300);
        samples[mode].push(...(await typeAndMeasure(desktop, app, KEYS / TURNS)));
      }
    }
    await app.script(SET_SLOT, false, places);
    result = { tocEntries, on: stats(samples.on), off: stats(samples.off) };
    await app.quit();
  } finally {
    await desktop.stop();
  }

  const { on, off } = result;
  console.log(
    [
      `${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after`,
      `document: ${(text.length / 1e6).toFixed(2)} M characters, ${headings} headings, ${result.tocEntries} entries in the drawn table of contents`,
      '',
      `Keystroke to the end of the next frame (ms; ${KEYS} keys ${KEY_DELAY_MS} ms apart per mode, in ${TURNS} turns)`,
      '',
      '| extensions | p50 | p95 | max |',
      '| --- | ---: | ---: | ---: |',
      `| on | ${ms(on.p50)} | ${ms(on.p95)} | ${ms(on.max)} |`,
      `| off | ${ms(off.p50)} | ${ms(off.p95)} | ${ms(off.max)} |`,
      `| on/off | ${(on.p50 / off.p50).toFixed(2)} | ${(on.p95 / off.p95).toFixed(2)} | |`,
    ].join('\n'),
  );
}

await main();
