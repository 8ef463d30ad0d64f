// A note of 200 local pictures in the live preview, two builds side by side
// in one run (bench/lib/builds.mjs): the time from the open to every picture
// drawn, and the memory of the web process and of the program after it.
//
//   BEFORE=/path/to/older/nibrel node bench/pictures_bench.mjs     (needs build/nibrel: ./dev build)
//   TURNS=3 BEFORE=… node bench/pictures_bench.mjs
//
// The pictures are 40 photos made once with ImageMagick into bench/out/pictures/
// (20 JPEG of 1200×900 to 2400×1800, 20 PNG of 360×270 to 640×480, 100 to
// 900 KB), each copied to five files of its own bytes (a few bytes after the
// picture's end), so that no two of the 200 files are the same. Every tenth
// picture is an embed ("![[…]]"), the others Markdown images.
//
// "All drawn": the page opens the note and, each frame, looks at the pictures
// the editor has drawn (only those near the screen are); when every one of
// them is complete with a natural width above 0 (every embed holding its
// picture), it scrolls down a screen, until the end of the note, where all 200
// must have been seen drawn. The time runs from the open command to that
// frame ("first screen": the first frame with every picture drawn then drawn,
// before any scroll); beside it the longest time between two frames meanwhile
// and the bytes of the native channel's answers (the pictures' data URLs, for
// a build that sends them). The memory (VmRSS) is read before the open and
// 3 s after the end, the peak (VmHWM) then too.
import { execFile } from 'node:child_process';
import { copyFileSync, appendFileSync, existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Desktop, ROOT, launchAfterFirstStart, sleep } from '../tests/e2e/harness.mjs';
import { peakMiB, rssMiB, webProcessBelow } from './page_bench.mjs';
import { compareBuilds, seconds } from './lib/builds.mjs';

const COUNT = 200;
const BASES = 40;
const CACHE = join(ROOT, 'bench', 'out', 'pictures');

const base = (i) => (i % 2 ? `photo-${i}.png` : `photo-${i}.jpg`);

/** The 40 photos, made once (fractal clouds look like photos to a coder: little to squeeze). */
async function makeBases() {
  mkdirSync(CACHE, { recursive: true });
  const run = promisify(execFile);
  const todo = Array.from({ length: BASES }, (_, i) => i).filter((i) => !existsSync(join(CACHE, base(i))));
  const one = async (i) => {
    const step = Math.floor(i / 2) / (BASES / 2 - 1);
    const [w, h] = i % 2 ? [360 + Math.round(280 * step), 270 + Math.round(210 * step)] : [1200 + Math.round(1200 * step), 900 + Math.round(900 * step)];
    const out = join(CACHE, base(i));
    await run('convert', ['-seed', String(i + 1), '-size', `${w}x${h}`, 'plasma:fractal', ...(i % 2 ? [] : ['-quality', '85']), `${i % 2 ? 'PNG24' : 'JPEG'}:${out}.tmp`]);
    await run('mv', [`${out}.tmp`, out]);
  };
  for (let k = 0; k < todo.length; k += 4) await Promise.all(todo.slice(k, k + 4).map(one));
}

const picture = (i) => `pics/p${i}.${base(i % BASES).split('.').pop()}`;

function noteText() {
  const parts = ['# 两百张图片', ''];
  for (let i = 0; i < COUNT; i++) {
    parts.push(`## 第 ${i + 1} 张`, '', '一段说明文字，带一点 **粗体** 和 `代码`。', '');
    parts.push(i % 10 === 9 ? `![[${picture(i)}]]` : `![p${i}](${picture(i)})`, '');
  }
  return parts.join('\n');
}

function writePictures(desktop) {
  mkdirSync(desktop.path('pics'), { recursive: true });
  for (let i = 0; i < COUNT; i++) {
    const to = desktop.path(picture(i));
    copyFileSync(join(CACHE, base(i % BASES)), to);
    appendFileSync(to, `copy ${i}`);
  }
}

const OPEN_AND_SCROLL = `
  const [path, count, length] = arguments;
  const h = window.webkit.messageHandlers.nibrel;
  const real = h.postMessage.bind(h);
  const stats = (window.__pictures = { done: false, ms: 0, first: 0, longest: 0, answered: 0, seen: 0, broken: 0, keep: [window.webkit.messageHandlers, h] });
  h.postMessage = (m) => real(m).then((r) => { stats.answered += r?.json?.length ?? 0; return r; });
  const seen = new Set();
  let wait = 0;
  let last = performance.now();
  const t0 = last;
  const tick = (now) => {
    stats.longest = Math.max(stats.longest, now - last);
    last = now;
    const content = document.querySelector('#editor .cm-content');
    const view = content && content.cmTile.root.view;
    if (!view || view.state.doc.length !== length) return requestAnimationFrame(tick);
    stats.broken = document.querySelectorAll('#editor .cm-md-img.broken, #editor .cm-transclude-err').length;
    const imgs = [...document.querySelectorAll('#editor .cm-md-img img, #editor .cm-transclude-body img')];
    const waiting = [...document.querySelectorAll('#editor .cm-transclude-body')].some((b) => !b.querySelector('img'));
    if (waiting || stats.broken || !imgs.every((i) => i.complete && i.naturalWidth > 0)) return requestAnimationFrame(tick);
    for (const i of imgs) seen.add(i.alt);
    stats.seen = seen.size;
    if (!stats.first) stats.first = performance.now() - t0;
    // The editor draws what a scroll brings near the screen in the next frames.
    if (wait-- > 0) return requestAnimationFrame(tick);
    const scroller = view.scrollDOM;
    const max = scroller.scrollHeight - scroller.clientHeight;
    if (scroller.scrollTop >= max - 1) {
      if (seen.size >= count) {
        stats.ms = performance.now() - t0;
        stats.done = true;
        return;
      }
      scroller.scrollTop = 0;
    } else {
      scroller.scrollTop = Math.min(max, scroller.scrollTop + scroller.clientHeight);
    }
    wait = 2;
    requestAnimationFrame(tick);
  };
  window.__nibrel.emit('open-file', [path]);
  requestAnimationFrame(tick);`;

async function measure(binary) {
  const desktop = await Desktop.start();
  let app;
  try {
    const text = noteText();
    desktop.write({ 'pictures.md': text });
    writePictures(desktop);
    app = await launchAfterFirstStart(desktop, { binary });
    await sleep(2000);
    const web = webProcessBelow(app.pid());
    const before = { web: rssMiB(web), ui: rssMiB(app.pid()) };
    await app.script(OPEN_AND_SCROLL, desktop.path('pictures.md'), COUNT, text.length);
    await app.waitFor(() => app.script('return window.__pictures.done'), {
      what: 'every picture drawn',
      timeout: 600_000,
      interval: 250,
    }).catch(async (e) => {
      e.message += ` ${JSON.stringify(await app.script('const { keep, ...s } = window.__pictures; return s'))}`;
      throw e;
    });
    const got = await app.script('const { keep, ...s } = window.__pictures; return s');
    await sleep(3000);
    return { ...got, before, web: rssMiB(web), ui: rssMiB(app.pid()), webPeak: peakMiB(web), uiPeak: peakMiB(app.pid()) };
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
}

await makeBases();
const bytes = readdirSync(CACHE).filter((n) => /\.(png|jpg)$/.test(n)).map((n) => statSync(join(CACHE, n)).size);
console.log(`${COUNT} pictures, ${(bytes.reduce((a, b) => a + b, 0) * (COUNT / BASES) / 2 ** 20).toFixed(0)} MiB in all, each ${Math.min(...bytes) >> 10}–${Math.max(...bytes) >> 10} KiB\n`);
const mib = (v) => v.toFixed(0);
await compareBuilds(
  measure,
  ['first screen drawn, s', 'open to all drawn, s', 'longest frame, ms', 'channel answers, MiB', 'web process before / after / peak, MiB', 'program before / after / peak, MiB'],
  (r) => [
    seconds(r.first),
    seconds(r.ms),
    r.longest.toFixed(0),
    (r.answered / 2 ** 20).toFixed(1),
    [r.before.web, r.web, r.webPeak].map(mib).join(' / '),
    [r.before.ui, r.ui, r.uiPeak].map(mib).join(' / '),
  ],
  'times in seconds unless marked',
);
