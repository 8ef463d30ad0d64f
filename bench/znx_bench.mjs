// The ZNX check in the real window, on a 2.9 MB document with 10,000 local
// links (images, links and embeds), two ways:
//   - "present": every target exists, the panel ends up with "符合 ZNX";
//   - "missing": no target exists, the panel draws 10,000 rows.
// Measured in one program, side by side in one run:
//   - from the last key to the drawn list: key-down in the page to the end of
//     the frame after the panel's content changed (this includes the 300 ms
//     pause the check waits for; "after the pause" takes it off);
//   - the cost per keystroke, key-down to the end of the next frame, with the
//     ZNX panel selected (the check scheduled on every key) and with the
//     outline panel selected (no check), in turns: keys 40 ms apart (a burst:
//     the check runs after the last key), and keys 320 ms apart (each key
//     comes just after the check of the one before has started).
//
//   node bench/znx_bench.mjs          (needs build/nibrel: ./dev build)
//
// Writes the figures to standard output as Markdown tables.
import { writeFileSync, mkdirSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { Desktop, App, sleep } from '../tests/e2e/harness.mjs';
import { AFTER_FRAME, measureKeys, stats } from './page_bench.mjs';

const LINKS = 10_000;
const BYTES = 2_900_000;
const REFRESH_RUNS = Number(process.env.RUNS ?? 10);
const CHECK_DELAY_MS = 300;
const TYPING = [
  { name: 'burst', keys: 240, delay: 40, turns: 6 },
  { name: 'slow', keys: 48, delay: 320, turns: 4 },
];

// ---- corpus ----------------------------------------------------------------------

// About `BYTES` of Markdown with `LINKS` local targets spread evenly (in ten,
// one embed and two images), after a valid frontmatter block.
function corpus(kind) {
  let seed = 20261216;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const words = 'the of and to in is that for it as with was on be by this are or from at which note page text editor folder window search list image link table heading version markdown'.split(' ');
  const target = (i, ext) => (kind === 'present' ? `notes/n${i % 100}.${ext}` : `gone/m${i}.${ext}`);
  const link = (i) => {
    const k = i % 10;
    if (k === 0) return kind === 'present' ? `![[notes/n${i % 100}.md]]` : `![[gone/m${i}]]`;
    if (k < 3) return `![pic ${i}](${target(i, 'png')})`;
    return `[see ${i}](${target(i, 'md')}#part)`;
  };
  const head = '---\ntype: reference\ntitle: ZNX benchmark\ntags: [bench, znx]\ntimestamp: 2026-06-20\n---\n\n# Benchmark\n\n';
  const perLink = Math.floor((BYTES - head.length) / LINKS);
  const out = [head];
  for (let i = 0; i < LINKS; i++) {
    let line = link(i);
    while (line.length < perLink - 2) line += ` ${words[rnd(words.length)]}`;
    out.push(line, '\n\n');
  }
  return out.join('');
}

// ---- measurements --------------------------------------------------------------------

// In the page: from the next key-down to the end of the frame after the
// panel's content has changed.
const KEY_TO_PANEL = `
  ${AFTER_FRAME}
  const done = arguments[arguments.length - 1];
  const panel = document.getElementById('panel-znx');
  let t0 = null;
  const onKey = (e) => { if (t0 === null && e.key.length === 1) t0 = performance.now(); };
  window.addEventListener('keydown', onKey, true);
  const obs = new MutationObserver(() => {
    if (t0 === null) return;
    obs.disconnect();
    window.removeEventListener('keydown', onKey, true);
    afterFrame(t0, done);
  });
  obs.observe(panel, { childList: true, subtree: true, characterData: true });
  window.__armed = true;`;

const PANEL_SHOWS = `return { rows: document.querySelectorAll('#znx-issues .znx-issue').length, summary: document.getElementById('znx-summary').textContent }`;

async function showPanel(app, name) {
  await app.click(`#tab-${name}`);
  await app.waitFor(() => app.script(`return !document.getElementById('panel-${name}').hidden`), { what: name });
}

const typeKeys = (app, desktop, keys, delay) =>
  measureKeys(app, '^.$', () => desktop.xdotool('type', '--delay', String(delay), 'abcdefghijkl'.repeat(Math.ceil(keys / 12)).slice(0, keys)));

const ms = (v) => v.toFixed(0);

async function main() {
  const loadBefore = loadavg()[0];
  const desktop = await Desktop.start();
  const results = {};
  try {
    const docs = {};
    for (const kind of ['present', 'missing']) {
      docs[kind] = corpus(kind);
      if (docs[kind].length >= 3_000_000) throw new Error('the document must stay below the big-document limit');
      desktop.write({ [`${kind}.md`]: docs[kind] });
    }
    mkdirSync(join(desktop.work, 'notes'), { recursive: true });
    for (let i = 0; i < 100; i++) {
      writeFileSync(join(desktop.work, 'notes', `n${i}.md`), 'x');
      writeFileSync(join(desktop.work, 'notes', `n${i}.png`), 'x');
    }
    const app = await App.launch(desktop);
    for (const kind of ['present', 'missing']) {
      const path = desktop.path(`${kind}.md`);
      await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, path);
      await app.waitFor(
        () => app.script(`return document.querySelector('#tabbar .tab.active')?.title === arguments[0]`, path),
        { what: `${kind}.md open` },
      );
      await app.click('#editor .cm-content');
      app.key('ctrl+End');
      await showPanel(app, 'znx');
      await sleep(3000);

      const refresh = [];
      let drawn = null;
      for (let r = 0; r <= REFRESH_RUNS; r++) {
        const answer = app.asyncScript(KEY_TO_PANEL);
        await app.waitFor(() => app.script('return window.__armed === true'), { what: 'armed' });
        await app.script('window.__armed = false');
        app.key('x');
        const took = await answer;
        drawn = await app.script(PANEL_SHOWS);
        if (r > 0) refresh.push(took); // the first run warms up
        await sleep(800);
      }
      const typing = {};
      for (const { name, keys, delay, turns } of TYPING) {
        const on = [];
        const off = [];
        for (let t = 0; t < turns; t++) {
          await showPanel(app, 'znx');
          await sleep(1500);
          on.push(...(await typeKeys(app, desktop, keys / turns, delay)));
          await showPanel(app, 'outline');
          await sleep(1500);
          off.push(...(await typeKeys(app, desktop, keys / turns, delay)));
        }
        typing[name] = { on: stats(on), off: stats(off) };
      }
      results[kind] = { refresh: stats(refresh), rows: drawn.rows, summary: drawn.summary, typing, chars: docs[kind].length };
      await showPanel(app, 'znx');
      await sleep(3500); // the recovery write of the typed text
    }
    await app.quit();
  } finally {
    await desktop.stop();
  }

  const lines = [];
  lines.push(`${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after`);
  lines.push('');
  lines.push(`Last key to the drawn list (ms; ${REFRESH_RUNS} keys after one warm-up; "after the pause" is the median less the ${CHECK_DELAY_MS} ms the check waits)`);
  lines.push('');
  lines.push('| document | chars | panel shows | median | best | p95 | after the pause |');
  lines.push('| --- | ---: | --- | ---: | ---: | ---: | ---: |');
  for (const [kind, r] of Object.entries(results))
    lines.push(
      `| ${kind} | ${r.chars.toLocaleString('en-US')} | ${r.summary} (${r.rows} rows) | ${ms(r.refresh.p50)} | ${ms(r.refresh.best)} | ${ms(r.refresh.p95)} | ${ms(r.refresh.p50 - CHECK_DELAY_MS)} |`,
    );
  lines.push('');
  lines.push('Per keystroke (ms from key-down to the end of the next frame), ZNX panel selected (check on) against the outline panel (check off)');
  lines.push('');
  lines.push('| document | keys apart | on p50 | on p95 | on max | off p50 | off p95 | off max |');
  lines.push('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
  for (const [kind, r] of Object.entries(results))
    for (const { name, delay } of TYPING) {
      const { on, off } = r.typing[name];
      lines.push(`| ${kind} | ${delay} ms | ${ms(on.p50)} | ${ms(on.p95)} | ${ms(on.max)} | ${ms(off.p50)} | ${ms(off.p95)} | ${ms(off.max)} |`);
    }
  console.log(lines.join('\n'));
}

await main();
