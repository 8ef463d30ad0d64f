// Chinese typed through a real input method (ibus with its pinyin engine,
// pinyin typed on the keyboard and committed with Space) in the real window:
// the composed text lands where the cursor is, next to a drawn image and
// inside brackets the editor closed by itself. One program serves every test
// of this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startApp, stopApp, readFileSync } from './harness.mjs';
import { VIEW, docText, openWritten } from './page_helpers.mjs';

let desktop;
let app;

before(async () => {
  ({ desktop, app } = await startApp({
    desktop: { inputMethod: true },
    prepare: (d) => {
      d.write({ 'a.png': '' });
      execFileSync('convert', ['-size', '40x20', 'xc:#3a5cd6', `PNG24:${d.path('a.png')}`]);
    },
  }));
});
after(() => stopApp(app, desktop));

const composing = () => app.script(`${VIEW} return view.compositionStarted`);

const open = (name, text) => openWritten(app, desktop, name, text);

// Types `pinyin` through the input method and commits its first candidate,
// `word`, with Space; answers once the composition is over.
async function compose(pinyin, word) {
  app.type(pinyin);
  await app.waitFor(composing, { what: `the composition of ${pinyin}` });
  app.key('space');
  await app.waitFor(async () => !(await composing()) && (await docText(app)).includes(word), {
    what: `${word} committed (text: ${JSON.stringify(await docText(app))})`,
  });
}

test('Chinese composed right after an image lands after it', async () => {
  const cases = [
    // [document, keys that put the cursor after the image, what it holds after]
    ['配图 ![图](a.png)', [], '配图 ![图](a.png)图片'],
    ['![图](a.png)', [], '![图](a.png)图片'],
    ['前 ![图](nowhere.png) 后', ['Left', 'Left'], '前 ![图](nowhere.png)图片 后'],
  ];
  for (const [i, [text, keys, want]] of cases.entries()) {
    await open(`image${i}.md`, `${text}\n\n尾`);
    app.key('ctrl+Home', 'End', ...keys);
    await compose('tupian', '图片');
    assert.equal(await docText(app), `${want}\n\n尾`, text);
  }
  // what the file holds
  app.key('ctrl+s');
  await app.waitFor(() => readFileSync(desktop.path('image2.md'), 'utf8').includes('图片'), { what: 'saved' });
  assert.equal(readFileSync(desktop.path('image2.md'), 'utf8'), '前 ![图](nowhere.png)图片 后\n\n尾');
});

test('Chinese composed inside brackets the editor closed lands inside them', async () => {
  const cases = [
    // [document, keys before the composition, what it holds after]
    ['前文', ['Return', 'bracketleft', 'bracketleft'], '前文\n[[中文]]'],
    ['前文', ['Return', 'bracketleft'], '前文\n[中文]'],
    ['x[]y', ['Left', 'Left'], 'x[中文]y'],
  ];
  for (const [i, [text, keys, want]] of cases.entries()) {
    await open(`brackets${i}.md`, text);
    app.key(...keys);
    await app.waitFor(
      () => app.script(`${VIEW} const { head } = view.state.selection.main; return view.state.sliceDoc(head - 1, head + 1) === '[]'`),
      { what: `the cursor between the brackets of ${text}` },
    );
    await compose('zhongwen', '中文');
    assert.equal(await docText(app), want, text);
  }
});
