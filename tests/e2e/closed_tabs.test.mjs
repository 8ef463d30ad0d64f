// A tab closed with Ctrl+W leaves nothing of its own in the page: its editor
// state and its text become unreachable. Weak references to them, taken
// while the tab was shown, are cleared once the page has collected its
// garbage (the test makes garbage until then).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sleep, withApp } from './harness.mjs';
import { VIEW, activeTab, openInTab } from './page_helpers.mjs';

// A note with what the live preview keeps answers for: headings, reference
// links and their definitions, emphasis, a table, a formula.
const NOTE = Array.from({ length: 400 }, (_, k) =>
  [
    `## 第 ${k} 节`,
    '',
    `Some *text* with a [reference link][r${k}] and $x_${k}$, 还有中文。`,
    '',
    `[r${k}]: https://example.invalid/${k}`,
    '',
    '| a | b |',
    '|---|---|',
    `| ${k} | ${k + 1} |`,
    '',
  ].join('\n'),
).join('\n');

test('a tab closed with Ctrl+W: its editor state and its text are no longer reachable', async () => {
  await withApp({ files: { 'a.md': NOTE, 'b.md': '# b\n' }, afterFirstStart: true }, async (app, desktop) => {
    await openInTab(app, desktop.path('b.md'));
    await openInTab(app, desktop.path('a.md'));
    // Shown and scrolled through, so that the live preview draws all of it.
    for (let step = 0; step <= 10; step++) {
      await app.script(`const s = document.querySelector('#editor .cm-scroller'); s.scrollTop = s.scrollHeight * arguments[0] / 10;`, step);
      await sleep(200);
    }
    await app.script(`${VIEW} window.__closed = { state: new WeakRef(view.state), doc: new WeakRef(view.state.doc) };`);
    app.key('ctrl+w');
    await app.waitFor(async () => (await activeTab(app)) === desktop.path('b.md'), { what: 'a.md closed' });
    let kept;
    try {
      await app.waitFor(
        async () => {
          // The engine's collector also scans the stack conservatively: a deep
          // call first writes over what old frames left there.
          kept = await app.script(`const scrub = (n) => (n ? scrub(n - 1) + new Array(32).fill(n).length : 0); scrub(3000);
            let junk = []; for (let i = 0; i < 100; i++) junk.push(new Array(100000).fill(i)); junk = null;
            return { state: !!window.__closed.state.deref(), doc: !!window.__closed.doc.deref() };`);
          return !kept.state && !kept.doc;
        },
        { what: 'the closed tab collected', timeout: 60000, interval: 500 },
      );
    } catch {
      assert.deepEqual(kept, { state: false, doc: false }, 'what of the closed tab is still reachable');
    }
  });
});
