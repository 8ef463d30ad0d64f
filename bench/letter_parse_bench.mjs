// The Markdown parse after one typed letter, in node, side by side in one
// run: the editor's parser (its Markdown flavour, its extensions and its
// reuse of the old tree, web/src/editor/editor_setup.js), the same without its
// inline dispatch (each inline parser tried at each character), the same
// flavour as it comes from npm, and against the bare editor's parser
// (`markdown()`, plain CommonMark, as in bench/lib/bare_editor). The notes
// are those of many_lines_bench.mjs and two more: stray `]` after links, and
// bare web addresses after links. A letter goes at the end of the note (a
// new last line) and in its middle; each parse gets the old tree's fragments
// as the editor gives them. No window: the parse alone, so that the figures
// hold still better than the window's on a busy machine.
//
//   node bench/letter_parse_bench.mjs            (N=5 letters per place; NOTE=links for the notes whose name holds it)
//
// Writes a Markdown table (median ms of N) to standard output.
import { cpus, loadavg } from 'node:os';
import { TreeFragment } from '../web/node_modules/@lezer/common/dist/index.js';
import { markdown, markdownLanguage } from '../web/node_modules/@codemirror/lang-markdown/dist/index.js';
import { emphasisDepth } from '../web/src/editor/emphasis_depth_model.js';
import { frontmatterBlock } from '../web/src/editor/frontmatter_syntax_model.js';
import { linkEnd } from '../web/src/editor/link_end_model.js';
import { withBlankLineReuse } from '../web/src/editor/markdown_reuse_model.js';
import { withInlineDispatch } from '../web/src/editor/inline_dispatch_model.js';

const N = Number(process.env.N ?? 5);
const lines = (n, line) => Array.from({ length: n }, (_, i) => line(i)).join('\n') + '\n';
const NOTES = {
  'links 5,000': () => lines(5000, (i) => `[l${i}](https://e.x/${i})`),
  'links 20,000': () => lines(20000, (i) => `[l${i}](https://e.x/${i})`),
  'links and stray ] 20,000': () => lines(20000, (i) => (i % 2 ? `a${i}] b` : `[l${i}](u)`)),
  'links and web addresses 20,000': () => lines(20000, (i) => (i % 2 ? `see https://e.x/${i}` : `[l${i}](u)`)),
  'plain 50,000': () => lines(50000, (i) => `line ${i}`),
  'images 50,000': () => lines(50000, (i) => `![i${i}](https://e.x/${i}.png)`),
  'after a 20,000-character line': () => '# 长行\n\n' + '中文长句'.repeat(5000) + '\n\n' + lines(2000, (i) => `第 ${i} 行`),
};
const PARSERS = {
  editor: withBlankLineReuse(markdown({ base: markdownLanguage, extensions: [emphasisDepth, frontmatterBlock, linkEnd] }), withInlineDispatch).language.parser,
  'editor, every inline parser at every character': withBlankLineReuse(markdown({ base: markdownLanguage, extensions: [emphasisDepth, frontmatterBlock, linkEnd] })).language.parser,
  'same flavour, npm': markdown({ base: markdownLanguage }).language.parser,
  'bare editor': markdown().language.parser,
};

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

function letterCost(parser, doc, at) {
  const tree = parser.parse(doc);
  const times = [];
  for (let i = 0; i < N; i++) {
    const next = doc.slice(0, at) + 'x' + doc.slice(at);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [{ fromA: at, toA: at, fromB: at, toB: at + 1 }]);
    const t = performance.now();
    parser.parse(next, fragments);
    times.push(performance.now() - t);
  }
  return median(times);
}

const loadBefore = loadavg()[0];
const rows = [];
for (const [name, make] of Object.entries(NOTES)) {
  if (!name.includes(process.env.NOTE ?? '')) continue;
  const doc = make();
  const places = name.startsWith('after') ? { 'two lines below': doc.indexOf('第 2 行') } : { end: doc.length, middle: doc.indexOf('\n', doc.length >> 1) + 1 };
  for (const [place, at] of Object.entries(places)) {
    const ms = Object.values(PARSERS).map((p) => letterCost(p, doc, at));
    rows.push(`| ${name}, ${place} | ${ms.map((m) => m.toFixed(1)).join(' | ')} | ${(ms[0] / ms[3]).toFixed(2)} | ${(ms[1] / ms[3]).toFixed(2)} |`);
    console.error(rows.at(-1));
  }
}
console.log(
  [
    `${cpus().length} cores; load average ${loadBefore.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after`,
    '',
    `The parse after one typed letter (median ms of ${N})`,
    '',
    `| note, where | ${Object.keys(PARSERS).join(' | ')} | editor/bare | every parser/bare |`,
    '| --- | ---: | ---: | ---: | ---: | ---: | ---: |',
    ...rows,
  ].join('\n'),
);
