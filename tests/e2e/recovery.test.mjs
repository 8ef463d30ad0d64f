// Crash recovery across tabs: whatever happens in one tab (a save, a close),
// every other tab that is unsaved and idle for 3 s has its record on disk,
// and after kill -9 the next start offers each back with its newest text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { Desktop, App, launchAfterFirstStart, programEnded, failing, readFileSync, existsSync, join } from './harness.mjs';
import { docText, focusEditorEnd, isShown, tabs, waitText } from './page_helpers.mjs';

// Every unsaved text on disk: the slot's and the further records'.
function recoveryTexts(desktop) {
  const texts = [];
  const slot = join(desktop.dataDir, 'recovery.json');
  if (existsSync(slot)) texts.push(JSON.parse(readFileSync(slot, 'utf8')).content);
  const dir = join(desktop.dataDir, 'recovery');
  if (existsSync(dir))
    for (const f of readdirSync(dir)) {
      try {
        texts.push(JSON.parse(readFileSync(join(dir, f), 'utf8')).content);
      } catch {
        // being written
      }
    }
  return texts.sort();
}

// Clicks the tab named `name` and types `typed` at the end of its text.
async function typeInto(app, name, typed) {
  const index = (await tabs(app)).findIndex((t) => t.name === name);
  await app.click(`#tabbar .tab:nth-child(${index + 1})`);
  await focusEditorEnd(app);
  app.type(typed);
  await waitText(app, '#filepath', /^● /);
}

test('saving or closing one tab never drops another unsaved tab\'s recovery record; kill -9 offers every one back', async () => {
  const desktop = await Desktop.start();
  let app;
  try {
    await failing(desktop, 'recovery-tabs', async () => {
      desktop.write({ 'a.md': 'A', 'b.md': 'B', 'c.md': 'C' });
      const first = await launchAfterFirstStart(desktop, { args: ['a.md', 'b.md', 'c.md'] });
      try {
        await first.waitFor(async () => (await tabs(first)).length === 3, { what: 'three tabs' });
        first.key('ctrl+n');
        await first.waitFor(async () => (await tabs(first)).length === 4, { what: 'the untitled tab' });
        // Each time, a.md is typed into within 3 s of the other tab and then saved or closed.
        await typeInto(first, '未命名', 'u1');
        await typeInto(first, 'a.md', 'a1');
        first.key('ctrl+s');
        await waitText(first, '#perf', '已保存 ✓');
        await typeInto(first, 'b.md', 'b1');
        await typeInto(first, 'a.md', 'a2');
        first.key('ctrl+s');
        await waitText(first, '#perf', '已保存 ✓');
        await typeInto(first, 'c.md', 'c1');
        await typeInto(first, 'a.md', 'a3');
        first.key('ctrl+w');
        await first.waitFor(() => isShown(first, '#close-overlay'), { what: 'the question' });
        await first.click('#close-discard');
        await first.waitFor(async () => (await tabs(first)).length === 3, { what: 'a.md to close' });

        await first.waitFor(() => recoveryTexts(desktop).join() === ['Bb1', 'Cc1', 'u1'].join(), {
          what: `the three records (on disk: ${JSON.stringify(recoveryTexts(desktop))})`,
        });
        process.kill(first.pid(), 'SIGKILL');
        await programEnded(first);
      } finally {
        await first.quit();
      }
      assert.equal(readFileSync(desktop.path('a.md'), 'utf8'), 'Aa1a2');

      app = await App.launch(desktop);
      await app.waitFor(() => isShown(app, '#recovery-toast'), { what: 'the recovery offer' });
      const offered = (await app.text('#recovery-info')).split('\n').map((line) => line.split(' · ')[0]);
      assert.deepEqual([...offered].sort(), ['b.md', 'c.md', '未命名文稿']);
      await app.click('#recovery-restore');
      const restored = (await tabs(app)).slice(1);
      const texts = {};
      for (const [i, t] of restored.entries()) {
        assert.equal(t.dirty, true, t.name);
        await app.click(`#tabbar .tab:nth-child(${i + 2})`);
        texts[t.name] = await docText(app);
      }
      assert.deepEqual(texts, { 'b.md': 'Bb1', 'c.md': 'Cc1', 未命名: 'u1' });
    });
  } finally {
    if (app) await app.quit();
    await desktop.stop();
  }
});
