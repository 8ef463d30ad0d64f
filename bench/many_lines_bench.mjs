// Notes of many short lines, and the idle window, side by side in one run
// with the bare CodeMirror 6 editor of the page benchmark:
//   - one typed letter, the editor's own work (dispatch to updated DOM), at
//     the end and in the middle of notes of 5,000 and 20,000 link
//     lines "[l0](https://e.x/0)", 50,000 plain short lines, 50,000 images
//     and 2,000 lines after one line of 20,000 Chinese characters (typed two
//     lines below it), with the preview on, off (the preview slot emptied)
//     and in the bare editor;
//   - PROFILE=1: for the program, the time of one letter split by state
//     field, view plugin and update listener (performance.now() around each
//     one's update), and the time to the new state (`tr.state`) apart;
//   - idle: the CPU time of the web process and of the window's process over
//     20 s with the editor focused and nothing happening (the cursor
//     blinking), for the welcome note, the rich note of 10 KB and the bare
//     editor, as % of one core.
//
//   node bench/many_lines_bench.mjs              (needs build/nibrel: ./dev build)
//   ONLY=typing|idle PROFILE=1 NOTE=links node bench/many_lines_bench.mjs  (one part; the notes whose name holds NOTE)
//   NIBREL=/path/to/nibrel node bench/many_lines_bench.mjs     (another build)
//
// Writes the figures to standard output as Markdown tables.
import { readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { DISPATCH_COST, PROGRAM_VIEW, SET_PREVIEW, benchDesktop, f2, front as raise, launchBoth, mean, openInBare, openInProgram, webProcessBelow } from './page_bench.mjs';
import { richNote } from './lib/rich_corpus.mjs';
import { READ_TIMES, WRAP } from './lib/page_profile.mjs';

const binary = process.env.NIBREL ?? BINARY;
const N = Number(process.env.N ?? 20);
const ONLY = new Set((process.env.ONLY ?? 'typing,idle').split(','));
const PROFILE = process.env.PROFILE === '1';
const IDLE_S = 20;
const BARE_VIEW = 'window.bareView';

const lines = (n, line) => Array.from({ length: n }, (_, i) => line(i)).join('\n') + '\n';
const NOTES = {
  'links 5,000': () => lines(5000, (i) => `[l${i}](https://e.x/${i})`),
  'links 20,000': () => lines(20000, (i) => `[l${i}](https://e.x/${i})`),
  // 50,000 link lines: the bare editor does not open them within the driver's 30 s for a script here.
  'plain 50,000': () => lines(50000, (i) => `line ${i}`),
  'images 50,000': () => lines(50000, (i) => `![i${i}](https://e.x/${i}.png)`),
  'after a 20,000-character line': () => '# 长行\n\n' + '中文长句'.repeat(5000) + '\n\n' + lines(2000, (i) => `第 ${i} 行`),
};
// Where the letters go: the end of the note, its middle, two lines below the long line.
const PLACES = {
  end: 'view.state.doc.length',
  middle: 'view.state.doc.line(view.state.doc.lines >> 1).from',
};
const LONG_LINE_PLACE = { 'two lines below': 'view.state.doc.line(5).from' };

/** CPU time (user + system, in clock ticks) of process `pid`. */
const cpuTicks = (pid) => {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]);
};
const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);

/** The CPU share (% of one core) of the web process and of its window's process, over IDLE_S seconds. */
async function idleShare(web) {
  const pids = [web, parentOf(web)];
  // What the opening started (pictures, diagrams, the parse) ends first.
  await sleep(12000);
  const t0 = pids.map(cpuTicks);
  const w0 = performance.now();
  await sleep(IDLE_S * 1000);
  const s = (performance.now() - w0) / 1000;
  return pids.map((pid, i) => (cpuTicks(pid) - t0[i]) / s);
}

async function main() {
  const loadBefore = loadavg()[0];
  const { desktop, server, base } = await benchDesktop();
  const out = { typing: {}, profile: {}, idle: {} };
  try {
    const { app, bare } = await launchBoth(desktop, base, binary);
    const front = (win) => raise(desktop, win);

    // ---- idle first, before anything was typed
    if (ONLY.has('idle')) {
      writeFileSync(join(desktop.work, 'rich-10k.md'), richNote(10_000));
      const web = { program: webProcessBelow(app.pid()), bare: webProcessBelow(bare.driverPid) };
      front(app);
      await app.click('#editor .cm-content');
      out.idle['program, welcome note'] = await idleShare(web.program);
      await openInProgram(app, desktop.path('rich-10k.md'));
      await app.click('#editor .cm-content');
      out.idle['program, rich note 10 KB'] = await idleShare(web.program);
      await openInBare(bare, `${base}/doc/rich-10k.md`);
      front(bare);
      await bare.click('.cm-content');
      out.idle['bare CM6, rich note 10 KB'] = await idleShare(web.bare);
    }

    // ---- typing
    for (const [name, make] of ONLY.has('typing') ? Object.entries(NOTES).filter(([n]) => n.includes(process.env.NOTE ?? '')) : []) {
      const file = `many-${Object.keys(NOTES).indexOf(name)}.md`;
      writeFileSync(join(desktop.work, file), make());
      await openInProgram(app, desktop.path(file));
      await openInBare(bare, `${base}/doc/${file}`);
      await sleep(2000);
      const places = name.startsWith('after') ? LONG_LINE_PLACE : PLACES;
      for (const [place, at] of Object.entries(places)) {
        const row = (out.typing[`${name}, ${place}`] = { on: [], off: [], bare: [] });
        console.error(`${name}, ${place}`);
        for (const mode of ['on', 'off', 'bare']) {
          const win = mode === 'bare' ? bare : app;
          if (mode !== 'bare') await app.script(SET_PREVIEW, mode === 'on');
          row[mode] = await win.script(DISPATCH_COST(mode === 'bare' ? BARE_VIEW : PROGRAM_VIEW, at), 'typing', N);
        }
        await app.script(SET_PREVIEW, true);
        if (PROFILE) {
          await app.script(WRAP(PROGRAM_VIEW));
          await app.script(DISPATCH_COST(PROGRAM_VIEW, at), 'typing', N);
          out.profile[`${name}, ${place}`] = (await app.script(READ_TIMES)).parts.map(([k, v]) => [k, v / N]);
        }
      }
      await sleep(3500); // the recovery write of the typed text
    }
    await app.quit();
    await bare.quit();
  } finally {
    server.close();
    await desktop.stop();
  }

  const lines = [`${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after; program ${binary}`];
  if (Object.keys(out.typing).length) {
    lines.push('', `One typed letter, the editor's own work (mean ms of ${N}, the first letter apart)`, '', '| note, where | preview on | preview off | bare CM6 | on/bare | first letter, on |', '| --- | ---: | ---: | ---: | ---: | ---: |');
    for (const [name, r] of Object.entries(out.typing)) {
      const [on, off, b] = ['on', 'off', 'bare'].map((m) => mean(r[m].slice(1)));
      lines.push(`| ${name} | ${f2(on)} | ${f2(off)} | ${f2(b)} | ${f2(on / b)} | ${f2(r.on[0])} |`);
    }
  }
  for (const [name, parts] of Object.entries(out.profile)) {
    lines.push('', `Split of one letter, ${name} (mean ms; the parts above 0.05 ms)`, '', '| part | ms |', '| --- | ---: |');
    for (const [k, v] of parts) if (v > 0.05) lines.push(`| ${k} | ${f2(v)} |`);
  }
  if (Object.keys(out.idle).length) {
    lines.push('', `Idle, the editor focused and the cursor blinking: CPU over ${IDLE_S} s (% of one core)`, '', '| window | web process | window process | both |', '| --- | ---: | ---: | ---: |');
    for (const [k, [web, ui]] of Object.entries(out.idle)) lines.push(`| ${k} | ${web.toFixed(1)} | ${ui.toFixed(1)} | ${(web + ui).toFixed(1)} |`);
  }
  console.log(lines.join('\n'));
}

await main();
