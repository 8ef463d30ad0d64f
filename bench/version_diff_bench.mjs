// The version dialog comparing 20,000 lines with 4,000 edited lines (2,000
// lines changed: 2,000 deleted and 2,000 added), two builds side by side in
// one run, in turns:
//   - the click on 与当前对比 until the comparison's rows are drawn, and the
//     longest the page went without a frame meanwhile;
//   - 内容, then 与当前对比 again, five times: each click until the next frame,
//     and the longest frame gap.
//
//   BEFORE=/path/to/older/nibrel node bench/version_diff_bench.mjs   (AFTER defaults to build/nibrel)
//
// Writes the figures to standard output as a Markdown table.
import { startApp, stopApp, sleep } from '../tests/e2e/harness.mjs';
import { VIEW, docText, menu, openFiles, waitText } from '../tests/e2e/page_helpers.mjs';
import { compareBuilds, seconds } from './lib/builds.mjs';

const lines = Array.from({ length: 20000 }, (_, i) => `第 ${i} 行：some words of a line, number ${i}`);
const OLDER = lines.join('\n');
const NEWER = lines.map((l, i) => (i % 10 === 5 ? `${l} 改` : l)).join('\n');

// In the page: clicks `css`, then answers once `ready` (an expression) holds
// after a frame: the time taken and the longest gap between frames.
const CLICK_UNTIL = `
  const [css, ready, done] = arguments;
  let last = performance.now();
  let gap = 0;
  const t0 = last;
  const tick = () => {
    const now = performance.now();
    gap = Math.max(gap, now - last);
    last = now;
    if (new Function('return ' + ready)()) done([now - t0, gap]);
    else requestAnimationFrame(tick);
  };
  document.querySelector(css).click();
  requestAnimationFrame(tick);`;

const DRAWN = `document.querySelectorAll('#vh-diff .vh-diff-line').length > 0 && !document.getElementById('vh-diff').hidden`;
const CONTENT = `!document.getElementById('vh-preview').hidden`;

async function measure(binary) {
  const { desktop, app } = await startApp({ binary, afterFirstStart: true });
  try {
    const path = desktop.path('long.md');
    desktop.write({ 'long.md': 'x' });
    await openFiles(app, [path]);
    await app.waitFor(async () => (await docText(app)) === 'x');
    await app.script(`${VIEW} view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] } }); view.focus();`, OLDER);
    app.key('ctrl+s');
    await waitText(app, '#perf', '已保存 ✓');
    await app.script(`${VIEW} view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] } })`, NEWER);
    await menu(app, 'versions');
    await app.waitFor(() => app.isShown('#versions-overlay'));
    await app.script(`document.querySelector('#vh-list .vh-row').click()`);
    await app.waitFor(async () => (await app.text('#vh-preview')).startsWith('第 0 行'));
    await sleep(500);
    const first = await app.asyncScript(CLICK_UNTIL, '#vh-mode-diff', DRAWN);
    const switches = [];
    for (let i = 0; i < 5; i++) {
      await sleep(300);
      switches.push(await app.asyncScript(CLICK_UNTIL, '#vh-mode-content', CONTENT));
      await sleep(300);
      switches.push(await app.asyncScript(CLICK_UNTIL, '#vh-mode-diff', DRAWN));
    }
    return { first, switches };
  } finally {
    await stopApp(app, desktop);
  }
}

await compareBuilds(
  measure,
  ['click to drawn diff', 'longest frame gap', '内容 / 与当前对比 switches, each click to drawn (max)', 'longest frame gap in switches'],
  ({ first, switches }) => [
    seconds(first[0]),
    seconds(first[1]),
    seconds(Math.max(...switches.map((s) => s[0]))),
    seconds(Math.max(...switches.map((s) => s[1]))),
  ],
);
