// The formatting commands on editor states: the document and selection each
// command leaves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection, EditorState } from '@codemirror/state';
import * as fmt from '../src/editor/formatting_model.js';

/**
 * A state from a text where "[" and "]" mark the selection's anchor and
 * head, or "|" marks a cursor; and back.
 */
function parse(marked) {
  const cursor = marked.indexOf('|');
  if (cursor >= 0) {
    return EditorState.create({ doc: marked.replace('|', ''), selection: EditorSelection.cursor(cursor) });
  }
  const from = marked.indexOf('[');
  const to = marked.indexOf(']') - 1;
  return EditorState.create({ doc: marked.replace('[', '').replace(']', ''), selection: EditorSelection.range(from, to) });
}

function show(state) {
  const { from, to, empty } = state.selection.main;
  const doc = state.doc.toString();
  if (empty) return doc.slice(0, from) + '|' + doc.slice(from);
  return doc.slice(0, from) + '[' + doc.slice(from, to) + ']' + doc.slice(to);
}

const apply = (marked, command, ...args) => {
  const state = parse(marked);
  return show(state.update(fmt[command](state, ...args)).state);
};

test('formatting commands: document and selection afterwards', () => {
  const cases = [
    // wrapSelection
    ['a [word] b', 'wrapSelection', ['**', '**'], 'a **[word]** b'],
    ['a | b', 'wrapSelection', ['**', '**'], 'a **|** b'],
    ['a **[w]** b', 'wrapSelection', ['**', '**'], 'a ****[w]**** b'],
    ['[x]', 'wrapSelection', ['`', '`'], '`[x]`'],
    // toggleLinePrefix: one line, the head's
    ['- it|em', 'toggleLinePrefix', ['- '], 'it|em'],
    ['it|em', 'toggleLinePrefix', ['- '], '- it|em'],
    ['|item', 'toggleLinePrefix', ['- '], '|- item'],
    ['- it|em', 'toggleLinePrefix', ['- [ ] '], '- [ ] - it|em'],
    ['one\ntw|o', 'toggleLinePrefix', ['> '], 'one\n> tw|o'],
    ['# Ti|tle', 'toggleLinePrefix', ['## '], '## # Ti|tle'],
    // setHeadingLevel
    ['## Ti|tle', 'setHeadingLevel', [2], 'Ti|tle'],
    ['# Ti|tle', 'setHeadingLevel', [2], '## Ti|tle'],
    ['Ti|tle', 'setHeadingLevel', [2], '## Ti|tle'],
    ['### Ti|tle', 'setHeadingLevel', [0], 'Ti|tle'],
    ['#ta|g', 'setHeadingLevel', [1], '# #ta|g'],
    // insertLink / insertImage
    ['see [site] now', 'insertLink', [], 'see [site]([https://]) now'],
    ['x|', 'insertLink', [], 'x[链接文字]([https://])'],
    ['|', 'insertImage', [], '![描述]([https://])'],
    ['[cat]', 'insertImage', [], '![cat]([https://])'],
    // block insertions
    ['|', 'insertTable', [], '| |列 1 | 列 2 | 列 3 |\n| --- | --- | --- |\n|  |  |  |\n'],
    ['te|xt\nnext', 'insertTable', [], 'text\n\n| |列 1 | 列 2 | 列 3 |\n| --- | --- | --- |\n|  |  |  |\n\nnext'],
    ['a|', 'insertCodeBlock', [], 'a\n\n```\n|\n```\n'],
    ['|', 'insertMathBlock', [], '$$\n|\n$$\n'],
    ['t|', 'insertHr', [], 't|\n\n---\n'],
    ['|', 'insertHr', [], '|---\n'],
    // a rule under a paragraph line keeps a blank line, or the line would become a heading
    ['para\n|', 'insertHr', [], 'para\n|\n---\n'],
    ['para\n\n|', 'insertHr', [], 'para\n\n|---\n'],
    // selectAll
    ['ab|c', 'selectAll', [], '[abc]'],
  ];
  for (const [input, command, args, want] of cases) {
    assert.equal(apply(input, command, ...args), want, `${command}(${args.join(', ')}) on ${JSON.stringify(input)}`);
  }
});

test('a command that sets the selection leaves one range', () => {
  const state = EditorState.create({
    doc: 'one two',
    selection: EditorSelection.create([EditorSelection.range(0, 3), EditorSelection.range(4, 7)], 0),
    extensions: EditorState.allowMultipleSelections.of(true),
  });
  const next = state.update(fmt.wrapSelection(state, '*', '*')).state;
  assert.equal(next.doc.toString(), '*one* two');
  assert.equal(next.selection.ranges.length, 1);
});

test('every toolbar button names a command', () => {
  assert.equal(Object.keys(fmt.FORMAT_BUTTONS).length, 16);
  for (const [name, [command]] of Object.entries(fmt.FORMAT_BUTTONS)) assert.equal(typeof fmt[command], 'function', name);
});
