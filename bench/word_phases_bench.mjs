// Where the Word export and import of the rich note spend their time, phase by
// phase, in node (the page's own modules and libraries, no window), beside
// stock marked lexing the same text as a yardstick: the export's document
// building (token walk and the docx library's objects) and packing (XML and
// ZIP), the import's mammoth (ZIP, XML parse, HTML) and turndown.
//
//   node bench/word_phases_bench.mjs [bytes [turns]]      (default 1,000,000 bytes, 3 turns)
//
// Prints a Markdown table of milliseconds (median of the turns).
import { cpus, loadavg } from 'node:os';
import { createRequire } from 'node:module';
import { Packer } from '../web/node_modules/docx/dist/index.mjs';
import { richNote } from './lib/rich_corpus.mjs';
import { markdownToDocument, bytesToBase64 } from '../web/src/export/word_writer.js';
import { docxBase64ToMarkdown, importTurndown } from '../web/src/export/word_reader.js';

const requireWeb = createRequire(new URL('../web/package.json', import.meta.url));
const { marked } = requireWeb('marked');
const mammoth = requireWeb('mammoth');
const TurndownService = requireWeb('turndown');
const gfm = requireWeb('turndown-plugin-gfm');

const TURNS = Number(process.argv[3] ?? 3);
const bytes = Number(process.argv[2] ?? 1_000_000);
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
const loadImage = async () => ({ bytes: PNG, mime: 'image/png', width: 1, height: 1 });
const text = richNote(bytes);
const service = importTurndown(TurndownService, gfm);

async function time(fn) {
  const t0 = performance.now();
  const value = await fn();
  return [performance.now() - t0, value];
}

const samples = { marked: [], build: [], pack: [], mammoth: [], turndown: [], importAll: [] };
const loadBefore = loadavg()[0];
let docxSize = 0;
for (let turn = 0; turn < TURNS; turn++) {
  samples.marked.push((await time(() => marked.lexer(text)))[0]);
  const [build, doc] = await time(() => markdownToDocument(text, '/d', loadImage));
  const [pack, b64] = await time(async () => bytesToBase64(new Uint8Array(await (await Packer.toBlob(doc)).arrayBuffer())));
  docxSize = (b64.length * 3) / 4;
  const buffer = Buffer.from(b64, 'base64');
  const [mam, { value }] = await time(() =>
    mammoth.convertToHtml({ buffer }, { convertImage: mammoth.images.imgElement(async (i) => ({ src: `${(await i.read('base64')).length}` })) }),
  );
  const [td] = await time(() => service.turndown(value));
  const [all] = await time(() => docxBase64ToMarkdown(b64, 'x-'));
  Object.entries({ build, pack, mammoth: mam, turndown: td, importAll: all }).forEach(([k, v]) => samples[k].push(v));
  console.error(`turn ${turn + 1} of ${TURNS}`);
}
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
console.log(`## Phases, ${bytes.toLocaleString('en')} bytes of the rich note (${cpus().length} cores; load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after; .docx ${(docxSize / 1024).toFixed(0)} KB; median of ${TURNS})\n`);
console.log('| stock marked lexer | export: build | export: pack | import: mammoth | import: turndown | import as the page runs it |');
console.log('| ---: | ---: | ---: | ---: | ---: | ---: |');
console.log(`| ${Object.values(samples).map((v) => median(v).toFixed(0)).join(' | ')} |`);
