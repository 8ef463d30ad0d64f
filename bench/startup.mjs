// Start-up benchmark: the program against a bare WebKitGTK window that
// loads the same dist/ (bench/lib/bare_webview.c), launched in turn, each on a
// private X server and session bus with fresh folders. Per launch: the
// milestones "load-finished" and "page-ready" (ms since the process
// started, printed by the process itself) and the memory of the whole
// process tree (the UI process and WebKit's web and network processes) a
// second after the page is ready. Then the command round trip: the same
// loop of small commands timed inside the page of each window.
//
//   node bench/startup.mjs [--runs 10] [--calls 2000] [--no-build] [--skip-roundtrip] [--minimal]
//                          [--before OLD_BINARY] [--bare-editor]
//
// --minimal: the bare window shows a minimal page (a line of text and the
// first message) in place of Nibrel's dist/, the floor a page can start at.
// --bare-editor: one more column, the same bare window showing the bare
// CodeMirror editor (bench/lib/bare_editor/start.js: the basic setup, the
// Markdown language, line wrapping, the program's welcome text), which posts
// the same first message once the editor is made and focused: the floor the
// editor library sets.
// --before OLD_BINARY: an older build is launched in the same turns, a third
// column (its page is the one packed into it). NIBREL=PATH measures another
// build in place of build/nibrel.
//
// Then the split of Nibrel's start (medians, ms since the process started):
// the native steps, each file the page asked for (its size and the time its
// unpacking took), and the page's own timings (navigation, scripts fetched,
// the start-up steps' marks, the first frame), from the lines the program
// prints with NIBREL_TRACE_STARTUP.
//
// Figures also go to bench/out/startup.json.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { App, BINARY, Desktop, ROOT } from '../tests/e2e/harness.mjs';
import { buildBare } from './page_bench.mjs';

const opt = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
};
const flag = (name) => process.argv.includes(name);
const RUNS = opt('--runs', 10);
const CALLS = opt('--calls', 2000);
const WARMUP_CALLS = 200;
const SETTLE_MS = 1000; // memory is read this long after the page is ready
const DIST = join(ROOT, 'dist');
const BARE = join(ROOT, 'build', 'bench', 'bare_webview');
const BARE_EDITOR = flag('--bare-editor') ? join(ROOT, 'build', 'bench', 'bare_editor_start') : null;
const PROGRAM = process.env.NIBREL || BINARY;
const beforeAt = process.argv.indexOf('--before');
const BEFORE = beforeAt >= 0 ? process.argv[beforeAt + 1] : null;
const OUT = join(ROOT, 'bench', 'out');

// ---- building -------------------------------------------------------------

function buildAll() {
  if (!flag('--no-build')) {
    const r = spawnSync(join(ROOT, 'dev'), ['build'], { stdio: 'inherit' });
    if (r.status !== 0) throw new Error('./dev build failed');
  }
  for (const bin of [PROGRAM, BEFORE].filter(Boolean))
    if (!existsSync(bin)) throw new Error(`${bin} is missing; run ./dev build`);
  const src = join(ROOT, 'bench', 'lib', 'bare_webview.c');
  if (!existsSync(BARE) || statSync(BARE).mtimeMs < statSync(src).mtimeMs) {
    mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
    const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'webkit2gtk-4.1'], { encoding: 'utf8' });
    if (flags.status !== 0) throw new Error(`pkg-config: ${flags.stderr}`);
    const cc = spawnSync('gcc', ['-O2', '-Wall', '-Wextra', '-o', BARE, src, ...flags.stdout.trim().split(/\s+/)], {
      stdio: 'inherit',
    });
    if (cc.status !== 0) throw new Error('building bare_webview failed');
  }
  if (BARE_EDITOR) return buildBareEditor();
}

// The bare editor's start page, bundled as the program's page is (one file:
// it loads nothing later).
async function buildBareEditor() {
  await buildBare({ entry: 'start.js', dir: BARE_EDITOR });
  console.log(`bare editor's page: app.js ${statSync(join(BARE_EDITOR, 'app.js')).size} bytes, 1 script`);
}

// ---- processes and memory -------------------------------------------------

function procStat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'latin1');
  const close = text.lastIndexOf(')');
  const fields = text.slice(close + 2).split(' ');
  // fields[0] is the state (field 3); utime and stime are fields 14 and 15.
  return {
    pid,
    comm: text.slice(text.indexOf('(') + 1, close),
    ppid: Number(fields[1]),
    cpuTicks: Number(fields[11]) + Number(fields[12]),
  };
}

// The process and all its descendants.
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const s = procStat(entry);
      if (!children.has(s.ppid)) children.set(s.ppid, []);
      children.get(s.ppid).push(s);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [procStat(root)];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i].pid) ?? []));
  return tree;
}

const CLK_TCK = 100; // USER_HZ on Linux

// CPU time (user + system) the process tree has used so far, in ms.
function treeCpuMs(root) {
  let ticks = 0;
  for (const p of processTree(root)) ticks += p.cpuTicks;
  return (ticks * 1000) / CLK_TCK;
}

const kib = (text, key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);

function treeMemory(root) {
  const procs = [];
  for (const p of processTree(root)) {
    try {
      const rss = kib(readFileSync(`/proc/${p.pid}/status`, 'latin1'), 'VmRSS');
      let pss = 0;
      try {
        pss = kib(readFileSync(`/proc/${p.pid}/smaps_rollup`, 'latin1'), 'Pss');
      } catch {
        // no rollup on this kernel
      }
      procs.push({ comm: p.comm, rssKiB: rss, pssKiB: pss });
    } catch {
      // gone meanwhile
    }
  }
  return {
    rssKiB: procs.reduce((a, p) => a + p.rssKiB, 0),
    pssKiB: procs.reduce((a, p) => a + p.pssKiB, 0),
    procs,
  };
}

function killTree(root) {
  let pids = [];
  try {
    pids = processTree(root).map((p) => p.pid);
  } catch {
    // the root is gone already
  }
  for (const pid of pids.reverse()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone
    }
  }
}

// ---- one launch -----------------------------------------------------------

// With --minimal the bare window shows a minimal page instead of Nibrel's:
// one line of text and a module script that sends the same first message.
function minimalPage() {
  const dir = join(ROOT, 'build', 'bench', 'minimal_page');
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    join(dir, 'index.html'),
    '<!doctype html><html><head><meta charset="utf-8"><title>minimal</title></head>' +
      '<body><p>minimal</p><script type="module" src="/app.js"></script></body></html>\n',
  );
  writeFileSync(join(dir, 'app.js'), "performance.mark('start-up');\nwindow.webkit.messageHandlers.nibrel.postMessage({ cmd: 'take_pending_open', args: {} });\n");
  return dir;
}
const BARE_PAGE = flag('--minimal') ? minimalPage() : DIST;

const KINDS = {
  nibrel: { label: 'Nibrel', cmd: () => [PROGRAM, []] },
  ...(BEFORE ? { before: { label: 'Nibrel before', cmd: () => [BEFORE, []] } } : {}),
  ...(BARE_EDITOR ? { editor: { label: 'bare editor', cmd: () => [BARE, [BARE_EDITOR]] } } : {}),
  bare: { label: flag('--minimal') ? 'bare WebKitGTK, minimal page' : 'bare WebKitGTK', cmd: () => [BARE, [BARE_PAGE]] },
};
const PROGRAMS = Object.keys(KINDS).filter((k) => k !== 'bare');

// Starts one window on a fresh desktop and waits for the milestones.
async function launchOnce(kind, { env = {}, until = 'page-ready', timeout = 30000 } = {}) {
  const desktop = await Desktop.start();
  const [bin, args] = KINDS[kind].cmd();
  const t0 = performance.now();
  const child = spawn(bin, args, {
    cwd: desktop.work,
    env: desktop.env({ NIBREL_TRACE_STARTUP: '1', ...env }),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const marks = { assets: [] };
  const seen = {}; // ms from spawn() to the line reaching this script
  let stderr = '';
  const waiters = [];
  child.stderr.on('data', (d) => {
    stderr += d;
    for (;;) {
      const i = stderr.indexOf('\n');
      if (i < 0) break;
      const line = stderr.slice(0, i);
      stderr = stderr.slice(i + 1);
      let m = /^nibrel-startup (\S+) ([\d.]+)/.exec(line);
      if (m && !(m[1] in marks)) {
        marks[m[1]] = Number(m[2]);
        seen[m[1]] = performance.now() - t0;
        if (m[1] === 'page-ready') {
          try {
            marks.cpu = treeCpuMs(child.pid);
          } catch {
            // gone meanwhile
          }
        }
      }
      m = /^nibrel-startup-asset (\S+) (\d+) ([\d.]+) ([\d.]+)$/.exec(line);
      if (m) marks.assets.push({ path: m[1], bytes: Number(m[2]), unpackMs: Number(m[3]), at: Number(m[4]) });
      m = /^nibrel-startup-page (.*)$/.exec(line);
      if (m) marks.page = JSON.parse(m[1]);
      m = /^bare-eval (.*)$/.exec(line);
      if (m) marks.eval = JSON.parse(m[1]);
      if (/^bare-eval-error /.test(line)) marks.eval = { error: line };
      for (const w of waiters) w();
    }
  });
  const exited = new Promise((res) => child.on('exit', res));
  try {
    await Promise.race([
      new Promise((res) => {
        const check = () => until in marks && res();
        waiters.push(check);
        check();
      }),
      exited.then((code) => {
        throw new Error(`${kind} ended (${code}) before ${until}; stderr: ${stderr.slice(-2000)}`);
      }),
      sleep(timeout).then(() => {
        throw new Error(`${kind}: no ${until} within ${timeout} ms`);
      }),
    ]);
    let memory = null;
    if (until === 'page-ready') {
      await sleep(SETTLE_MS);
      memory = treeMemory(child.pid);
      // The page's own timings follow (a build that prints them) 1.5 s after page-ready.
      for (let i = 0; i < 40 && !marks.page; i++) await sleep(50);
    }
    return { kind, marks, seen, memory };
  } finally {
    killTree(child.pid);
    await desktop.stop();
  }
}

// ---- the command loop (the same text runs in both windows) ---------------

const SPECS = (path) => [
  ['check_full_disk_access', { cmd: 'check_full_disk_access', args: {} }],
  ['paths_exist (1 path)', { cmd: 'paths_exist', args: { paths: [path] } }],
];

// The body of an async function; answers {label: {blocks, readings, total,
// answer}}. performance.now() steps by a whole millisecond in WebKitGTK, so
// the calls are timed in blocks of BLOCK back-to-back calls (per-call time =
// block time / BLOCK); the single-call readings are kept for the tail.
const BLOCK = 20;
function loopBody(specs) {
  return `
    const specs = ${JSON.stringify(specs)};
    const post = (m) => window.webkit.messageHandlers.nibrel.postMessage(m);
    const out = {};
    for (const [label, msg] of specs) {
      for (let i = 0; i < ${WARMUP_CALLS}; i++) await post(msg);
      const blocks = [];
      const readings = [];
      const stamps = new Set();
      let answer;
      const begin = performance.now();
      for (let b = 0; b < ${CALLS / BLOCK}; b++) {
        const start = performance.now();
        for (let i = 0; i < ${BLOCK}; i++) {
          const a = performance.now();
          answer = await post(msg);
          const z = performance.now();
          readings.push(z - a);
          if (stamps.size < 64) stamps.add(z);
        }
        blocks.push((performance.now() - start) / ${BLOCK});
      }
      const total = performance.now() - begin;
      const s = [...stamps].sort((x, y) => x - y);
      let step = Infinity;
      for (let i = 1; i < s.length; i++) step = Math.min(step, s[i] - s[i - 1]);
      out[label] = { blocks, readings, total, answer, step };
    }
    return out;`;
}

async function roundTripNibrel() {
  const desktop = await Desktop.start();
  let app;
  try {
    desktop.write({ 'a.md': '# A\n' });
    app = await App.launch(desktop);
    await app.request('POST', app.s('/timeouts'), { script: 300000 });
    await sleep(SETTLE_MS);
    return await app.asyncScript(
      `const done = arguments[arguments.length - 1];
       (async () => {${loopBody(SPECS(desktop.path('a.md')))}})().then(done, (e) => done({ error: String(e) }));`,
    );
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

async function roundTripBare() {
  const r = await launchOnce('bare', {
    env: { BARE_EVAL_SCRIPT: loopBody(SPECS('/tmp')) },
    until: 'eval',
    timeout: 300000,
  });
  return r.marks.eval;
}

// ---- figures ---------------------------------------------------------------

const sorted = (xs) => [...xs].sort((a, b) => a - b);
function quantile(xs, q) {
  const s = sorted(xs);
  if (!s.length) return NaN;
  const pos = (s.length - 1) * q;
  const lo = Math.floor(pos);
  return s[lo] + (s[Math.min(lo + 1, s.length - 1)] - s[lo]) * (pos - lo);
}
const median = (xs) => quantile(xs, 0.5);
const f1 = (x) => (Number.isFinite(x) ? x.toFixed(1) : '-');
const f3 = (x) => (Number.isFinite(x) ? x.toFixed(3) : '-');
const pad = (s, n) => String(s).padStart(n);

function table(header, rows) {
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : pad(c, widths[i]))).join('  ');
  return [line(header), widths.map((w) => '-'.repeat(w)).join('  '), ...rows.map(line)].join('\n');
}

function summarizeMemoryByProcess(runs) {
  const byName = new Map();
  for (const r of runs)
    for (const p of r.memory.procs) {
      if (!byName.has(p.comm)) byName.set(p.comm, []);
      byName.get(p.comm).push(p.rssKiB);
    }
  return [...byName].map(([comm, xs]) => ({ comm, count: xs.length / runs.length, medianRssMiB: median(xs) / 1024 }));
}

// ---- the split of a start ---------------------------------------------------

// One launch's steps as [name, ms since the process started]: the native
// milestones, the files served, and the page's timings moved onto the
// process clock (the page posts take_pending_open, page-ready, at the start
// of its step "pending opens", i.e. at the mark of the step before it).
function splitOf(r) {
  const m = r.marks;
  const steps = [];
  for (const name of ['configuration', 'registered', 'window', 'menu', 'font lists', 'web-view', 'load-committed'])
    if (name in m) steps.push([`native: ${name}`, m[name]]);
  const index = m.assets.find((a) => a.path === '/index.html');
  if (index) steps.push(['native: index.html asked', index.at]);
  const scripts = m.assets.filter((a) => a.path.endsWith('.js') && a.at < m['page-ready']);
  if (scripts.length) {
    steps.push(['native: first script asked', scripts[0].at]);
    steps.push(['native: last script before page-ready asked', scripts.at(-1).at]);
  }
  const page = m.page ?? [];
  // The program's page posts it after its step "events"; a bare page after its last mark.
  const marksOf = page.filter((e) => e.entryType === 'mark');
  const before = marksOf.find((e) => e.name === 'events') ?? marksOf.at(-1);
  if (before) {
    const at = (ms) => ms + m['page-ready'] - before.startTime;
    const nav = page.find((e) => e.entryType === 'navigation');
    const res = page.filter((e) => e.entryType === 'resource' && /\.(js|css)$/.test(e.name));
    if (nav) {
      steps.push(['page: index.html received', at(nav.responseEnd)]);
      steps.push(['page: DOM interactive', at(nav.domInteractive)]);
    }
    if (res.length) steps.push(['page: last script or style sheet received', at(Math.max(...res.map((e) => e.responseEnd)))]);
    for (const e of page.filter((x) => x.entryType === 'mark'))
      steps.push([e.name === 'start-up' ? 'page: modules evaluated, start-up begins' : `page step: ${e.name}`, at(e.startTime)]);
    if (nav) {
      steps.push(['page: DOMContentLoaded end', at(nav.domContentLoadedEventEnd)]);
      steps.push(['page: load event end', at(nav.loadEventEnd)]);
    }
    for (const p of page.filter((x) => x.entryType === 'paint')) steps.push([`page: ${p.name}`, at(p.startTime)]);
  }
  steps.push(['load-finished', m['load-finished']], ['page-ready', m['page-ready']]);
  return steps;
}

function printSplit(label, launches) {
  const split = launches.map(splitOf);
  if (!split.some((s) => s.length > 2)) return;
  const names = [...new Set(split.flatMap((s) => s.map(([n]) => n)))];
  const rows = names
    .map((n) => [n, median(split.map((s) => s.find(([x]) => x === n)?.[1]).filter(Number.isFinite))])
    .sort((a, b) => a[1] - b[1]);
  console.log(`\n${label}: the start split (medians over ${launches.length} launches, ms since the process started):\n`);
  console.log(table(['step', 'at', 'since the row above'], rows.map(([n, t], i) => [n, f1(t), i ? f1(t - rows[i - 1][1]) : ''])));
  const early = launches.map((r) => r.marks.assets.filter((a) => a.at <= r.marks['page-ready']));
  if (!early.some((a) => a.length)) return;
  const sum = (xs, f) => xs.reduce((a, x) => a + f(x), 0);
  console.log(
    `\nfiles served before page-ready: ${median(early.map((a) => a.length))}, ` +
      `${median(early.map((a) => sum(a, (x) => x.bytes)))} bytes unpacked, ` +
      `unpacking ${f1(median(early.map((a) => sum(a, (x) => x.unpackMs))))} ms in all (medians of the launches)`,
  );
}

// ---- main ------------------------------------------------------------------

async function main() {
  await buildAll();
  const machine = `${cpus().length} CPUs, ${cpus()[0]?.model ?? '?'}`;
  const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
  const loadBefore = load();
  console.log(`machine: ${machine}; load average ${loadBefore}`);
  console.log(`${RUNS} launches each, alternating; memory read ${SETTLE_MS} ms after page-ready\n`);

  // One untimed launch each, so that both start from warm file caches.
  const kinds = Object.keys(KINDS);
  for (const kind of kinds) await launchOnce(kind);

  const runs = Object.fromEntries(kinds.map((k) => [k, []]));
  for (let i = 0; i < RUNS; i++) {
    // Each kind goes first and last in turn.
    const order = i % 2 === 0 ? kinds : [...kinds].reverse();
    for (const kind of order) {
      const r = await launchOnce(kind);
      runs[kind].push(r);
      console.log(
        `run ${pad(i + 1, 2)} ${kind.padEnd(6)}  load-finished ${pad(f1(r.marks['load-finished']), 6)} ms  ` +
          `page-ready ${pad(f1(r.marks['page-ready']), 6)} ms  CPU ${pad(f1(r.marks.cpu), 6)} ms  RSS ${pad(f1(r.memory.rssKiB / 1024), 6)} MiB  ` +
          `PSS ${pad(f1(r.memory.pssKiB / 1024), 6)} MiB  (${r.memory.procs.length} processes)`,
      );
    }
  }

  const med = (kind, fn) => median(runs[kind].map(fn));
  const metrics = [
    ['load-finished (ms)', (r) => r.marks['load-finished']],
    ['page-ready (ms)', (r) => r.marks['page-ready']],
    ['page-ready seen by the script (ms)', (r) => r.seen['page-ready']],
    // The page's own part, less touched by how long the web process took to come up.
    ['load-committed to page-ready (ms)', (r) => r.marks['page-ready'] - r.marks['load-committed']],
    ['CPU time of the tree until ready (ms)', (r) => r.marks.cpu],
    ['RSS, process tree (MiB)', (r) => r.memory.rssKiB / 1024],
    ['PSS, process tree (MiB)', (r) => r.memory.pssKiB / 1024],
    ['processes', (r) => r.memory.procs.length],
  ];
  // Run i of each side ran back to back, so their ratio is little touched by
  // a load on the machine that drifts over the whole series.
  const paired = (kind, fn) => median(runs[kind].map((r, i) => fn(r) / fn(runs.bare[i])));
  const startup = metrics.map(([name, fn]) => {
    const row = { name, bare: med('bare', fn) };
    for (const kind of PROGRAMS) {
      row[kind] = med(kind, fn);
      row[`${kind}Ratio`] = row[kind] / row.bare;
      row[`${kind}Paired`] = paired(kind, fn);
    }
    // build/nibrel's (or NIBREL's) ratios under their old names.
    row.ratio = row.nibrelRatio;
    row.pairedRatio = row.nibrelPaired;
    return row;
  });
  console.log(`\nMedians of ${RUNS} launches:\n`);
  console.log(
    table(
      ['', ...PROGRAMS.map((k) => KINDS[k].label), 'bare WebKitGTK', ...PROGRAMS.flatMap((k) => [`${k} ratio`, `${k} paired`])],
      startup.map((m) => [
        m.name,
        ...PROGRAMS.map((k) => f1(m[k])),
        f1(m.bare),
        ...PROGRAMS.flatMap((k) => [m[`${k}Ratio`].toFixed(2) + 'x', m[`${k}Paired`].toFixed(2) + 'x']),
      ]),
    ),
  );
  const byProcess = Object.fromEntries(kinds.map((k) => [k, summarizeMemoryByProcess(runs[k])]));
  console.log('\nRSS by process (median MiB):');
  for (const kind of kinds)
    console.log(`  ${KINDS[kind].label}: ` + byProcess[kind].map((p) => `${p.comm} ${f1(p.medianRssMiB)}`).join(', '));

  let roundTrip = null;
  if (!flag('--skip-roundtrip')) {
    const results = { nibrel: await roundTripNibrel(), bare: await roundTripBare() };
    roundTrip = [];
    for (const kind of ['nibrel', 'bare']) {
      if (results[kind]?.error) throw new Error(`${kind} round trip: ${results[kind].error}`);
      for (const [label] of SPECS('')) {
        const r = results[kind][label];
        roundTrip.push({
          kind,
          label,
          calls: r.readings.length,
          median: median(r.blocks),
          p95: quantile(r.blocks, 0.95),
          mean: r.total / r.readings.length,
          singleP95: quantile(r.readings, 0.95),
          singleMax: Math.max(...r.readings),
          step: r.step,
          answer: r.answer,
        });
      }
    }
    console.log(
      `\nCommand round trip inside the page, ms per call (${CALLS} calls after ${WARMUP_CALLS} unmeasured;\n` +
        `median and p95 over blocks of ${BLOCK} calls; single-call readings in whole timer steps):\n`,
    );
    console.log(
      table(
        ['command', 'window', 'median', 'p95', 'mean', 'single p95', 'single max', 'timer step', 'answer'],
        roundTrip.map((r) => [
          r.label,
          KINDS[r.kind].label,
          f3(r.median),
          f3(r.p95),
          f3(r.mean),
          f1(r.singleP95),
          f1(r.singleMax),
          f3(r.step),
          JSON.stringify(r.answer).slice(0, 30),
        ]),
      ),
    );
  }

  for (const kind of kinds) printSplit(KINDS[kind].label, runs[kind]);

  const ready = startup.find((m) => m.name === 'page-ready (ms)');
  const rss = startup.find((m) => m.name === 'RSS, process tree (MiB)');
  console.log('\nTargets:');
  const verdict = (m) =>
    `${m.ratio.toFixed(2)}x of medians, ${m.pairedRatio.toFixed(2)}x paired: ` +
    (Math.max(m.ratio, m.pairedRatio) <= 1.2 ? 'met' : 'MISSED');
  console.log(`  page-ready within 1.2x of the bare window: ${verdict(ready)}`);
  console.log(`  memory (RSS) within 1.2x of the bare window: ${verdict(rss)}`);
  if (roundTrip)
    for (const r of roundTrip.filter((x) => x.kind === 'nibrel'))
      console.log(`  round trip ${r.label} median < 1 ms: ${f3(r.median)} ms ${r.median < 1 ? 'met' : 'MISSED'}`);

  const loadAfter = load();
  console.log(`\nload average before ${loadBefore}, after ${loadAfter}`);
  mkdirSync(OUT, { recursive: true });
  writeFileSync(
    join(OUT, 'startup.json'),
    JSON.stringify({ machine, loadBefore, loadAfter, runs: RUNS, calls: CALLS, startup, byProcess, roundTrip, raw: runs }, null, 1),
  );
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
