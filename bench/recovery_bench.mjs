// The page around a recovery write, with a 1 MB and a 3.5 MB document: the
// longest time the page's main thread is held and the longest gap between
// animation frames, side by side in turns: the window left alone (what it
// costs by itself under Xvfb's software drawing), the former write (the whole
// text through the command channel) and the write as the page makes it now
// (3 s after a typed key: the text in pieces as a request body).
//
//   node bench/recovery_bench.mjs          (needs build/nibrel: ./dev build; RUNS=5)
import { existsSync, statSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { Desktop, App, sleep } from '../tests/e2e/harness.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const SIZES = { '1m': 1 << 20, '3.5m': 3.5 * (1 << 20) };

// Markdown of about `bytes` bytes, one line in eight Chinese.
function documentText(bytes) {
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = i % 8 === 0 ? `第${i}行：中文段落用于测试恢复写入的停顿。` : `Line ${i} of the document with *some* \`code\` and [a link](https://example.com/${i}).`;
    lines.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  return lines.join('\n') + '\n';
}

// Probes from now on: the gaps between animation frames, and the longest
// time the page's main thread was held (the lateness of a 0 ms timer that
// re-arms itself, i.e. the longest task plus one timer turn).
const START = `
  window.__probe = { frames: [], lag: 0, stop: false };
  const p = window.__probe;
  const tick = (t) => { p.frames.push(t); if (!p.stop) requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  let last = performance.now();
  const spin = () => { const now = performance.now(); p.lag = Math.max(p.lag, now - last); last = now; if (!p.stop) setTimeout(spin, 0); };
  setTimeout(spin, 0);`;
const STOP = `
  const p = window.__probe; p.stop = true;
  let max = 0;
  for (let i = 1; i < p.frames.length; i++) max = Math.max(max, p.frames[i] - p.frames[i - 1]);
  return { frame: max, lag: p.lag };`;
// The former road, as the page took it: the whole text joined into one
// string, then posted through the command channel.
const OLD_WRITE = `
  const [text, done] = arguments;
  setTimeout(() => {
    const content = text.split('\\n').join('\\n');
    window.webkit.messageHandlers.nibrel.postMessage({ cmd: 'write_recovery', args: { path: null, content, savedAt: 'x' } })
      .then(() => setTimeout(done, 300));
  }, 200);`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const desktop = await Desktop.start();
const files = {};
for (const [name, bytes] of Object.entries(SIZES)) files[`${name}.md`] = documentText(bytes);
desktop.write(files);
const app = await App.launch(desktop);
const load = loadavg()[0];
const rows = [];
const slot = join(desktop.dataDir, 'recovery.json');
const written = () => (existsSync(slot) ? statSync(slot).mtimeMs : 0);
try {
  for (const name of Object.keys(SIZES)) {
    const path = desktop.path(`${name}.md`);
    await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, path);
    await app.waitFor(async () => (await app.script(`return document.getElementById('filepath').textContent`)) === path, { what: 'the open' });
    await app.click('#editor .cm-content');
    const text = files[`${name}.md`];
    const turns = { alone: [], old: [], now: [] };
    for (let run = 0; run < RUNS; run++) {
      await sleep(300);
      await app.script(START);
      await sleep(1500);
      turns.alone.push(await app.script(STOP));

      await app.script(START);
      await app.asyncScript(OLD_WRITE, text);
      turns.old.push(await app.script(STOP));

      const before = written();
      app.type('x');
      await sleep(2500);
      await app.script(START);
      await app.waitFor(() => written() > before, { what: 'the recovery write', timeout: 20000 });
      await sleep(300);
      turns.now.push(await app.script(STOP));
    }
    rows.push({ name, turns });
  }
} finally {
  await app.quit();
  await desktop.stop();
}

console.log(`load average ${load.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; ${RUNS} turns; ms, median (max)\n`);
console.log('| document | main thread held: alone | former write (channel) | recovery write now | longest frame gap: alone | former | now |');
console.log('| --- | ---: | ---: | ---: | ---: | ---: | ---: |');
const cell = (xs, k) => `${median(xs.map((x) => x[k])).toFixed(0)} (${Math.max(...xs.map((x) => x[k])).toFixed(0)})`;
for (const { name, turns } of rows) {
  console.log(
    `| ${name} | ${cell(turns.alone, 'lag')} | ${cell(turns.old, 'lag')} | ${cell(turns.now, 'lag')} | ` +
      `${cell(turns.alone, 'frame')} | ${cell(turns.old, 'frame')} | ${cell(turns.now, 'frame')} |`,
  );
}
