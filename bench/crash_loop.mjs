// The random crash loop: four tabs (a.md, b.md, c.md and an untitled one) are
// typed into, saved, closed and opened again in a random order with pauses,
// and at a random moment the program or its web process is killed with
// kill -9 (after its web process, the program too, once it has loaded its
// page again). The next start must offer back every tab that was unsaved and
// idle for 3 s, each with its newest text; a tab whose save was under way may
// instead have that text in its file. Rounds are independent: each starts
// with no records and fresh files.
//
//   node bench/crash_loop.mjs             (needs build/nibrel: ./dev build)
//   ROUNDS=50 SEED=1 node bench/crash_loop.mjs
//   NIBREL_BINARY=/path/to/an/other/nibrel node bench/crash_loop.mjs   (another build, side by side)
//
// IDLE_MS (3500) is how long a tab must have been left alone before the kill
// to count: the 3,000 ms of the recovery timer and 500 ms for the page to take
// the keys and write. Prints one line per round and a summary; exits 1 when a
// round lost text.
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, App, exitProgram, sleep } from '../tests/e2e/harness.mjs';
import { docText, isShown as shown, tabs } from '../tests/e2e/page_helpers.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 50);
const IDLE_MS = Number(process.env.IDLE_MS ?? 3500);
const SEED = Number(process.env.SEED ?? Date.now() % 100000);
const BINARY = process.env.NIBREL_BINARY || undefined;
const FILES = ['a.md', 'b.md', 'c.md'];
const UNTITLED = '未命名';

// mulberry32: the same SEED gives the same rounds.
let seed = SEED >>> 0;
function random() {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const between = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
const pick = (list) => list[Math.floor(random() * list.length)];


function clearRecords(desktop) {
  rmSync(join(desktop.dataDir, 'recovery.json'), { force: true });
  rmSync(join(desktop.dataDir, 'recovery'), { recursive: true, force: true });
}

function webProcessOf(pid) {
  const children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).trim().split('\n');
  for (const child of children) {
    try {
      if (readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProc')) return Number(child);
    } catch {
      // gone
    }
  }
  return null;
}

async function showTab(app, name) {
  const list = await tabs(app);
  const index = list.findIndex((t) => t.name === name);
  if (index < 0) throw new Error(`no tab ${name}`);
  if (!list[index].active) {
    await app.click(`#tabbar .tab:nth-child(${index + 1})`);
    await app.waitFor(async () => (await tabs(app))[index]?.active, { what: `${name} shown`, timeout: 5000 });
  }
}

// One round's actions until `stop.at`; `model` follows what each tab holds.
async function act(app, desktop, model, stop, log) {
  let n = 0;
  while (Date.now() < stop.at && !stop.killed) {
    const open = [...model.values()].filter((t) => t.open);
    const closed = [...model.values()].filter((t) => !t.open);
    const roll = random();
    if (roll < 0.5) {
      const tab = pick(open);
      await showTab(app, tab.name);
      await app.click('#editor .cm-content');
      app.key('ctrl+End');
      const token = ` ${tab.name[0]}${++n}`;
      app.type(token);
      // The keys have reached the page once its text ends with them.
      const text = await app.waitFor(async () => {
        const t = await docText(app);
        return t.endsWith(token) && t;
      }, { what: 'the typed text', timeout: 5000 });
      Object.assign(tab, { text, dirty: true, saving: false, typedAt: Date.now() });
      log.push(`type ${tab.name}`);
    } else if (roll < 0.65) {
      const tab = pick(open);
      if (tab.path === null) continue;
      await showTab(app, tab.name);
      await app.script(`document.getElementById('perf').textContent = ''`);
      tab.saving = tab.dirty;
      app.key('ctrl+s');
      log.push(`save ${tab.name}`);
      await app.waitFor(async () => (await app.text('#perf')) === '已保存 ✓', { what: 'the save', timeout: 5000 });
      Object.assign(tab, { dirty: false, saving: false });
    } else if (roll < 0.75 && open.length > 1) {
      const tab = pick(open);
      await showTab(app, tab.name);
      const wasDirty = tab.dirty;
      app.key('ctrl+w');
      if (wasDirty) {
        await app.waitFor(() => shown(app, '#close-overlay'), { what: 'the question', timeout: 5000 });
        const save = tab.path !== null && random() < 0.5;
        log.push(`close ${tab.name} (${save ? '保存' : '仍要关闭'})`);
        // Until it is closed, the text counts as the tab's own.
        if (save) tab.saving = true;
        await app.click(save ? '#close-save' : '#close-discard');
      } else log.push(`close ${tab.name}`);
      await app.waitFor(async () => !(await tabs(app)).some((t) => t.name === tab.name), { what: 'the close', timeout: 8000 });
      Object.assign(tab, { open: false, dirty: false, saving: false });
    } else if (roll < 0.85 && closed.length) {
      const tab = pick(closed);
      log.push(`open ${tab.name}`);
      if (tab.path === null) app.key('ctrl+n');
      else desktop.run([tab.path]);
      await app.waitFor(async () => (await tabs(app)).some((t) => t.name === tab.name), { what: 'the open', timeout: 8000 });
      const text = tab.path === null ? '' : readFileSync(tab.path, 'utf8');
      Object.assign(tab, { open: true, text, dirty: false, saving: false, typedAt: 0 });
    } else {
      const ms = between(500, 4500);
      log.push(`pause ${ms}`);
      await sleep(Math.min(ms, Math.max(0, stop.at - Date.now())));
    }
  }
}

// The texts offered back, by tab name, after 恢复 in a page that shows the offer.
async function offeredTexts(app) {
  const before = (await tabs(app)).length;
  await app.click('#recovery-restore');
  const list = await tabs(app);
  const texts = new Map();
  for (let i = before; i < list.length; i++) {
    await app.click(`#tabbar .tab:nth-child(${i + 1})`);
    await app.waitFor(async () => (await tabs(app))[i]?.active, { what: 'a restored tab', timeout: 5000 });
    const name = list[i].name;
    texts.set(name, [...(texts.get(name) ?? []), await docText(app)]);
  }
  return texts;
}

async function round(desktop, index) {
  clearRecords(desktop);
  for (const name of FILES) writeFileSync(desktop.path(name), `${name[0].toUpperCase()}${index}\n`);
  const app = await App.launch(desktop, { args: FILES, binary: BINARY });
  const model = new Map();
  for (const name of FILES)
    model.set(name, { name, path: desktop.path(name), text: readFileSync(desktop.path(name), 'utf8'), open: true, dirty: false, saving: false, typedAt: 0 });
  model.set(UNTITLED, { name: UNTITLED, path: null, text: '', open: true, dirty: false, saving: false, typedAt: 0 });
  const log = [];
  let killedAt;
  const kind = random() < 0.5 ? 'program' : 'web';
  let verifier = app;
  try {
    await app.waitFor(async () => (await tabs(app)).length === 3, { what: 'three tabs', timeout: 30000 });
    app.key('ctrl+n');
    await app.waitFor(async () => (await tabs(app)).length === 4, { what: 'the untitled tab' });
    const stop = { at: Date.now() + between(3000, 16000), killed: false };
    const pid = app.pid();
    const kill = () => {
      stop.killed = true;
      const target = kind === 'program' ? pid : webProcessOf(pid);
      killedAt = Date.now();
      if (target) process.kill(target, 'SIGKILL');
      else stop.missed = true;
    };
    // The kill comes at its moment, whatever the actions are waiting for then.
    const timer = setTimeout(kill, stop.at - Date.now());
    try {
      await act(app, desktop, model, stop, log);
    } catch (e) {
      if (!stop.killed) throw e;
    }
    if (!stop.killed) {
      clearTimeout(timer);
      kill();
    }
    if (stop.missed) throw new Error(`no ${kind} process to kill`);
    if (kind === 'web') {
      // The program loads its page again, which the driver's session does not
      // follow: that page starts and offers the records; then the program
      // goes too, and the next start is checked.
      await sleep(3000);
      process.kill(pid, 'SIGKILL');
    }
    await app.quit();
    verifier = await App.launch(desktop, { binary: BINARY });
    const expected = [...model.values()].filter((t) => t.open && (t.dirty || t.saving) && killedAt - t.typedAt >= IDLE_MS);
    const offer = await verifier
      .waitFor(() => shown(verifier, '#recovery-toast'), { what: 'the offer', timeout: expected.length ? 20000 : 6000 })
      .catch(() => false);
    const texts = offer ? await offeredTexts(verifier) : new Map();
    const lost = expected.filter(
      (t) => !(texts.get(t.name) ?? []).includes(t.text) && !(t.saving && t.path && readFileSync(t.path, 'utf8') === t.text),
    );
    return {
      kind,
      expected: expected.map((t) => t.name),
      offered: [...texts.keys()],
      lost: lost.map((t) => `${t.name}: wanted ${JSON.stringify(t.text)}, offered ${JSON.stringify(texts.get(t.name) ?? [])}`),
      log,
    };
  } finally {
    for (const a of new Set([app, verifier])) {
      try {
        const p = a.pid();
        if (p) process.kill(p, 'SIGKILL');
      } catch {
        // gone
      }
      await a.quit();
    }
  }
}

const desktop = await Desktop.start();
const results = [];
try {
  await exitProgram(await App.launch(desktop, { binary: BINARY })); // past the welcome document
  for (let i = 1; i <= ROUNDS; i++) {
    let r;
    try {
      r = await round(desktop, i);
    } catch (e) {
      r = { kind: '?', expected: [], offered: [], lost: [], error: String(e.message ?? e).split('\n')[0], log: [] };
    }
    results.push(r);
    const state = r.error ? `error (${r.error})` : r.lost.length ? `LOST ${r.lost.join('; ')}` : 'ok';
    console.log(
      `round ${String(i).padStart(2)}: kill -9 of the ${r.kind === 'web' ? 'web process' : 'program'} after ${r.log.length} actions; ` +
        `dirty and idle: [${r.expected.join(', ')}], offered: [${r.offered.join(', ')}]: ${state}`,
    );
    if (r.lost.length || r.error) console.log(`  actions: ${r.log.join(', ')}`);
  }
} finally {
  await desktop.stop();
}
const lost = results.filter((r) => r.lost.length).length;
const errors = results.filter((r) => r.error).length;
const checked = results.reduce((n, r) => n + r.expected.length, 0);
console.log(
  `\nSEED=${SEED} IDLE_MS=${IDLE_MS}: ${results.length} rounds, ${checked} unsaved idle tabs checked, ` +
    `${lost} rounds lost text, ${errors} rounds did not run through`,
);
process.exit(lost ? 1 : 0);
