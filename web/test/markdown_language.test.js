// The editor's Markdown language against `markdown()` of lang-markdown, and
// HTML inside Markdown coming in after its language loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { CompletionContext } from '@codemirror/autocomplete';
import { ensureSyntaxTree, foldable } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { parsedWhole } from './parsed_state.js';
import { languages } from '@codemirror/language-data';
import { editorMarkdown, htmlCompartment, htmlExtension, loadHtmlLanguage } from '../src/editor/markdown_language.js';

const ours = (doc) => EditorState.create({ doc, extensions: [editorMarkdown({ codeLanguages: languages }), htmlCompartment.of(htmlExtension())] });
const theirs = (doc) => EditorState.create({ doc, extensions: markdown({ base: markdownLanguage, codeLanguages: languages }) });
const names = (state) => {
  const out = [];
  ensureSyntaxTree(state, state.doc.length, 5000).iterate({ enter: (n) => void out.push(`${n.name}@${n.from}-${n.to}`) });
  return out;
};

test('headings fold their sections as markdown() folds them', () => {
  const docs = [
    '# a\ntext\n## b\nmore\n# c\nend',
    '## a\n\n### b\nx\n\n## c\ny',
    'Title\n=====\n\npara\n\nSub\n---\n\nz\n\n# last',
    '# only',
    '# a\n```\n# not a heading\n```\ntail',
  ];
  for (const doc of docs) {
    const [a, b] = [ours(doc), theirs(doc)].map(parsedWhole);
    for (let i = 1; i <= a.doc.lines; i++) {
      const line = a.doc.line(i);
      assert.deepEqual(foldable(a, line.from, line.to), foldable(b, line.from, line.to), `${JSON.stringify(doc)} line ${i}`);
    }
  }
});

test('HTML is skipped until its language is in, then parsed as markdown() parses it', async () => {
  const doc = '# t\n\n<div class="x">\n<b>bold</b>\n</div>\n\ntext <span>in</span> line\n\n```js\nlet a = 1;\n```\n';
  const handlersBefore = ours('').facet(EditorView.inputHandler).length;
  const before = names(ours(doc));
  assert.ok(before.includes('HTMLBlock@5-39') && before.includes('HTMLTag@46-52'), 'the Markdown around it is parsed');
  assert.ok(!before.some((n) => n.startsWith('TagName')), 'no HTML before the load');
  assert.deepEqual(htmlExtension(), []);

  await loadHtmlLanguage();
  // A fenced block's language loads the same way; both in, the trees agree.
  await languages.find((l) => l.name === 'JavaScript').load();
  assert.deepEqual(names(ours(doc)), names(theirs(doc)));
  assert.equal(htmlExtension(), htmlExtension(), 'one value for the compartment');

  // The HTML support is in: the tag closing on `>`, and `<` completes tag names.
  const state = ours('<di');
  assert.ok(state.facet(EditorView.inputHandler).length > handlersBefore, 'the tag closing is installed');
  const cx = new CompletionContext(state, 3, true);
  const options = state.languageDataAt('autocomplete', 3).flatMap((source) => source(cx)?.options ?? []);
  assert.ok(options.some((o) => o.label === '<div'), 'a tag name is completed');
});
