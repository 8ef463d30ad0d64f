// Where writers work, on the rich note (bench/lib/rich_corpus.mjs), side by side
// in one run with the bare CodeMirror 6 editor of the page benchmark:
//   - one typed letter, the editor's own work (dispatch to updated DOM) in
//     the middle of the note, with the preview on, off (the preview slot
//     emptied) and in the bare editor, at 10 KB, 100 KB, 400 KB, 1 MB and
//     2.9 MB; and real keys (xdotool) to the end of the next frame at 10 KB,
//     100 KB and 400 KB;
//   - one cursor move (a line down or up), the same way;
//   - PROFILE=1: at 10 KB and 2.9 MB (PROFILE_AT=bytes,... for others), where the program's letter and move
//     go, state field by field, plugin by plugin, listener by listener and
//     the editor's own steps (bench/lib/page_profile.mjs), with the preview
//     on and off, and two counts per letter and move beside the bare
//     editor's: the DOM nodes the editor wrote, the decoration ranges it
//     was handed anew;
//   - Ctrl+End (a real key) in the 1 MB note until its end is drawn from
//     the syntax tree (the program: the preview's last rule; the bare
//     editor: the tree reaching the end);
//   - the outline of a note of 20,000 headings: the entries listed 2 s and
//     20 s after the note is opened;
//   - embedding a 627 KB note ("![[big.md]]"): from the opening of the note
//     that embeds it to the frame filled on the screen and to the whole note
//     drawn (timed from outside, in steps of 0.1 s, up to 120 s), and the
//     longest time between two frames meanwhile;
//   - 50 tabs of the 100 KB note: a tab switch, its own work (the click's
//     handler to updated DOM) against the bare editor's taking a new state
//     of the same text;
//   - a note holding a table of 20,000 rows and 4 columns (ONLY=bigtable):
//     opening it to the frame with the table drawn (the bare editor: to the
//     frame with its text), the web process's memory (RSS) before and
//     after, one typed letter and one cursor move (own work) in the
//     paragraph right after the table and in the table's text, real keys
//     in a cell far down, Enter there (the cell written back), in the
//     paragraph after the table and Up/Down across it, and a scroll step
//     through the table to the end of the next frame.
//
//   node bench/rich_bench.mjs                 (needs build/nibrel: ./dev build)
//   NIBREL=/path/to/nibrel node bench/rich_bench.mjs     (another build of the program)
//   ONLY=jump,outline,embed,tabs node bench/rich_bench.mjs  (some parts only;
//                                            ONLY=moves: the cursor moves without the typing)
//   ONLY=typing PROFILE=1 node bench/rich_bench.mjs   (typing and moves with their split)
//   SIZES=10000,100000 ONLY=typing node bench/rich_bench.mjs   (some sizes only)
//   PROFILE_AT=400000,1000000 (the sizes of the split), SETTLE=0 (letters and moves timed from an unmeasured view),
//   EVEN_KEYS=0 (the bare window's real keys without its unmeasured round first),
//   WARM=0 (a window just raised measured at once), BARE_PARSED=0 (the bare editor's parser left where it stopped),
//   LAID_OUT=0 (a letter's and a move's own work to the updated DOM only, not laid out: see DISPATCH_COST),
//   RESTORE=0 (the typed letters left in the line after each round)
//
// Writes the figures to standard output as Markdown tables.
import { writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { AFTER_FRAME, DISPATCH_COST, PROGRAM_VIEW, SETTLE_AT, SET_PREVIEW, benchDesktop, f2, front as raise, launchBoth, mean, measureKeys, openInBare, openInProgram, rssMiB, stats, typeAndMeasure, webProcessBelow } from './page_bench.mjs';
import { bigTableNote, richNote, sizeName, writeRichAssets } from './lib/rich_corpus.mjs';
import { READ_TIMES, WRAP } from './lib/page_profile.mjs';

const binary = process.env.NIBREL ?? BINARY;
const N = 60; // letters or moves per window, mode and turn
const TURNS = 3;
const SIZES = (process.env.SIZES ?? '10000,100000,400000,1000000,2900000').split(',').map(Number);
const REAL_KEYS_AT = new Set([10_000, 100_000, 400_000]);
const PROFILE = process.env.PROFILE === '1';
// SETTLE=0: the timed letters and moves start right after the cursor is put in place, before the editor has
// measured the view there (as this benchmark did before), so that with the preview just switched each move
// places the viewport anew, and the first letter lays out the whole redrawn content.
const SETTLE = process.env.SETTLE !== '0';
// EVEN_KEYS=0: the bare window's real keys without its unmeasured round (the old way).
const EVEN_KEYS = process.env.EVEN_KEYS !== '0';
// A window raised from behind the other draws every frame of its next hundred or so keys at several times
// the engine's cost (its compositing and the X server's part; the bare window as much as the program's),
// so the real keys of a window just raised start with one unmeasured round. WARM=0: without it (the old
// way, where only the bare window had one).
const WARM = process.env.WARM !== '0';
// The bare editor's parser is taken as far as its own idle parsing goes (the view and 100,000 characters
// past it), as the program's is: left alone in this benchmark it stopped where it had got to from the top
// of the note, so in the middle it parsed on every letter and drew the text with no highlighting.
// BARE_PARSED=0: left as it was (the old way).
const BARE_PARSED = process.env.BARE_PARSED !== '0';
// LAID_OUT=0: own work to the updated DOM only. By default it runs to the DOM
// laid out, so that every window and mode counts the engine's layout of the
// change, not only those where the editor's writing of the selection forced it.
const LAID_OUT = process.env.LAID_OUT !== '0';
// The typed letters are taken out again after each round (untimed), so that
// each window and mode types into the line as long as the others: the
// program's line took two rounds a turn, the bare editor's one, and a longer
// line takes longer to lay out. RESTORE=0: the letters stay (the old way).
const OWN = { laidOut: LAID_OUT, restore: process.env.RESTORE !== '0' };
const PROFILE_AT = new Set((process.env.PROFILE_AT ?? '10000,2900000').split(',').map(Number));
const MODES = ['on', 'off', 'bare'];
const PARSE_BARE = `window.bareParseAll(); return window.bareTreeLength();`;
// ONLY=jump,outline,embed,tabs leaves the typing out; ONLY=moves times the moves alone.
const ONLY = new Set((process.env.ONLY ?? 'typing,jump,outline,embed,tabs,bigtable').split(','));
const KINDS = ONLY.has('typing') ? ['typing', 'moves'] : ONLY.has('moves') ? ['moves'] : [];


// In the page: the first line of running text past the middle of the note.
const MIDDLE = `view.state.doc.toString().indexOf('This is', view.state.doc.length >> 1)`;

// Resolves with the time from the next key-down of Ctrl+End to the frame in
// which the end is drawn from the syntax tree (-1 after 25 s): in the program
// the last chapter's rule drawn by the preview, in the bare editor the tree
// reaching the end.
const JUMP_DRAWN = (drawn) => `
  const done = arguments[0];
  const unheard = setTimeout(() => done(-1), 28000);
  window.addEventListener('keydown', function onKey(e) {
    if (e.key !== 'End' || !e.ctrlKey) return;
    window.removeEventListener('keydown', onKey, true);
    clearTimeout(unheard);
    const t0 = performance.now();
    const check = () => {
      if (${drawn}) done(performance.now() - t0);
      else if (performance.now() - t0 > 25000) done(-1);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  }, true);`;

/** A note of `count` headings: the rich note's sections with short headed parts between them. */
function headingsNote(count) {
  const rich = richNote(1_000_000);
  const sections = rich.split(/\n(?=# 第 )/);
  const headings = (rich.match(/^#{1,6} /gm) ?? []).length;
  const extra = count - headings;
  const per = Math.ceil(extra / (sections.length - 1));
  let made = 0;
  const out = [sections[0]];
  for (let i = 1; i < sections.length; i++) {
    for (let k = 0; k < per && made < extra; k++, made++) out.push(`\n## 小节 ${made + 1} Part ${made + 1}\n\nA short part with **bold** and [[a link]].\n`);
    out.push('\n' + sections[i]);
  }
  return out.join('');
}

const TABLE_ROWS = 20_000;

// In the page: opens the file `path` and records in window.__drawn the time
// to the end of the frame in which its table is drawn (-1 after 90 s).
const OPEN_TABLE = `${AFTER_FRAME}
  const path = arguments[0];
  window.__drawn = null;
  const t0 = performance.now();
  const check = () => {
    if (document.getElementById('filepath').textContent === path && document.querySelector('#editor .cm-md-table td')) afterFrame(t0, (ms) => (window.__drawn = ms));
    else if (performance.now() - t0 > 90000) window.__drawn = -1;
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
  window.__nibrel.emit('open-file', [path]);`;

// In the page: scroll step `i`, to 2,000 px times `i` below the top of the
// line holding `start`; resolves at the end of the next frame.
const SCROLL_STEP = (view, start) => `${AFTER_FRAME}
  const view = ${view};
  const [i, done] = arguments;
  const t0 = performance.now();
  view.scrollDOM.scrollTop = view.lineBlockAt(${start}).top + 2000 * i;
  afterFrame(t0, done);`;

async function scrollSteps(win, view, start, n) {
  const times = [];
  for (let i = 0; i < n; i++) {
    times.push(await win.asyncScript(SCROLL_STEP(view, start), i));
    await sleep(50);
  }
  return times;
}

/** The table of 20,000 rows: see the head of this file. */
async function bigTableBench({ desktop, app, bare, base, front }) {
  const text = bigTableNote(TABLE_ROWS);
  const r = { bytes: Buffer.byteLength(text), open: { program: [], bare: [] }, rss: {}, own: {}, keys: {} };
  const web = { program: webProcessBelow(app.pid()), bare: webProcessBelow(bare.driverPid) };
  r.rss.before = { program: rssMiB(web.program), bare: rssMiB(web.bare) };
  for (let run = 0; run < 2; run++) {
    writeFileSync(join(desktop.work, `table-${run}.md`), text);
    await app.script(OPEN_TABLE, desktop.path(`table-${run}.md`));
    let drawn = null;
    while ((drawn = await app.script('return window.__drawn')) === null) await sleep(100);
    r.open.program.push(drawn);
    r.open.bare.push(await openInBare(bare, `${base}/doc/table-${run}.md`));
  }
  await sleep(3000);
  r.rss.after = { program: rssMiB(web.program), bare: rssMiB(web.bare) };
  const after = `view.state.doc.toString().indexOf('A paragraph after')`;
  const inTable = `view.state.doc.line(view.state.doc.lines >> 1).from`;
  for (const [label, start] of [['beside', after], ['in the table', inTable]]) {
    r.own[label] = {};
    for (const [who, win, view] of [['program', app, PROGRAM_VIEW], ['bare', bare, 'window.bareView']]) {
      r.own[label][who] = {};
      for (const kind of ['typing', 'moves']) r.own[label][who][kind] = await win.script(DISPATCH_COST(view, start, OWN), kind, 30);
    }
  }
  // The table drawn again: the cursor leaves it.
  await app.script(`const view = ${PROGRAM_VIEW}; view.dispatch({ selection: { anchor: 0 }, scrollIntoView: true });`);
  await sleep(2000);
  const firstRow = after.replace('A paragraph after', '| 1 |');
  r.scroll = { program: await scrollSteps(app, PROGRAM_VIEW, firstRow, 20), bare: await scrollSteps(bare, 'window.bareView', firstRow, 20) };
  // Real keys: a cell in the middle of the table, shown by scrolling there.
  front(app);
  r.keys.cell = [];
  r.keys.enter = [];
  await app.script(`const view = ${PROGRAM_VIEW}; const b = view.lineBlockAt(${inTable}); view.scrollDOM.scrollTop = b.top + b.height / 2;`);
  for (let i = 0; i < 4; i++) {
    await sleep(1000);
    const id = await app.script(`const e = document.getElementById('editor').getBoundingClientRect();
      const td = document.elementFromPoint(e.left + e.width / 3, e.top + e.height / 2 + 40 * arguments[0])?.closest('td');
      if (!td) return null;
      td.id = 'bench-cell-' + arguments[0];
      return td.id;`, i);
    if (!id) break;
    await app.click(`#${id}`);
    await sleep(300);
    r.keys.cell.push(...(await typeAndMeasure(desktop, app, 10, true)));
    r.keys.enter.push(...(await measureKeys(app, '^Enter$', () => desktop.xdotool('key', 'Return'), 1)));
  }
  // Real keys in the paragraph after the table, and Up and Down across it.
  for (const [who, win, view] of [['program', app, PROGRAM_VIEW], ['bare', bare, 'window.bareView']]) {
    front(win);
    await win.script(`const view = ${view}; view.dispatch({ selection: { anchor: view.state.doc.lineAt(${after}).to }, scrollIntoView: true }); view.focus();`);
    await sleep(500);
    r.keys[`beside ${who}`] = await typeAndMeasure(desktop, win, 30, true);
    await measureKeys(win, '^BackSpace$', () => desktop.xdotool('key', '--delay', '40', ...Array(30).fill('BackSpace')), 30);
    const moves = Array(5).fill(['Up', 'Up', 'Up', 'Down', 'Down', 'Down']).flat();
    r.keys[`moves ${who}`] = await measureKeys(win, '^Arrow(Up|Down)$', () => desktop.xdotool('key', '--delay', '60', ...moves), moves.length);
  }
  r.rss.end = { program: rssMiB(web.program), bare: rssMiB(web.bare) };
  return r;
}

function bigTableLines(r) {
  const lines = ['', `A note with a table of ${TABLE_ROWS} rows, 4 columns (${(r.bytes / 1e6).toFixed(2)} MB)`, ''];
  const f0 = (v) => v.toFixed(0);
  lines.push('| | program | bare CM6 | program/bare |', '| --- | ---: | ---: | ---: |');
  const row = (label, p, b, f = f2) => lines.push(`| ${label} | ${f(p)} | ${f(b)} | ${f2(p / b)} |`);
  r.open.program.forEach((p, i) => row(`opening to the table drawn, run ${i + 1} (ms)`, p, r.open.bare[i], f0));
  for (const at of ['before', 'after', 'end']) row(`web process RSS ${{ before: 'before opening', after: 'opened', end: 'after the keys' }[at]} (MiB)`, r.rss[at].program, r.rss[at].bare, f0);
  for (const [label, own] of Object.entries(r.own)) {
    row(`one letter ${label}, own work (mean ms)`, mean(own.program.typing), mean(own.bare.typing));
    row(`one cursor move ${label}, own work (mean ms)`, mean(own.program.moves), mean(own.bare.moves));
  }
  const sp = stats(r.scroll.program);
  const sb = stats(r.scroll.bare);
  row('a scroll step of 2,000 px to the next frame, p50 (ms)', sp.p50, sb.p50);
  row('the same, max (ms)', sp.max, sb.max);
  lines.push('', 'Real keys (xdotool) to the end of the next frame (ms)', '', '| | n | p50 | p95 | max |', '| --- | ---: | ---: | ---: | ---: |');
  for (const [label, xs] of Object.entries(r.keys)) {
    const s = stats(xs);
    lines.push(s.n ? `| ${label === 'cell' ? 'letter in a cell mid-table (program)' : label === 'enter' ? 'Enter in that cell (program)' : label} | ${s.n} | ${f0(s.p50)} | ${f0(s.p95)} | ${f0(s.max)} |` : `| ${label} | 0 | — | — | — |`);
  }
  return lines;
}

/**
 * The split of the letters and moves of `kinds` (PROFILE=1): for the program
 * with the preview on and off and for the bare editor, each part's mean ms
 * and the counts per letter or move (see bench/lib/page_profile.mjs).
 */
async function profileRun(app, bare, kinds) {
  const r = {};
  for (const mode of MODES) {
    const win = mode === 'bare' ? bare : app;
    const view = mode === 'bare' ? 'window.bareView' : PROGRAM_VIEW;
    if (mode !== 'bare') await app.script(SET_PREVIEW, mode === 'on');
    r[mode] = {};
    for (const kind of kinds) {
      await win.script(WRAP(view));
      if (SETTLE) await win.asyncScript(SETTLE_AT(view, MIDDLE));
      if (mode === 'bare' && BARE_PARSED) await bare.script(PARSE_BARE);
      await win.script(READ_TIMES);
      const times = await win.script(DISPATCH_COST(view, MIDDLE, OWN), kind, N);
      const { parts, counts } = await win.script(READ_TIMES);
      r[mode][kind] = { total: mean(times), parts: parts.map(([k, v]) => [k, v / N]), counts: Object.fromEntries(Object.entries(counts).map(([k, v]) => [k, v / N])) };
    }
  }
  await app.script(SET_PREVIEW, true);
  return r;
}

const COUNTS = [
  ['nodes', 'DOM nodes the editor wrote'],
  ['ranges', 'decoration ranges handed anew'],
  ['compared', 'ranges in chunks the editor compares whatever changed'],
  ['layers', 'layers of those sets it walks, a cursor each (both comparisons)'],
  ['heightNodes', 'nodes of the height map (walked whole on every update)'],
  ['updates', 'view updates'],
  ['measures', 'measures asked for'],
  ['selectionWrites', 'writes of the page\'s selection'],
];

function profileLines(name, r) {
  const lines = [];
  for (const kind of Object.keys(r.on)) {
    const what = kind === 'typing' ? 'letter' : 'move';
    lines.push('', `Split of one ${what}, ${name} note (mean ms of ${N}; the parts of 0.02 ms and more)`, '', '| part | preview on | preview off |', '| --- | ---: | ---: |');
    const off = new Map(r.off[kind].parts);
    for (const [k, v] of r.on[kind].parts) if (v >= 0.02 || off.get(k) >= 0.02) lines.push(`| ${k.replace(/\|/g, '/')} | ${f2(v)} | ${off.has(k) ? f2(off.get(k)) : '—'} |`);
    lines.push(`| the whole ${what} (dispatch to updated DOM) | ${f2(r.on[kind].total)} | ${f2(r.off[kind].total)} |`);
    lines.push('', `The same ${what} in the bare editor (its parts are named by its own bundle)`, '', '| part | bare CM6 |', '| --- | ---: |');
    for (const [k, v] of r.bare[kind].parts) if (v >= 0.02) lines.push(`| ${k.replace(/\|/g, '/')} | ${f2(v)} |`);
    lines.push(`| the whole ${what} | ${f2(r.bare[kind].total)} |`);
    lines.push('', `Per ${what}, ${name} note: counts`, '', '| | preview on | preview off | bare CM6 |', '| --- | ---: | ---: | ---: |');
    for (const [key, label] of COUNTS) lines.push(`| ${label} | ${MODES.map((m) => (r[m][kind].counts[key] ?? 0).toFixed(1)).join(' | ')} |`);
  }
  return lines;
}

async function main() {
  const loadBefore = loadavg()[0];
  const { desktop, server, base } = await benchDesktop();
  writeRichAssets(desktop.work);
  const out = { own: {}, keys: {}, profile: {}, jump: {}, outline: {}, embed: null, tabs: {} };
  try {
    for (const bytes of SIZES) writeFileSync(join(desktop.work, `rich-${sizeName(bytes)}.md`), richNote(bytes));
    const { app, bare } = await launchBoth(desktop, base, binary);
    const front = (win) => raise(desktop, win);

    // ---- typing and moving
    for (const bytes of KINDS.length ? SIZES : []) {
      const name = sizeName(bytes);
      await openInProgram(app, desktop.path(`rich-${name}.md`));
      await app.click('#editor .cm-content');
      await openInBare(bare, `${base}/doc/rich-${name}.md`);
      await bare.click('.cm-content');
      await sleep(2000);
      const own = { typing: { on: [], off: [], bare: [] }, moves: { on: [], off: [], bare: [] } };
      const keys = { on: [], off: [], bare: [] };
      // The window last raised, and the program window's rounds of real keys this turn.
      let inFront = null;
      for (let turn = 0; turn < TURNS; turn++) {
        console.error(`${name}: turn ${turn + 1} of ${TURNS}`);
        let programRounds = 0;
        for (const mode of MODES) {
          const win = mode === 'bare' ? bare : app;
          if (mode !== 'bare') await app.script(SET_PREVIEW, mode === 'on');
          const view = mode === 'bare' ? 'window.bareView' : PROGRAM_VIEW;
          for (const kind of KINDS) {
            if (SETTLE) await win.asyncScript(SETTLE_AT(view, MIDDLE));
            if (mode === 'bare' && BARE_PARSED) await bare.script(PARSE_BARE);
            own[kind][mode].push(...(await win.script(DISPATCH_COST(view, MIDDLE, OWN), kind, N)));
          }
          if (REAL_KEYS_AT.has(bytes) && KINDS.includes('typing')) {
            front(win);
            await win.script(`const view = ${mode === 'bare' ? 'window.bareView' : PROGRAM_VIEW}; view.dispatch({ selection: { anchor: view.state.doc.lineAt(${MIDDLE}).to }, scrollIntoView: true }); view.focus();`);
            await sleep(300);
            if (mode === 'bare' && BARE_PARSED) await bare.script(PARSE_BARE);
            await sleep(300);
            // A window just raised has an unmeasured round first (WARM). A web
            // process gets slower the more keys it has had (the engine's own,
            // bare window too): the bare window has as many rounds a turn as
            // the program's window (on, off), so that each is measured after
            // about as many keys as the others.
            const rounds = [...(WARM && win !== inFront ? [false] : []), true];
            inFront = win;
            if (mode === 'bare' && EVEN_KEYS) while (rounds.length < Math.max(2, programRounds)) rounds.unshift(false);
            else if (mode !== 'bare') programRounds += rounds.length;
            for (const measured of rounds) {
              const typed = await typeAndMeasure(desktop, win, 30);
              if (measured) keys[mode].push(...typed);
              await measureKeys(win, '^BackSpace$', () => desktop.xdotool('key', '--delay', '20', ...Array(30).fill('BackSpace')));
            }
          }
        }
      }
      await app.script(SET_PREVIEW, true);
      out.own[name] = own;
      if (REAL_KEYS_AT.has(bytes) && KINDS.includes('typing')) out.keys[name] = keys;
      if (PROFILE && PROFILE_AT.has(bytes)) out.profile[name] = await profileRun(app, bare, KINDS);
      await sleep(3500); // the recovery write of the typed text
    }

    // ---- Ctrl+End in the 1 MB note
    const ruleSeen = `(() => { const v = ${PROGRAM_VIEW}; const r = document.querySelectorAll('#editor .cm-md-hr'); const last = r[r.length - 1]; return !!last && v.posAtDOM(last) > v.state.doc.length - 3000; })()`;
    for (const [label, win, open, drawn] of !ONLY.has('jump') ? [] : [
      // A copy per run: the program only switches to a note open already.
      ['program', app, (run) => openInProgram(app, desktop.path(`jump-${run}.md`)), ruleSeen],
      ['bare', bare, (run) => openInBare(bare, `${base}/doc/jump-${run}.md`), 'window.bareTreeLength() === window.bareView.state.doc.length'],
    ]) {
      out.jump[label] = [];
      for (let run = 0; run < 2; run++) {
        writeFileSync(join(desktop.work, `jump-${run}.md`), richNote(1_000_000));
        await open(run);
        await win.click(label === 'bare' ? '.cm-content' : '#editor .cm-content');
        front(win);
        await win.script(`const v = ${label === 'bare' ? 'window.bareView' : PROGRAM_VIEW}; v.dispatch({ selection: { anchor: 0 }, scrollIntoView: true }); v.focus();`);
        await sleep(3000);
        const result = win.asyncScript(JUMP_DRAWN(drawn));
        await sleep(200);
        desktop.xdotool('key', 'ctrl+End');
        out.jump[label].push(await result);
      }
    }

    // ---- the outline of 20,000 headings
    if (ONLY.has('outline')) {
    const many = headingsNote(20_000);
    writeFileSync(join(desktop.work, 'headings.md'), many);
    await app.click('#tab-outline');
    await openInProgram(app, desktop.path('headings.md'));
    const count = () => app.script(`return document.querySelectorAll('#outline .outline-item').length`);
    await sleep(2000);
    out.outline.at2 = await count();
    await sleep(18000);
    out.outline.at20 = await count();
    out.outline.total = (many.match(/^#{1,6} /gm) ?? []).length;
    out.outline.bytes = Buffer.byteLength(many);
    }

    // ---- embedding a 627 KB note
    if (ONLY.has('embed')) {
    writeFileSync(join(desktop.work, 'big.md'), richNote(627_000));
    writeFileSync(join(desktop.work, 'embeds-big.md'), '# 嵌入\n\nBefore the embed.\n\n![[big.md]]\n\nAfter the embed.\n');
    // The longest time between two frames from the opening on.
    await app.script(`window.__gap = 0; let last = performance.now();
      const tick = (t) => { window.__gap = Math.max(window.__gap, t - last); last = t; if (!window.__gapDone) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);`);
    // Timed from here: the page may be too busy to time itself.
    const t0 = performance.now();
    await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, desktop.path('embeds-big.md'));
    // Filled: the frame holds drawn text and nothing on the screen waits to be drawn.
    const filled = `const body = document.querySelector('#editor .cm-transclude-body');
      if (!body || body.childElementCount <= 3) return false;
      const screen = document.querySelector('#editor .cm-scroller').getBoundingClientRect();
      return [...body.querySelectorAll('.cm-transclude-pending')].every((p) => { const r = p.getBoundingClientRect(); return r.bottom <= screen.top || r.top >= screen.bottom; });`;
    const whole = `const body = document.querySelector('#editor .cm-transclude-body'); return !!body && body.childElementCount > 3 && !body.querySelector('.cm-transclude-pending')`;
    while (!(await app.script(filled)) && performance.now() - t0 < 120_000) await sleep(100);
    out.embed = { filled: performance.now() - t0 };
    while (!(await app.script(whole)) && performance.now() - t0 < 120_000) await sleep(100);
    out.embed.whole = performance.now() - t0;
    out.embed.gap = await app.script(`window.__gapDone = true; return window.__gap`);
    out.embed.text = await app.script(`return document.querySelector('#editor .cm-transclude-body').textContent.length`);
    }

    // ---- 50 tabs
    if (ONLY.has('tabs')) {
    const tabText = richNote(100_000);
    for (let i = 0; i < 50; i++) writeFileSync(join(desktop.work, `tab-${i}.md`), tabText);
    for (let i = 0; i < 50; i++) await openInProgram(app, desktop.path(`tab-${i}.md`));
    await sleep(2000);
    out.tabs.program = await app.asyncScript(
      `${AFTER_FRAME}
       const done = arguments[0];
       const tabs = [...document.querySelectorAll('#tabbar .tab')];
       const own = [], frame = [];
       let i = 0;
       const next = () => {
         if (i >= 30) return done({ own, frame });
         const tab = tabs[(i * 7) % tabs.length];
         i++;
         const t0 = performance.now();
         tab.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
         tab.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
         tab.dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0 }));
         own.push(performance.now() - t0);
         afterFrame(t0, (ms) => { frame.push(ms); setTimeout(next, 100); });
       };
       next();`,
    );
    out.tabs.bare = await bare.asyncScript(
      `${AFTER_FRAME}
       const [text, done] = arguments;
       const own = [], frame = [];
       let i = 0;
       const next = () => {
         if (i++ >= 30) return done({ own, frame });
         const t0 = performance.now();
         window.bareOpen(text);
         own.push(performance.now() - t0);
         afterFrame(t0, (ms) => { frame.push(ms); setTimeout(next, 100); });
       };
       next();`,
      tabText,
    );
    }
    if (ONLY.has('bigtable')) out.bigtable = await bigTableBench({ desktop, app, bare, base, front });
    await app.quit();
    await bare.quit();
  } finally {
    server.close();
    await desktop.stop();
  }

  const lines = [`${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after; program ${binary}`];
  for (const [kind, title] of [
    ['typing', `One typed letter in the middle of the note, the editor's own work (${LAID_OUT ? 'to the DOM laid out' : 'to the updated DOM, not laid out'}; mean ms; ${N * TURNS} per window and mode)`],
    ['moves', 'One cursor move, the same way (mean ms)'],
  ].filter(([kind]) => KINDS.includes(kind))) {
    lines.push('', title, '', '| note | preview on | preview off | bare CM6 | on/bare | on/off | off/bare |', '| --- | ---: | ---: | ---: | ---: | ---: | ---: |');
    for (const [name, own] of Object.entries(out.own)) {
      const [on, off, b] = MODES.map((m) => mean(own[kind][m]));
      lines.push(`| ${name} | ${f2(on)} | ${f2(off)} | ${f2(b)} | ${f2(on / b)} | ${f2(on / off)} | ${f2(off / b)} |`);
    }
    const names = Object.keys(out.own);
    const at = (n) => mean(out.own[n][kind].on);
    if (names.length >= 3) lines.push('', `preview on, ${names.at(-3)} against ${names[0]}: ${f2(at(names.at(-3)) / at(names[0]))}x`);
  }
  for (const [name, keys] of Object.entries(out.keys)) {
    lines.push('', `Real keys (xdotool) in the middle of the ${name} note to the end of the next frame (ms)`, '', '| | preview on | preview off | bare CM6 |', '| --- | ---: | ---: | ---: |');
    const s = MODES.map((m) => stats(keys[m]));
    const q = (x, k) => (x.n ? x[k].toFixed(0) : '—');
    lines.push(`| p50 | ${s.map((x) => q(x, 'p50')).join(' | ')} |`, `| p95 | ${s.map((x) => q(x, 'p95')).join(' | ')} |`);
  }
  for (const [name, r] of Object.entries(out.profile)) lines.push(...profileLines(name, r));
  writeFileSync(join(process.env.OUT_JSON ?? '/dev/null'), JSON.stringify(out));
  if (out.jump.program) lines.push('', 'Ctrl+End in the 1 MB note until its end is drawn from the syntax tree (ms, two runs; -1: not within 25 s)', '', '| program | bare CM6 |', '| ---: | ---: |');
  if (out.jump.program) lines.push(`| ${out.jump.program.map((v) => v.toFixed(0)).join(', ')} | ${out.jump.bare.map((v) => v.toFixed(0)).join(', ')} |`);
  if (out.outline.total) lines.push('', `The outline of a note of ${out.outline.total} headings (${(out.outline.bytes / 1e6).toFixed(2)} MB)`, '', '| listed 2 s after opening | 20 s after |', '| ---: | ---: |', `| ${out.outline.at2} | ${out.outline.at20} |`);
  if (out.embed !== null) {
    lines.push('', 'Embedding a 627 KB note (ms from the opening; the longest time between two frames meanwhile)', '', '| frame filled on the screen | the whole note drawn | longest frame | characters shown |', '| ---: | ---: | ---: | ---: |');
    lines.push(`| ${out.embed.filled.toFixed(0)} | ${out.embed.whole.toFixed(0)} | ${out.embed.gap.toFixed(0)} | ${out.embed.text} |`);
  }
  if (out.tabs.program) lines.push('', 'A switch between 50 tabs of the 100 KB note (ms; 30 switches) against the bare editor taking a new state of the same text', '', '| | own work p50 | own p95 | to the next frame p50 | frame p95 |', '| --- | ---: | ---: | ---: | ---: |');
  for (const [who, r] of Object.entries(out.tabs)) {
    const o = stats(r.own);
    const fr = stats(r.frame);
    lines.push(`| ${who} | ${o.p50.toFixed(1)} | ${o.p95.toFixed(1)} | ${fr.p50.toFixed(1)} | ${fr.p95.toFixed(1)} |`);
  }
  if (out.bigtable) lines.push(...bigTableLines(out.bigtable));
  console.log(lines.join('\n'));
}

await main();
