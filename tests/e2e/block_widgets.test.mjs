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

test('an edit inside a diagram or the frontmatter card shows the new version once the cursor leaves it', async () => {
  const text = '---\ntitle: 旧\n---\n\nstart\n\n```mermaid\ngraph TD\n  A[开始] --> B[结束]\n```\n\nline A\n';
  desktop.write({ 'edited.md': text });
  await openInTab(app, desktop.path('edited.md'));
  await cursorToEnd();
  await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-mermaid svg') && !!document.querySelector('#editor .cm-md-frontmatter')`), {
    what: 'diagram and card drawn',
  });
  // Where node B stands against node A in the drawing: "right" or "below".
  const layout = () =>
    app.script(`const nodes = [...document.querySelectorAll('#editor .cm-mermaid svg g.node')].map((n) => n.getBoundingClientRect());
      if (nodes.length !== 2) return null;
      return nodes[1].left >= nodes[0].right ? 'right' : nodes[1].top >= nodes[0].bottom ? 'below' : 'other';`);
  assert.equal(await layout(), 'below');
  // A click on "line A"; the editor may draw the line anew between the marking and the click.
  const leave = async () => {
    for (let tries = 1; ; tries++) {
      await app.script(
        `const line = [...document.querySelectorAll('#editor .cm-line')].find((e) => e.textContent === 'line A');
         line.id = 'click-target';`,
      );
      try {
        return await app.click('#click-target');
      } catch (e) {
        if (tries === 3 || !/no such element|stale element/.test(e.message)) throw e;
        await sleep(100);
      }
    }
  };
  // the cursor at the end of "graph TD" (the diagram shows its source), "TD" selected and typed over
  const endOf = (line) => app.script(`${VIEW} const at = view.state.doc.toString().indexOf(arguments[0]) + arguments[0].length;
    view.dispatch({ selection: { anchor: at } }); view.focus();`, line);
  await endOf('graph TD');
  await app.waitFor(() => app.script(`return !document.querySelector('#editor .cm-mermaid')`), { what: 'diagram source shown' });
  app.key('shift+Left', 'shift+Left');
  app.type('LR');
  await app.waitFor(() => app.script(`${VIEW} return view.state.doc.toString().includes('graph LR')`), { what: 'typed' });
  await leave();
  await app.waitFor(async () => (await layout()) === 'right', { what: 'the diagram drawn left to right' });
  // the frontmatter's title
  await endOf('title: 旧');
  await app.waitFor(() => app.script(`return !document.querySelector('#editor .cm-md-frontmatter')`), { what: 'card source shown' });
  app.key('BackSpace');
  app.type('New');
  await app.waitFor(() => app.script(`${VIEW} return view.state.doc.toString().includes('title: New')`), { what: 'title typed' });
  await leave();
  await app.waitFor(() => app.script(`return document.querySelector('#editor .cm-md-frontmatter .fm-val')?.textContent === 'New'`), {
    what: 'the card shows the new title',
  });
});

// The source a moved cursor shows in place of a drawn diagram is
// highlighted, also where it is longer than the text the highlighter joins
// across a widget (the visible ranges change then, not only the editor's).
test('a diagram whose source the cursor shows is highlighted', async () => {
  const source = (n) => Array.from({ length: n }, (_, i) => `  N${i} --> N${i + 1}`).join('\n');
  for (const [label, n] of [['a short diagram', 3], ['a diagram of 400 lines', 400]]) {
    const name = `hl${n}.md`;
    desktop.write({ [name]: `# Top\n\nsome **text**\n\n\`\`\`mermaid\ngraph TD\n${source(n)}\n\`\`\`\n\nafter **bold**\n` });
    await openInTab(app, desktop.path(name));
    await cursorToEnd();
    await app.waitFor(() => app.script(`return !!document.querySelector('#editor .cm-mermaid')`), { what: `${label} drawn` });
    await sleep(300);
    // The cursor on the diagram's last line: its source shows, the closing fence on the screen.
    await app.script(`${VIEW} view.dispatch({ selection: { anchor: view.state.doc.toString().indexOf('N${n - 1} -->') }, scrollIntoView: true });`);
    await app.waitFor(() => app.script(`return !document.querySelector('#editor .cm-mermaid')`), { what: `${label}: its source shown` });
    await sleep(300);
    // The fence lines on the screen, and whether each carries the highlighter's classes.
    const fences = await app.script(`return [...document.querySelectorAll('#editor .cm-line')]
      .filter((l) => l.textContent.startsWith('\`\`\`'))
      .map((l) => [l.textContent, [...l.querySelectorAll('span')].some((s) => [...s.classList].some((c) => c.startsWith('ͼ')))])`);
    assert.ok(fences.some(([text]) => text === '\`\`\`'), `${label}: the closing fence on the screen`);
    assert.deepEqual(fences.filter(([, marked]) => !marked), [], `${label}: fence lines shown without highlighting`);
  }
});
