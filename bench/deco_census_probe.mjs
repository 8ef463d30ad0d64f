// What the editor is handed as decorations in the rich note, source by source:
// for each set with point ranges (replaced text, widgets), how many ranges it
// holds, split by the widget's or the decoration's kind, and the height map's
// nodes by kind. Shows where the ranges the editor walks on every update come
// from. (The numbers of the plugins are those the split of rich_bench.mjs
// PROFILE=1 gives them.)
//
//   SIZE=400000 node bench/deco_census_probe.mjs      (needs build/nibrel: ./dev build)
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { PROGRAM_VIEW, SETTLE_AT } from './page_bench.mjs';
import { sizeName } from './lib/rich_corpus.mjs';
import { MIDDLE, onRichNote } from './lib/probe_windows.mjs';

const binary = process.env.NIBREL ?? BINARY;
const bytes = Number(process.env.SIZE ?? 400000);

const CENSUS = `
  const view = ${PROGRAM_VIEW};
  const sources = view.state.facet(view.constructor.decorations);
  const rows = [];
  sources.forEach((source, i) => {
    const set = typeof source === 'function' ? source(view) : source;
    if (!set || set.size === 0) return;
    const kinds = {};
    let points = 0, size = 0, chunks = 0;
    for (let layer = set; layer && layer.size !== undefined; layer = layer.nextLayer) {
      if (!layer.chunk) break;
      chunks += layer.chunk.length;
      if (layer.nextLayer === layer) break;
    }
    for (const c = set.iter(); c.value; c.next()) {
      size++;
      const v = c.value;
      if (v.point) points++;
      const k = (v.point ? 'point ' : 'mark ') + (v.widget ? v.widget.constructor.name || 'widget' : v.spec.class || (v.spec.attributes ? 'attrs' : v.isReplace ? 'replace' : 'other')) + (v.block ? ' block' : '');
      kinds[k] = (kinds[k] || 0) + 1;
    }
    rows.push({ source: i + (typeof source === 'function' ? ' (plugin)' : ''), size, points, chunks, kinds: Object.entries(kinds).sort((a, b) => b[1] - a[1]).slice(0, 8).map(([k, n]) => k + ': ' + n).join('; ') });
  });
  const hm = {};
  const walk = (n) => { if (n.left) { walk(n.left); walk(n.right); } else hm[n.constructor.name] = (hm[n.constructor.name] || 0) + 1; };
  walk(view.viewState.heightMap);
  const plugins = view.plugins.map((p, i) => {
    const d = p.value && p.value.decorations;
    const kinds = {};
    if (d && d.iter) for (const c = d.iter(); c.value; c.next()) { const v = c.value; const k = v.widget ? v.widget.constructor.name : v.spec.class || (v.isReplace ? 'replace' : 'other'); kinds[k] = (kinds[k] || 0) + 1; }
    return i + ': ' + (p.value ? Object.keys(p.value).slice(0, 6).join(',') : '-') + ' | ' + Object.entries(kinds).slice(0, 6).map(([k, n]) => k + ' ' + n).join('; ');
  });
  return { rows, heightMap: hm, lines: view.state.doc.lines, plugins };`;

await onRichNote(binary, bytes, async ({ app }) => {
  await sleep(1000);
  await app.asyncScript(SETTLE_AT(PROGRAM_VIEW, MIDDLE));
  const r = await app.script(CENSUS);
  console.log(`${sizeName(bytes)}: ${r.lines} lines\n\n| source | ranges | points | kinds |\n| --- | ---: | ---: | --- |`);
  for (const row of r.rows) console.log(`| ${row.source} | ${row.size} | ${row.points} | ${row.kinds} |`);
  console.log('\nheight map leaves:', JSON.stringify(r.heightMap));
  console.log('\nplugins (index, own keys, decorations)\n' + r.plugins.join('\n'));
});
