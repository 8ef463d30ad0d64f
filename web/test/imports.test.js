// The page's import rules, read from the sources: no module takes part in an
// import cycle, and the pure modules reach no DOM, view or native-channel code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'src');

// Pure by name: every *_model.js, and these.
const PURE = [
  'core/events.js',
  'core/paths.js',
  'core/state.js',
  'editor/editor_keys.js',
  'editor/emoji_shortcodes.js',
  'documents/tab_store.js',
  'documents/tab_choice.js',
  'documents/recovery_slot.js',
  'documents/open_routes.js',
  'documents/file_types.js',
  'documents/text_format.js',
  'panels/word_count.js',
  'app/shortcut_table.js',
  'editor/theme_effect.js',
];
// What a pure module may not reach, directly or through others.
const IMPURE_MODULES = ['core/bridge.js', 'editor/view.js'];
const IMPURE_PACKAGES = ['@codemirror/view', 'codemirror', '@uiw/codemirror-extensions-hyper-link'];
const DOM_GLOBALS = /\b(?:document|window)\s*[.[]|\b(?:localStorage|requestAnimationFrame|getComputedStyle)\b|instanceof\s+(?:Element|HTMLElement)\b/;

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

const stripComments = (text) => text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');

/** Every module specifier a source names: static imports, re-exports and dynamic import(). */
export function importsOf(text) {
  const code = stripComments(text);
  const specs = [];
  const patterns = [
    /^\s*import\s+(?:[\w*$\s{},]+\s+from\s+)?['"]([^'"]+)['"]/gm,
    /^\s*export\s+(?:\*|\{[^}]*\})(?:\s+as\s+\w+)?\s+from\s+['"]([^'"]+)['"]/gm,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const pattern of patterns) for (const m of code.matchAll(pattern)) specs.push(m[1]);
  return specs;
}

function readGraph() {
  const graph = new Map();
  for (const file of sourceFiles(SRC)) {
    const name = relative(SRC, file).split('\\').join('/');
    const text = readFileSync(file, 'utf8');
    const local = [];
    const packages = [];
    for (const spec of importsOf(text)) {
      if (spec.startsWith('.')) local.push(relative(SRC, resolve(dirname(file), spec)).split('\\').join('/'));
      else packages.push(spec);
    }
    graph.set(name, { local, packages, usesDom: DOM_GLOBALS.test(stripComments(text)) });
  }
  return graph;
}

/** The cycles of a graph name -> {local: [names]}, each as the path that closes it. */
export function findCycles(graph) {
  const cycles = [];
  const state = new Map(); // name -> 'open' | 'done'
  const stack = [];
  const visit = (name) => {
    state.set(name, 'open');
    stack.push(name);
    for (const next of graph.get(name)?.local ?? []) {
      if (state.get(next) === 'open') cycles.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(name, 'done');
  };
  for (const name of [...graph.keys()].sort()) if (!state.has(name)) visit(name);
  return cycles;
}

test('the rules find what they look for', () => {
  const text = `// import { x } from './commented.js';
    import a from './a.js';
    import { b,
      c } from "../b.js";
    import './side.js';
    export { d } from './d.js';
    export * from './e.js';
    const f = await import('./f.js');
    const s = "import('./not-code')".length;`;
  assert.deepEqual(importsOf(text).sort(), ['../b.js', './a.js', './d.js', './e.js', './f.js', './not-code', './side.js'].sort());
  const g = (edges) => new Map(Object.entries(edges).map(([k, local]) => [k, { local }]));
  assert.deepEqual(findCycles(g({ a: ['b'], b: ['c'], c: ['a'], d: ['a'] })), [['a', 'b', 'c', 'a']]);
  assert.deepEqual(findCycles(g({ a: ['b', 'c'], b: ['c'], c: [] })), []);
});

test('no page module takes part in an import cycle, and every local import exists', () => {
  const graph = readGraph();
  assert.ok(graph.size > 20, 'the sources were found');
  for (const [name, { local }] of graph)
    for (const target of local) assert.ok(graph.has(target), `${name} imports ${target}, which does not exist`);
  assert.deepEqual(
    findCycles(graph).map((c) => c.join(' -> ')),
    [],
  );
});

// The areas from the bottom up: a module imports only from its own area and
// those below it. A module sits in the area whose state it changes: the view
// modes switch tabs and render the reading view, so they sit above editor/,
// documents/ and export/. app/ wires everything and nothing imports it.
const AREA_ORDER = ['core', 'editor', 'tables', 'live_preview', 'documents', 'panels', 'export', 'dialogs', 'views', 'app'];
// The page-wide accessors of the active document read the tab store, which
// alone holds the tabs.
const AREA_EXCEPTIONS = ['core/state.js -> documents/tab_store.js'];

test('every module imports only from its own area and those below it', () => {
  const area = (name) => (name.includes('/') ? name.split('/')[0] : null);
  const wrong = [];
  for (const [name, { local }] of readGraph()) {
    if (name === 'main.js') continue;
    const own = AREA_ORDER.indexOf(area(name));
    assert.ok(own >= 0, `${name} is in an area of the order`);
    for (const target of local) {
      const edge = `${name} -> ${target}`;
      if (AREA_ORDER.indexOf(area(target)) > own && !AREA_EXCEPTIONS.includes(edge)) wrong.push(edge);
    }
  }
  assert.deepEqual(wrong, []);
});

test('pure modules reach no DOM, view or native-channel code', () => {
  const graph = readGraph();
  const pure = [...graph.keys()].filter((name) => name.endsWith('_model.js') || PURE.includes(name));
  for (const name of PURE) assert.ok(graph.has(name), `${name} exists`);
  for (const name of pure) {
    const seen = new Set();
    const walk = (at, path) => {
      if (seen.has(at)) return;
      seen.add(at);
      const node = graph.get(at);
      const via = path.join(' -> ');
      assert.ok(!IMPURE_MODULES.includes(at), `${name} reaches ${at} (${via})`);
      assert.ok(!node.usesDom, `${name} reaches DOM-using ${at} (${via})`);
      for (const pkg of node.packages) assert.ok(!IMPURE_PACKAGES.includes(pkg), `${name} reaches ${pkg} (${via})`);
      for (const next of node.local) walk(next, [...path, next]);
    };
    walk(name, [name]);
  }
});

// Loaded on first use (core/lazy_modules.js and the libraries' own loaders):
// none of them may come in with the first script, directly or through a chunk
// it imports.
const FIRST_USE_MODULES = [
  'core/markdown.js',
  'core/html_cleaner.js',
  'export/html_render.js',
  'export/exporters.js',
  'export/word_export.js',
  'export/word_writer.js',
  'export/word_reader.js',
  'export/bundle_export.js',
  'export/importers.js',
  'dialogs/version_history.js',
];
const FIRST_USE_PACKAGES = [
  'marked',
  'dompurify',
  'katex',
  'mermaid',
  'docx',
  'mammoth',
  'turndown',
  // HTML inside Markdown, with the grammars it brings (editor/html_later.js).
  '@codemirror/lang-html',
  '@codemirror/lang-css',
  '@codemirror/lang-javascript',
  '@lezer/html',
];

test('the first script and its static chunks hold none of the modules loaded on first use', async () => {
  const { build } = await import('esbuild');
  const { laterHtml } = await import('../build_plugins.mjs');
  const { metafile } = await build({
    entryPoints: { app: join(SRC, 'main.js') },
    outdir: join(SRC, '..', 'dist-test'),
    bundle: true,
    splitting: true,
    format: 'esm',
    write: false,
    metafile: true,
    loader: { '.woff2': 'file', '.woff': 'file', '.ttf': 'file', '.png': 'file', '.svg': 'file' },
    logLevel: 'silent',
    plugins: [laterHtml],
  });
  const outputs = metafile.outputs;
  const entry = Object.keys(outputs).find((k) => outputs[k].entryPoint?.endsWith('main.js'));
  const start = new Set([entry]);
  for (const k of start) for (const i of outputs[k].imports) if (i.kind === 'import-statement') start.add(i.path);
  const inputs = [...start].flatMap((k) => Object.keys(outputs[k].inputs));
  const local = inputs.map((p) => p.replace(/^.*?src\//, ''));
  assert.ok(local.includes('app/startup.js'), 'the graph was read');
  for (const name of FIRST_USE_MODULES) {
    assert.ok(existsSync(join(SRC, name)), `${name} exists`);
    assert.ok(!local.includes(name), `${name} is loaded at start`);
  }
  for (const pkg of FIRST_USE_PACKAGES)
    assert.ok(!inputs.some((p) => p.includes(`node_modules/${pkg}/`)), `${pkg} is loaded at start`);
});
