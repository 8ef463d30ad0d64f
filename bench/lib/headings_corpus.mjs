// The headings benchmarks' document: about 2.9 MB (under the big-document
// limit) with 5,000 headings, a "[toc]" at the top, and footnotes,
// highlights, sub- and superscripts, emoji and wiki links through the text.
import { corpus } from '../page_bench.mjs';

const HEADINGS = 5000;
const BYTES = 2_900_000;

const EXTRAS = ' See[^1] the ==marked== H~2~O and x^2^ :smile: with [[Some Note]].';

/** The benchmark's document: the page benchmark's corpus with headings and extras added, "[toc]" first. */
export function headingsCorpus() {
  const blocks = corpus(BYTES - HEADINGS * 20).split('\n\n');
  const every = Math.max(1, Math.floor(blocks.length / HEADINGS));
  const out = ['[toc]', 'A first paragraph to type in.'];
  let n = 0;
  for (let i = 0; i < blocks.length; i++) {
    if (i % every === 0 && n < HEADINGS) out.push(`${n % 8 === 0 ? '#' : '##'} Heading ${++n}`);
    out.push(i % 7 === 3 && !blocks[i].startsWith('```') ? blocks[i] + EXTRAS : blocks[i]);
  }
  out.push('[^1]: The footnote.');
  return { text: out.join('\n\n') + '\n', headings: n };
}
