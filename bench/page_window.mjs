// What the benchmarks in the real window share: the program's parser bundled
// from its source into the page, a parse of the editor's text timed in the
// page, and a document opened as a second start hands it over.
import { join } from 'node:path';
import { buildSync } from '../web/node_modules/esbuild/lib/main.js';
import { ROOT, sleep } from '../tests/e2e/harness.mjs';

// The editor's text, taken in the page (a 1 MB argument through the driver is
// slow), parsed by `parse` (an expression naming a function in the page).
export async function timeParse(app, parse) {
  return app.script(
    `const text = document.querySelector('#editor .cm-content').cmTile.root.view.state.doc.toString();
    const t0 = performance.now(); ${parse}(text); return performance.now() - t0;`,
  );
}

/** The program's parser (core/markdown.js), bundled as the program's build does, as `window.__pageMarkdown`. */
export function pageParserScript() {
  const out = buildSync({
    entryPoints: [join(ROOT, 'web/src/core/markdown.js')],
    bundle: true,
    format: 'iife',
    globalName: '__pageMarkdown',
    write: false,
    absWorkingDir: join(ROOT, 'web'),
  });
  return out.outputFiles[0].text + '\nwindow.__pageMarkdown = __pageMarkdown;';
}

/** Opens `path` and waits until its tab `name` is the active one. */
export async function openDoc(app, path, name, settle = 500) {
  await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, path);
  await app.waitFor(
    () => app.script(`return [...document.querySelectorAll('#tabbar .tab.active .tab-name')].some((t) => t.textContent === arguments[0])`, name),
    { what: `${name} open`, timeout: 60000 },
  );
  await sleep(settle);
}
