// Start to a ready editor with a large recents.json, the older build beside
// this one (bench/lib/builds.mjs): 20,000 and 200,000 stored entries. A start that
// has no editor after a minute is given as "> 60".
//   BEFORE=/path/to/older/nibrel node bench/recents_bench.mjs
import { writeFileSync, mkdirSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { Desktop, App } from '../tests/e2e/harness.mjs';
import { setTimeout as sleep } from 'node:timers/promises';
import { compareBuilds, seconds } from './lib/builds.mjs';

const SIZES = [20_000, 200_000];

async function startWith(binary, entries) {
  const desktop = await Desktop.start();
  let app;
  try {
    mkdirSync(desktop.dataDir, { recursive: true });
    const list = Array.from({ length: entries }, (_, i) => `/home/u/notes/第${i}篇笔记.md`);
    writeFileSync(`${desktop.dataDir}/recents.json`, JSON.stringify(list));
    const t0 = Date.now();
    // The driver's new-session request itself waits for the page, so the
    // minute is kept by a timer beside it.
    const ready = (async () => {
      app = await App.launch(desktop, { binary });
      await app.waitFor(() => app.script('return !!document.querySelector("#editor .cm-content")'), {
        what: 'the editor',
        timeout: 60000,
      });
      return Date.now() - t0;
    })().catch(() => null);
    return await Promise.race([ready, sleep(60000).then(() => null)]);
  } finally {
    // A start still busy with the list would not answer the driver's goodbye.
    spawnSync('pkill', ['-9', '-f', binary]);
    if (app) await app.quit();
    await desktop.stop();
  }
}

await compareBuilds(
  async (binary) => {
    const r = {};
    for (const n of SIZES) r[n] = await startWith(binary, n);
    return r;
  },
  SIZES.map((n) => `${n.toLocaleString('en')} entries`),
  (r) => SIZES.map((n) => (r[n] === null ? '> 60' : seconds(r[n]))),
);
