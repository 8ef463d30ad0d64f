// Big texts: the peak memory of reading one (through the command channel and
// through the local-file scheme, each in a fresh program so that the peaks
// are its own), and a snapshot against a 3 GB newest snapshot while the page
// keeps calling a small command (how long the native main thread is held).
//
//   node bench/big_texts_bench.mjs          (needs build/nibrel: ./dev build; MIB=256; ROADS=open)
import { closeSync, openSync, readFileSync, readdirSync, truncateSync, writeSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { withApp } from '../tests/e2e/harness.mjs';

const MIB = Number(process.env.MIB ?? 256);

// Peak resident memory (VmHWM, MiB) of the program's processes.
function peaks() {
  const out = {};
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const name = status.match(/^Name:\s+(.*)$/m)[1];
      const ppid = Number(status.match(/^PPid:\s+(\d+)/m)[1]);
      const kib = (field) => Number(status.match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
      out[pid] = { name, ppid, hwm: kib('VmHWM') / 1024, rss: kib('VmRSS') / 1024 };
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// The program and its WebKit children under this desktop's driver.
function programPeaks(driverPid) {
  const all = peaks();
  const under = (pid, root) => {
    for (let p = pid, i = 0; p && i < 20; p = all[p]?.ppid, i++) if (Number(p) === root) return true;
    return false;
  };
  const rows = {};
  for (const [pid, p] of Object.entries(all)) {
    if (!under(pid, driverPid) || !/nibrel|WebKitWebProces|WebKitNetwork/.test(p.name)) continue;
    const key = p.name.startsWith('nibrel') ? 'UI process' : p.name.startsWith('WebKitWeb') ? 'web process' : 'network process';
    rows[key] = Math.max(rows[key] ?? 0, p.hwm);
    rows[`${key} now`] = Math.max(rows[`${key} now`] ?? 0, p.rss);
  }
  return rows;
}

// About `mib` MiB of whole lines, Chinese and English mixed.
function writeText(path, mib) {
  const line = '中文段落与 English text mixed on one line of the document.\n';
  const block = Buffer.from(line.repeat(16384));
  const fd = openSync(path, 'w');
  for (let i = Math.ceil((mib * 2 ** 20) / block.length); i > 0; i--) writeSync(fd, block);
  closeSync(fd);
}

const READS = {
  channel: `const [path, done] = arguments;
    window.webkit.messageHandlers.nibrel.postMessage({ cmd: 'read_text_file', args: { path } })
      .then((r) => done(r && r.ok ? JSON.parse(r.json).length : String(r && r.error)), (e) => done(String(e)));`,
  // As the page opens a document (documents/document_read.js): decoded as the body arrives.
  scheme: `const [path, done] = arguments;
    (async () => {
      const r = await fetch('nibrel-file://localhost' + path.split('/').map(encodeURIComponent).join('/'));
      const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
      const reader = r.body.getReader();
      const parts = [];
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(decoder.decode(value, { stream: true }));
      }
      parts.push(decoder.decode());
      return parts.join('').length;
    })().then(done, (e) => done(String(e)));`,
  // The page's whole open, into a tab (a text this long gets the plain
  // big-document state): done when the status line shows that state.
  open: `const [path, done] = arguments;
    const perf = document.getElementById('perf');
    const obs = new MutationObserver(() => {
      if (!perf.textContent.startsWith('大文档模式')) return;
      obs.disconnect();
      setTimeout(() => done(true), 0);
    });
    obs.observe(perf, { childList: true, characterData: true, subtree: true });
    window.__nibrel.emit('open-file', [path]);`,
};

const load = loadavg()[0];
const rows = [];
for (const road of process.env.ROADS?.split(',') ?? Object.keys(READS)) {
  await withApp({}, async (app, desktop) => {
    await app.request('POST', app.s('/timeouts'), { script: 600000 });
    const path = desktop.path('big.md');
    writeText(path, MIB);
    const before = programPeaks(app.driver.pid);
    const t0 = Date.now();
    const length = await app.asyncScript(READS[road], path);
    const ms = Date.now() - t0;
    const after = programPeaks(app.driver.pid);
    await new Promise((r) => setTimeout(r, 5000));
    const settled = programPeaks(app.driver.pid)['web process now'];
    rows.push({ road, ms, length, before, after, settled });
  });
}

// The snapshot: a sparse 3 GB newest snapshot, a short text; a stream of
// paths_exist calls meanwhile, the longest of them is how long the native
// main thread was held.
let snapshot;
await withApp({}, async (app, desktop) => {
  const path = desktop.path('doc.md');
  await app.invoke('snapshot_content', { path, content: 'first' });
  const folder = join(desktop.dataDir, 'versions');
  const dir = join(folder, readdirSync(folder)[0]);
  const newest = join(dir, `${Date.now() + 3600e3}.md`);
  closeSync(openSync(newest, 'w'));
  truncateSync(newest, 3 * 2 ** 30);
  snapshot = await app.asyncScript(
    `const [path, done] = arguments;
     const post = (cmd, args) => window.webkit.messageHandlers.nibrel.postMessage({ cmd, args });
     let longest = 0, calls = 0, finished = false;
     const t0 = performance.now();
     (async () => { while (!finished) { const t = performance.now(); await post('paths_exist', { paths: [path] }); longest = Math.max(longest, performance.now() - t); calls++; } })();
     post('snapshot_content', { path, content: 'second' }).then((r) => {
       const ms = performance.now() - t0;
       finished = true;
       setTimeout(() => done({ ok: r.ok, ms, longest, calls }), 50);
     });`,
    path,
  );
});

console.log(`load average ${load.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after\n`);
console.log(`Reading a ${MIB} MiB text (Chinese and English mixed), peak resident memory (MiB) and its ratio to the text:\n`);
console.log('| road | time (ms) | UI process | web process | network process | web process 5 s later (resident) |');
console.log('| --- | ---: | ---: | ---: | ---: | ---: |');
for (const r of rows) {
  const cell = (k) => `${(r.after[k] ?? 0).toFixed(0)} (${((r.after[k] ?? 0) / MIB).toFixed(1)}x; ${(r.before[k] ?? 0).toFixed(0)} before)`;
  const settled = `${r.settled.toFixed(0)} (+${((r.settled - r.before['web process now']) / MIB).toFixed(1)}x)`;
  console.log(`| ${r.road} | ${r.ms} | ${cell('UI process')} | ${cell('web process')} | ${cell('network process')} | ${settled} |`);
}
console.log(
  `\nsnapshot_content against a 3 GiB newest snapshot: answered in ${snapshot.ms.toFixed(0)} ms (ok: ${snapshot.ok}); ` +
    `${snapshot.calls} paths_exist calls meanwhile, the longest ${snapshot.longest.toFixed(0)} ms`,
);
