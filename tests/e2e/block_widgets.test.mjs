// A click on a line below a drawn block (a formula, a table of contents, the
// frontmatter card, a table, a diagram, an embedded note) puts the cursor on
// that line, also below several blocks in a row: the space around a block is
// part of what the editor measures. One program serves the file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sleep, startApp, stopApp } from './harness.mjs';
import { VIEW, openInTab } from './page_helpers.mjs';

const BELOW = '\n\nline A\n\nline B\n\nline C\n';

const CASES = {
  'empty formula': '$$\n\n$$',
  formula: '$$\nx^2 + y^2\n$$',
  'table of contents': '# H1\n\n[toc]',
  frontmatter: '---\ntitle: T\ntags: [a]\n---',
  table: '| a | b |\n|---|---|\n| 1 | 2 |',
  diagram: '```mermaid\ngraph TD\n  A --> B\n```',
  embed: '![[notes.md]]',
  'all of them': '$$\nx\n$$\n\n[toc]\n\n| a |\n|---|\n| 1 |\n\n```mermaid\ngraph TD\n  A --> B\n```\n\n![[notes.md]]\n\n$$\ny\n$$',
};

let desktop;
let app;

before(async () => ({ desktop, app } = await startApp({ files: { 'notes.md': '# Notes\n\nsome text\n' } })));
after(() => stopApp(app, desktop));

// The document's text with the cursor at its end, away from every block.
const cursorToEnd = () => app.script(`${VIEW} view.dispatch({ selection: { anchor: view.state.doc.length } });`);
const cursorLineText = () => app.script(`${VIEW} return view.state.doc.lineAt(view.state.selection.main.head).text`);

test('a click below a drawn block lands on the clicked line', async () => {
  let n = 0;
  for (const [label, block] of Object.entries(CASES)) {
    const name = `b${n++}.md`;
    const text = (label === 'frontmatter' ? '' : 'start\n\n') + block + BELOW;
    desktop.write({ [name]: text });
    await openInTab(app, desktop.path(name));
    await cursorToEnd();
    // Formulas, diagrams and embeds are drawn once their engines and files are in.
    await app.waitFor(
      () => app.script(`return !document.querySelector('#editor .cm-transclude-body')?.textContent.includes('载入中') && !!document.querySelector('#editor .cm-line')`),
      { what: `${label} drawn` },
    );
    await sleep(1500);
    for (const target of ['line A', 'line B', 'line C']) {
      await app.script(
        `const line = [...document.querySelectorAll('#editor .cm-line')].find((e) => e.textContent === arguments[0]);
         line.id = 'click-target';`,
        target,
      );
      await app.click('#click-target');
      await sleep(200);
      assert.equal(await cursorLineText(), target, `${label}: a click on "${target}"`);
      await app.script(`document.getElementById('click-target')?.removeAttribute('id')`);
      await cursorToEnd();
      await sleep(200);
    }
  }
});
