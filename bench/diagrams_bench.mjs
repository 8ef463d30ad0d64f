// A 150-node mermaid flowchart in the real window, two builds side by side in
// one run (each on its own screen, one after the other, in turns):
//   - the first drawing: the diagram pasted with the cursor in it, then
//     Ctrl+Home and 40 letters typed 40 ms apart right away: the longest wait
//     between two typed keys as the page handles them (40 ms when nothing
//     holds them), and the time from Ctrl+Home to the drawn diagram;
//   - the cursor going into the block and out again, five times: the time
//     from leaving the block to the drawn diagram;
//   - the reading view of the note until its diagram shows;
//   - the theme switched to dark and back: the time until the diagram is
//     drawn in the light theme again.
//
//   BEFORE=/path/to/older/nibrel node bench/diagrams_bench.mjs   (AFTER defaults to build/nibrel)
//
// Writes the figures to standard output as a Markdown table.
import { startApp, stopApp, sleep } from '../tests/e2e/harness.mjs';
import { VIEW, docText, flowchart, openInTab } from '../tests/e2e/page_helpers.mjs';
import { compareBuilds, seconds } from './lib/builds.mjs';

const DIAGRAM = ['```mermaid', flowchart(150), '```', ''].join('\n');
const TYPED = 'abcdefghij'.repeat(4);
const svgShown = (css) => `return !!document.querySelector('${css} svg')`;

async function until(app, check, timeout = 120000) {
  const t0 = Date.now();
  await app.waitFor(() => app.script(check), { timeout, interval: 20 });
  return Date.now() - t0;
}

async function measure(binary) {
  const { desktop, app } = await startApp({ binary });
  try {
    desktop.write({ 'big.md': '开头\n\n结尾\n' });
    await openInTab(app, desktop.path('big.md'));
    await app.waitFor(async () => (await docText(app)) === '开头\n\n结尾\n', { what: 'the text' });
    await app.script(`window.__keys = []; window.addEventListener('keydown', () => window.__keys.push(performance.now()), true)`);
    await app.script(`${VIEW} view.dispatch({ changes: { from: 4, insert: arguments[0] }, selection: { anchor: 10 } }); view.focus();`, DIAGRAM);
    await sleep(500);
    const t0 = Date.now();
    app.desktop.xdotool('windowfocus', '--sync', app.windowId());
    app.desktop.xdotool('key', '--clearmodifiers', 'ctrl+Home');
    app.desktop.xdotool('type', '--delay', '40', TYPED);
    await until(app, svgShown('#editor .cm-mermaid'));
    await app.waitFor(async () => (await docText(app)).startsWith(TYPED), { timeout: 120000 });
    const first = Date.now() - t0;
    const keys = await app.script('return window.__keys');
    const held = Math.max(...keys.slice(1).map((t, i) => t - keys[i]));

    const again = [];
    for (let i = 0; i < 5; i++) {
      await app.script(`${VIEW} view.dispatch({ selection: { anchor: view.state.doc.toString().indexOf('graph') } })`);
      await sleep(300);
      const t = Date.now();
      await app.script(`${VIEW} view.dispatch({ selection: { anchor: 0 } })`);
      await until(app, svgShown('#editor .cm-mermaid'));
      again.push(Date.now() - t);
    }

    let t = Date.now();
    await app.script(`document.getElementById('btn-reading').click()`);
    await until(app, svgShown('#reading-view .mermaid-fig'));
    const reading = Date.now() - t;
    app.key('Escape');
    await app.waitFor(() => app.script(`return !document.getElementById('app').classList.contains('reading')`));

    const theme = () => app.script('return document.documentElement.dataset.theme');
    const switchTo = async (want) => {
      for (let i = 0; i < 3 && (await theme()) !== want; i++) {
        await app.click('#btn-theme');
        await sleep(100);
      }
    };
    await switchTo('dark');
    await until(app, `return document.querySelector('#editor .cm-mermaid svg style')?.textContent.includes('#1f2020') ?? false`);
    t = Date.now();
    await switchTo('light');
    await until(app, `return !(document.querySelector('#editor .cm-mermaid svg style')?.textContent.includes('#1f2020') ?? true)`);
    const back = Date.now() - t;
    return { held, first, again, reading, back };
  } finally {
    await stopApp(app, desktop);
  }
}

await compareBuilds(
  measure,
  ['longest wait between typed keys', 'Ctrl+Home to drawn', 'out of the block to drawn (5 times)', 'reading view', 'light theme again'],
  (r) => [seconds(r.held), seconds(r.first), r.again.map(seconds).join(', '), seconds(r.reading), seconds(r.back)],
);
