// A big diagram in the real window: its first layout waits until typing
// stops (no typed key waits behind it), and once drawn it is never laid out
// again for the same source and theme: the cursor going in and out of its
// block, the reading view and a theme switched back take the kept drawing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, stopApp, sleep } from './harness.mjs';
import { VIEW, docText, flowchart, openInTab } from './page_helpers.mjs';

let desktop;
let app;

before(async () => {
  ({ desktop, app } = await startApp());
});

after(() => stopApp(app, desktop));

const drawn = () => app.script(`return [...document.querySelectorAll('#editor .cm-mermaid')].map((d) => !!d.querySelector('svg'))`);
const layouts = () => app.script(`return performance.getEntriesByName('diagram layout').map((e) => ({ start: e.startTime, end: e.startTime + e.duration }))`);

test('a big diagram: laid out after typing stops, then drawn from what was kept', async () => {
  const diagram = ['```mermaid', flowchart(150), '```', ''].join('\n');
  const doc = `开头\n\n${diagram}结尾\n`;
  desktop.write({ 'big.md': '开头\n\n结尾\n' });
  await openInTab(app, desktop.path('big.md'));
  await app.waitFor(async () => (await docText(app)) === '开头\n\n结尾\n', { what: 'the text' });
  // Every key-down the page handles, with the page's time.
  await app.script(`window.__keys = []; window.addEventListener('keydown', () => window.__keys.push(performance.now()), true)`);
  // The diagram pasted with the cursor in it: its source shows, nothing is drawn yet.
  await app.script(`${VIEW} view.dispatch({ changes: { from: 4, insert: arguments[0] }, selection: { anchor: 10 } }); view.focus();`, diagram);
  await sleep(300);
  assert.equal(await docText(app), doc);
  assert.deepEqual(await drawn(), []);

  // Ctrl+Home leaves the block, which is then to be drawn, and typing goes on right away.
  const typed = 'abcdefghij'.repeat(4);
  app.desktop.xdotool('windowfocus', '--sync', app.windowId());
  app.desktop.xdotool('key', '--clearmodifiers', 'ctrl+Home');
  app.desktop.xdotool('type', '--delay', '40', typed);
  await app.waitFor(async () => (await docText(app)) === `${typed}${doc}`, { what: 'the typed letters' });
  await app.waitFor(async () => (await drawn()).join() === 'true', { what: 'the diagram drawn', timeout: 60000 });

  const keys = await app.script('return window.__keys');
  assert.equal(keys.length, typed.length + 2, "Control, Home and the letters");
  const gaps = keys.slice(1).map((t, i) => t - keys[i]);
  // Keys sent 40 ms apart: a layout among them would hold one for seconds.
  assert.ok(Math.max(...gaps) < 1500, `longest wait between typed keys ${Math.max(...gaps).toFixed(0)} ms`);
  let done = await layouts();
  assert.equal(done.length, 1, 'one layout');
  assert.ok(done[0].start > keys.at(-1), 'the layout started after the last key');

  // In and out of the block: the source, then the drawing at once, with no second layout.
  for (let i = 0; i < 3; i++) {
    const seen = await app.script(`${VIEW}
      const pos = view.state.doc.toString().indexOf('\`\`\`mermaid') + 4;
      view.dispatch({ selection: { anchor: pos } });
      const inside = document.querySelectorAll('#editor .cm-mermaid').length;
      view.dispatch({ selection: { anchor: 2 } });
      return [inside, !!document.querySelector('#editor .cm-mermaid svg')];`);
    assert.deepEqual(seen, [0, true], `in and out, turn ${i + 1}`);
  }
  await sleep(1000);
  assert.equal((await layouts()).length, 1, 'still one layout after the cursor went in and out');

  // The reading view draws the same diagram from what was kept.
  await app.script(`document.getElementById('btn-reading')?.click()`);
  await app.waitFor(() => app.script(`return !!document.querySelector('#reading-view .mermaid-fig svg')`), {
    what: 'the reading view with the diagram',
    timeout: 30000,
  });
  assert.equal((await layouts()).length, 1, 'the reading view lays nothing out');
  app.key('Escape');
  await app.waitFor(() => app.script(`return !document.getElementById('app').classList.contains('reading')`), {
    what: 'back to the editor',
  });

  // Dark theme: one new layout; back to the light theme: none.
  const theme = () => app.script(`return document.documentElement.dataset.theme`);
  const switchTo = async (want) => {
    for (let i = 0; i < 3 && (await theme()) !== want; i++) {
      await app.click('#btn-theme');
      await sleep(200);
    }
    assert.equal(await theme(), want);
  };
  await switchTo('dark');
  await app.waitFor(async () => (await layouts()).length === 2 && (await drawn()).join() === 'true', {
    what: 'drawn dark',
    timeout: 60000,
  });
  await switchTo('light');
  await app.waitFor(async () => (await drawn()).join() === 'true', { what: 'drawn light again' });
  await sleep(1000);
  done = await layouts();
  assert.equal(done.length, 2, 'the light drawing was kept');
});
