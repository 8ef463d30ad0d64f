// Editing a large table in the real window, side by side with typing in a
// paragraph of the same document, measured in turns in one run:
//   - typing in a cell: from each key-down in a cell's field to the end of
//     the next frame (the document does not change until the cell is left);
//   - Enter-to-redraw: a cell is opened, one letter typed, and Enter pressed:
//     from the Enter's key-down to the end of the next frame, which shows the
//     table rewritten in its canonical layout and drawn again;
//   - typing in a paragraph above the table: from each key-down to the end
//     of the next frame (every change also re-places the table widgets).
// The document: a paragraph, a 500-row, 8-column table, a paragraph.
//
//   node bench/table_bench.mjs          (needs build/nibrel: ./dev build)
//
// Writes the figures to standard output as a Markdown table.
import { cpus, loadavg } from 'node:os';
import { Desktop, App, sleep } from '../tests/e2e/harness.mjs';
import { measureKeys, recordKeys, stats } from './page_bench.mjs';

const ROWS = 500;
const COLS = 8;
const TURNS = Number(process.env.TURNS ?? 5);
const KEYS_PER_TURN = 40;
const ENTERS_PER_TURN = 8;
const KEY_DELAY_MS = 40;

function tableDocument() {
  const header = `| ${Array.from({ length: COLS }, (_, c) => `列 ${c + 1}`).join(' | ')} |`;
  const delimiter = `| ${Array.from({ length: COLS }, () => '---').join(' | ')} |`;
  const rows = Array.from(
    { length: ROWS },
    (_, r) => `| ${Array.from({ length: COLS }, (_, c) => (c === 1 ? `条目 ${r}` : `cell ${r}.${c} **b**`)).join(' | ')} |`,
  );
  return `# Table benchmark\n\nA paragraph above the table.\n\n${[header, delimiter, ...rows].join('\n')}\n\nA paragraph below the table.\n`;
}

async function clickCell(app, r, c) {
  await app.script(
    `document.getElementById('bench-cell')?.removeAttribute('id');
     document.querySelector('#editor .cm-md-table [data-r="' + arguments[0] + '"][data-c="' + arguments[1] + '"]').id = 'bench-cell';`,
    r,
    c,
  );
  await app.click('#bench-cell');
  await app.waitFor(() => app.script('return document.activeElement?.classList.contains("cm-tbl-cell-input")'), {
    what: 'cell editing',
  });
}

async function main() {
  const loadBefore = loadavg()[0];
  const desktop = await Desktop.start();
  const results = { cell: [], enter: [], paragraph: [] };
  try {
    desktop.write({ 'table.md': tableDocument() });
    const app = await App.launch(desktop);
    await app.script('window.__nibrel.emit("open-file", [arguments[0]])', desktop.path('table.md'));
    await app.waitFor(() => app.script('return document.querySelectorAll("#editor .cm-md-table tbody tr").length === arguments[0]', ROWS), {
      what: 'the table drawn',
      timeout: 30000,
    });
    const wid = app.windowId();
    desktop.xdotool('windowfocus', '--sync', wid);
    const letters = 'abcdefghij'.repeat(KEYS_PER_TURN / 10);
    const typeLetters = () => desktop.xdotool('type', '--delay', String(KEY_DELAY_MS), letters);

    for (let turn = 0; turn < TURNS; turn++) {
      // typing in a cell of a body row near the top (the cells clicked are all in view), left without a change
      await clickCell(app, 3, 2);
      results.cell.push(...(await measureKeys(app, '^.$', typeLetters)));
      desktop.xdotool('key', 'Escape');
      await sleep(300);

      // Enter-to-redraw
      for (let i = 0; i < ENTERS_PER_TURN; i++) {
        await clickCell(app, 1 + (i % 4), 3 + Math.floor(i / 4));
        desktop.xdotool('type', 'x');
        // waits for the frame however long the redraw takes
        await app.script(recordKeys('^Enter$'));
        desktop.xdotool('key', 'Return');
        results.enter.push(
          ...(await app.waitFor(async () => {
            const samples = await app.script('return window.__latency');
            return samples.length ? samples : null;
          }, { what: 'the frame after Enter' })),
        );
        await app.script('window.removeEventListener("keydown", window.__recordKey, true)');
      }

      // typing in the paragraph above the table
      await app.script(
        `document.getElementById('bench-line')?.removeAttribute('id');
         [...document.querySelectorAll('#editor .cm-line')].find((l) => l.textContent.startsWith('A paragraph above')).id = 'bench-line';`,
      );
      await app.click('#bench-line');
      desktop.xdotool('key', 'End');
      results.paragraph.push(...(await measureKeys(app, '^.$', typeLetters)));
    }
    await app.quit();
  } finally {
    await desktop.stop();
  }

  const ms = (v) => v.toFixed(1);
  const rows = [
    ['typing in a cell', results.cell],
    ['Enter in a cell (write and redraw)', results.enter],
    ['typing in a paragraph, same document', results.paragraph],
  ];
  const lines = [
    `${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after`,
    '',
    `A ${ROWS} x ${COLS} table; ms from key-down to the end of the next frame; ${TURNS} turns`,
    '',
    '| action | n | p50 | p95 | max |',
    '| --- | ---: | ---: | ---: | ---: |',
    ...rows.map(([name, samples]) => {
      const s = stats(samples);
      return `| ${name} | ${s.n} | ${ms(s.p50)} | ${ms(s.p95)} | ${ms(s.max)} |`;
    }),
  ];
  console.log(lines.join('\n'));
}

await main();
