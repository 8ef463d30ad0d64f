// The live preview's walk against a record of what it drew: a varied set of
// documents, the cursor at every position of each, a few selections and
// visible windows, each compared with the items kept in
// snapshots/preview_walk.json. The walk's items must not change unnoticed;
// after a change that is meant, write the record again with
// UPDATE_SNAPSHOTS=1 node --test test/preview_walk.test.js and read its diff.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { EditorSelection, EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { buildPreviewItems } from '../src/live_preview/preview_model.js';
import { findDefinitionLines } from '../src/live_preview/link_refs_model.js';

const SNAPSHOT = new URL('./snapshots/preview_walk.json', import.meta.url);
const lang = markdown({ base: markdownLanguage });

const DOCUMENTS = {
  headings: '# One\n## Two **bold**\n### Three\n#### Four\n##### Five\n###### Six\n#NoHeading\nSetext\n======\n\n# \n\nend',
  emphasis: 'a **bold** *em* ***both*** ~~strike~~ `code` ``co`de`` _u_ __uu__\n\\*not\\* \\$5 and $x \\$ y$ \\$\n\nend',
  links:
    '[inline](https://x.org "t") [ref][r] [Ref] [none] [plain][] [r][]\n<https://auto.org> https://bare.org [[wiki]] [[wiki|label]] [[w#h]]\n[a [nested](u)](v) [multi\nline](m)\n\n[r]: /r "title"\n> [q]: /q\n\nend',
  images:
    '![alt](a.png) ![sized|300x200](b.png "t") ![multi\nline](c.png)\n<img src="d.png" width="50%"> x <img src="e.png" width=20 height=30>\n\n<img src="f.png">\n\n<img\nsrc="g.png">\n\n![ref][r]\n\n[r]: r.png\n\nend',
  embeds: '![[note.md]]\n\n  ![[note.md#part]]\n\ntext ![[pic.png|正文]] more ![[x]]\n\n![[a]] ![[b]]\n\nend',
  callouts:
    '> [!NOTE]\n> body **b**\n\n> [!tip] Title [link](u)\n> more\n\n>   [!WARNING]\n\n> [!INFO]\n> no\n\n> plain quote\n> > nested\n\n> [!CAUTION]\n> - [ ] task\n\nend',
  lists:
    '- a\n* b\n+ c\n1. one\n2) two\n- [ ] open\n- [x] done\n- [X] Done\n  - [ ] nested\n    - deep\n-\n- [ ]\n\n* [link](u) *em*\n\nend',
  code:
    '```js\nlet a = 1;\n```\n\n~~~ py\nx\n~~~\n\n```\nplain\n```\n\n```mermaid\ngraph TD\n```\n\n    indented\n\n```\n```\n\n```unclosed\nx\n```y\n\nend',
  tables: '| a | **b** |\n|---|:-:|\n| `c` | [d](e) |\n| ![i](i.png) | ~~s~~ |\n\nend',
  math: '$a$ and $$b$$\n\n$$\nx^2\n$$\n\ncosts $5 and $10 \\$ $\\$x$\n\n`$code$` $a*b*c$\n\nend',
  footnotes: 'text[^1] and [^note] **b**\n\n[^1]: *em* [link](u) ~~s~~ `c`\n[^note]: [r] **x**\n\n[r]: /r\n\nend',
  frontmatter: '---\ntitle: x\ntags: [a, b]\n---\n\n# After\n\n---\n\nrule above\n\n***\n\n___\n\nend',
  html: '<div>\n*not em*\n</div>\n\na <span>x</span> <b>b</b> &amp; <!-- c -->\n\nend',
  mixed: '# T **b** *e* `c` ~~s~~ [l](u)\n> - [ ] q ![i](i.png)\n\n1. [[w]] ![[e]] $m$\n\n---\nend',
};

function stateOf(doc, ranges) {
  return EditorState.create({
    doc,
    selection: EditorSelection.create(ranges),
    extensions: [lang, EditorState.allowMultipleSelections.of(true)],
  });
}

const cursors = (...at) => at.map((p) => EditorSelection.cursor(p));

const itemText = (i) => {
  if (i.line) return `line ${i.from} ${i.line}`;
  if (i.mark) return `mark ${i.from}-${i.to} ${i.mark}`;
  if (i.hide) return `hide ${i.from}-${i.to}`;
  return `widget ${i.from}-${i.to} ${JSON.stringify(i.widget)}`;
};

function itemsOf(doc, ranges, { windows = null, definitions = false, parsedTo = null } = {}) {
  const state = stateOf(doc, ranges);
  const tree = parsedTo == null ? ensureSyntaxTree(state, doc.length, 5000) : markdownLanguage.parser.parse(doc.slice(0, parsedTo));
  const visible = windows ?? [{ from: 0, to: doc.length }];
  return buildPreviewItems(state, tree, visible, definitions ? findDefinitionLines(state.doc) : null).map(itemText);
}

const digest = (lines) => createHash('sha1').update(lines.join('\n')).digest('hex').slice(0, 12);

// What the walk draws for one document: in full with the cursor on the last
// line, as digests (one per run of equal results) with the cursor at each
// position, and for some selections and visible windows.
function record(doc) {
  const lineStarts = [0];
  for (let i = 0; i < doc.length; i++) if (doc[i] === '\n') lineStarts.push(i + 1);
  const away = itemsOf(doc, cursors(doc.length));
  const cursorRuns = [];
  for (let pos = 0; pos <= doc.length; pos++) {
    const d = digest(itemsOf(doc, cursors(pos)));
    if (cursorRuns.at(-1)?.[1] !== d) cursorRuns.push([pos, d]);
  }
  const cases = {};
  cases['whole text selected'] = [EditorSelection.range(0, doc.length)];
  cases['two cursors, first and middle line'] = cursors(0, lineStarts[lineStarts.length >> 1]);
  for (let n = 0; n + 1 < lineStarts.length; n += 2) {
    cases[`lines ${n + 1}-${n + 2} selected`] = [EditorSelection.range(lineStarts[n], lineStarts[n + 1] + 1)];
  }
  const selections = Object.fromEntries(Object.entries(cases).map(([k, r]) => [k, digest(itemsOf(doc, r))]));
  const windows = {};
  for (let n = 1; n < lineStarts.length; n += 3) {
    const cut = lineStarts[n];
    const split = [{ from: 0, to: cut - 1 }, { from: Math.min(doc.length, cut + 2), to: doc.length }];
    windows[`visible around line ${n + 1}`] = digest(itemsOf(doc, cursors(doc.length), { windows: split }));
    windows[`parsed to line ${n + 1}`] = digest(itemsOf(doc, cursors(doc.length), { parsedTo: cut, windows: [{ from: 0, to: cut }] }));
  }
  windows['definition lines given'] = digest(itemsOf(doc, cursors(doc.length), { definitions: true }));
  return { away, cursorRuns, selections, windows };
}

test('the walk draws what it drew when the record was made', () => {
  const now = Object.fromEntries(Object.entries(DOCUMENTS).map(([name, doc]) => [name, record(doc)]));
  if (process.env.UPDATE_SNAPSHOTS) writeFileSync(SNAPSHOT, `${JSON.stringify(now, null, 1)}\n`);
  const kept = JSON.parse(readFileSync(SNAPSHOT, 'utf8'));
  assert.deepEqual(Object.keys(now), Object.keys(kept), 'the same documents');
  for (const name of Object.keys(kept)) {
    assert.deepEqual(now[name].away, kept[name].away, `${name}: the cursor on the last line`);
    assert.deepEqual(now[name].cursorRuns, kept[name].cursorRuns, `${name}: the cursor at each position`);
    assert.deepEqual(now[name].selections, kept[name].selections, `${name}: selections`);
    assert.deepEqual(now[name].windows, kept[name].windows, `${name}: visible windows and partial trees`);
  }
});
