// The rich benchmark note: every construct the live preview draws, as real
// notes hold them. Frontmatter and a "[toc]" block at the top, then one
// section repeated (numbered, so no two headings are alike) until the note
// reaches the asked size: headings of three levels, emphasis, highlights,
// sub- and superscripts, emoji short codes, links and wiki links, a local
// and a missing image, inline and display math, a callout, footnotes, lists
// and tasks, a quote, a code block, a small mermaid diagram, a table and an
// embedded note ("![[small.md]]"), with Chinese and English text.
//
//   import { richNote, writeRichCorpus, RICH_SIZES } from './rich_corpus.mjs';
//   richNote(100_000)                      -> the text (about 100 KB of UTF-8)
//   writeRichCorpus(dir, 100_000)          -> writes dir/rich-100k.md and what it
//                                             embeds (small.md, pic.png); returns the path
//   node bench/lib/rich_corpus.mjs DIR         -> writes every size of RICH_SIZES into DIR
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

/** The sizes the benchmarks use, by name. 2.9 MB stays under the program's big-document limit. */
export const RICH_SIZES = Object.freeze({ '10k': 10_000, '100k': 100_000, '1m': 1_000_000, '2.9m': 2_900_000 });

/** The files the note refers to, by name: the embedded note and the local image. */
export const RICH_ASSETS = Object.freeze({
  'small.md': '# 小笔记\n\nA small note embedded in the big one, with **bold**, `code` and a list:\n\n- one\n- 二\n',
  // A 1x1 PNG.
  'pic.png': Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64',
  ),
});

const HEAD = `---
title: 富文本基准笔记
tags: [bench, 测试]
date: 2026-12-16
---

[toc]

An opening paragraph to type in, before the first section.
`;

// One section; `n` numbers its headings, footnotes and diagram nodes.
function section(n) {
  return `
# 第 ${n} 章 Chapter ${n}

This is **bold**, *italic*, ***both***, ~~struck~~ and \`inline code\`, with ==a highlight==, H~2~O and x^2^, an emoji :smile: and :rocket:, a [web link](https://example.com/page/${n}) and a wiki link [[Other Note ${n}]] or [[Other Note|an alias]]. 这是一段中文文字，用来检验中文的排版与输入${n}。

## 1.${n} Images and math

A local image ![a picture](pic.png) and a missing one ![gone](missing-${n}.png) inline; inline math $E = mc^2$ and $\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$ in a sentence.

$$
\\int_0^1 x^2 \\, dx = \\frac{1}{3}
$$

> [!NOTE]
> A callout with **bold** text and a footnote reference[^n${n}].

> [!WARNING]
> 注意：这是一个警告标注。

### 1.${n}.1 Lists and tasks

- a first item with *emphasis*
- a second item
  - a nested item with \`code\`
1. an ordered item
2. another one 第二项
- [ ] an open task
- [x] a done task :tada:

> A plain quote, with a second sentence in it.
> 引用的第二行。

\`\`\`js
function add${n}(a, b) {
  return a + b; // ${n}
}
\`\`\`

\`\`\`mermaid
graph TD
  A${n}[开始] --> B${n}{判断}
  B${n} -->|是| C${n}[结束]
  B${n} -->|否| A${n}
\`\`\`

| 名称 | value | note |
| --- | ---: | --- |
| alpha | ${n} | **bold** |
| 乙 | ${n * 2} | [[Other Note ${n}]] |

![[small.md]]

---

[^n${n}]: The footnote of chapter ${n}, with a [link](https://example.com/fn/${n}).
`;
}

/** The rich note of about `bytes` UTF-8 bytes (never less; at least the head and one section). */
export function richNote(bytes) {
  const parts = [HEAD];
  let size = Buffer.byteLength(HEAD);
  for (let n = 1; n === 1 || size < bytes; n++) {
    const s = section(n);
    parts.push(s);
    size += Buffer.byteLength(s);
  }
  return parts.join('');
}

/**
 * A note holding one pipe table of `rows` body rows and 4 columns, between
 * two paragraphs, as a table pasted from a spreadsheet comes: cells not
 * padded, Chinese and English, some with emphasis or code.
 */
export function bigTableNote(rows) {
  const body = [];
  for (let i = 1; i <= rows; i++) body.push(`| ${i} | 项目 ${i} item | ${(i * 37) % 1000} | ${i % 7 ? 'a note' : '**bold** and `code`'} ${i % 3 ? '备注' : ''} |`);
  return `# 大表格\n\nA paragraph before the table.\n\n| 序号 | 名称 Name | 数量 | 备注 Note |\n| --- | --- | ---: | --- |\n${body.join('\n')}\n\nA paragraph after the table.\n\nThe last line.\n`;
}

/** A name for a size: 10k, 100k, 1m, 2.9m. */
export function sizeName(bytes) {
  for (const [name, b] of Object.entries(RICH_SIZES)) if (b === bytes) return name;
  return bytes >= 1_000_000 ? `${bytes / 1_000_000}m` : `${Math.round(bytes / 1000)}k`;
}

/** Writes the files the note refers to into `dir`. */
export function writeRichAssets(dir) {
  mkdirSync(dir, { recursive: true });
  for (const [name, body] of Object.entries(RICH_ASSETS)) writeFileSync(join(dir, name), body);
}

/** Writes the rich note of `bytes` as `dir/rich-NAME.md` with the files it refers to; returns its path. */
export function writeRichCorpus(dir, bytes, name = `rich-${sizeName(bytes)}.md`) {
  writeRichAssets(dir);
  const path = join(dir, name);
  writeFileSync(path, richNote(bytes));
  return path;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: node bench/lib/rich_corpus.mjs DIR');
    process.exit(2);
  }
  for (const bytes of Object.values(RICH_SIZES)) console.log(writeRichCorpus(dir, bytes));
}
