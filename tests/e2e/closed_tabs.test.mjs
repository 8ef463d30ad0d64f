// A tab closed with Ctrl+W leaves nothing of its own in the page: its editor
// state and its text become unreachable. A finalization registry, given them
// while the tab was shown, hears of their collection once the page has
// collected its garbage (the test makes garbage until then).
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
    // Observed through a registry rather than weak references: a weak
    // reference read keeps its object alive until the page's current task ends.
    await app.script(`${VIEW} window.__gone = { state: false, doc: false };
      window.__registry = new FinalizationRegistry((what) => { window.__gone[what] = true; });
      window.__registry.register(view.state, 'state'); window.__registry.register(view.state.doc, 'doc');`);
    app.key('ctrl+w');
    await app.waitFor(async () => (await activeTab(app)) === desktop.path('b.md'), { what: 'a.md closed' });
    let kept;
    try {
      await app.waitFor(
        async () => {
          // A state that lived through a collection while shown is in the
          // collector's old generation, which only a full collection sweeps. A
          // young collection never frees it, and garbage that dies young need
          // not bring on a full one: each round's garbage is kept for the next
          // two rounds, so that it grows the old generation until the collector
          // does a full collection. The engine's collector also scans the stack
          // conservatively: a deep call first writes over what old frames left there.
          const gone = await app.script(`const scrub = (n) => (n ? scrub(n - 1) + new Array(32).fill(n).length : 0); scrub(3000);
            const rounds = (window.__garbage ??= []);
            const junk = []; for (let i = 0; i < 50; i++) junk.push(new Array(100000).fill(i));
            rounds.push(junk); if (rounds.length > 3) rounds.shift();
            return window.__gone;`);
          kept = { state: !gone.state, doc: !gone.doc };
          return !kept.state && !kept.doc;
        },
        { what: 'the closed tab collected', timeout: 60000, interval: 500 },
      );
    } catch {
      assert.deepEqual(kept, { state: false, doc: false }, 'what of the closed tab is still reachable');
    }
  });
});
