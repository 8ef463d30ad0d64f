// A file's line ending and byte-order mark: the editor gets "\n" and no mark,
// and what goes back to disk is the file's own form again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ChangeSet, Text } from '@codemirror/state';
import { PLAIN_FORMAT, decodeFileText, encodeFileText, lineCollector, mapFormat } from '../src/documents/text_format.js';

test('a file opens as "\\n" text without the mark and is written back byte for byte', () => {
  // [file bytes as text, the editor's text, dominant line ending, mark]
  const cases = [
    ['a\nb\n', 'a\nb\n', '\n', false],
    ['a\r\nb\r\n', 'a\nb\n', '\r\n', false],
    ['\uFEFF# 标题\r\n正文', '# 标题\n正文', '\r\n', true],
    ['\uFEFFa\nb', 'a\nb', '\n', true],
    ['\uFEFF', '', '\n', true],
    ['', '', '\n', false],
    ['one line', 'one line', '\n', false],
    ['a\rb\rc\r', 'a\nb\nc\n', '\r', false],
    // Mixed: each break keeps its own ending; the one most use is the
    // dominant, a tie goes to "\n", then "\r\n".
    ['a\r\nb\r\nc\n', 'a\nb\nc\n', '\r\n', false],
    ['a\r\nb\n', 'a\nb\n', '\n', false],
    ['l1\r\nl2\nl3\rl4', 'l1\nl2\nl3\nl4', '\n', false],
    ['a\rb\r\n', 'a\nb\n', '\r\n', false],
    ['a\r\r\nb\r\r\n', 'a\n\nb\n\n', '\r\n', false],
    ['\uFEFF\r\r\r\n\n', '\n\n\n\n', '\r', true],
    // A mark inside the text is text.
    ['a\uFEFFb', 'a\uFEFFb', '\n', false],
  ];
  for (const [raw, text, eol, bom] of cases) {
    const label = JSON.stringify(raw);
    const decoded = decodeFileText(raw);
    assert.equal(decoded.text, text, label);
    assert.equal(decoded.format.eol, eol, label);
    assert.equal(decoded.format.bom, bom, label);
    assert.equal(encodeFileText(decoded.text, decoded.format), raw, label);
  }
  // A file of one ending keeps no list of its breaks.
  assert.equal(decodeFileText('a\nb').format, PLAIN_FORMAT);
  assert.deepEqual(decodeFileText('a\r\nb\r\n').format, { eol: '\r\n', bom: false });
});

test('an edit rewrites only the line breaks it touched; new breaks get the dominant ending', () => {
  // [file, the edit as a change of the editor's text, the file written back]
  const cases = [
    // Typing inside lines keeps every ending.
    ['l1\r\nl2\nl3\rl4', { from: 3, to: 5, insert: 'L2' }, 'l1\r\nL2\nl3\rl4'],
    ['l1\r\nl2\nl3\rl4', { from: 2, insert: 'x' }, 'l1x\r\nl2\nl3\rl4'],
    ['a\rb\rc\r', [{ from: 3, insert: 'x' }], 'a\rbx\rc\r'],
    // Enter in a CR-only file makes a CR; in a mixed one the dominant ending.
    ['a\rb\rc\r', { from: 1, insert: '\nnew' }, 'a\rnew\rb\rc\r'],
    ['x\r\ny\nz\n', { from: 1, insert: '\n' }, 'x\n\r\ny\nz\n'],
    // Joining two lines takes the break out; the lines around keep theirs.
    ['a\r\nb\nc\rd\n', { from: 3, to: 4 }, 'a\r\nbc\rd\n'],
    // A deleted line takes its break with it; text pasted over breaks gets the dominant one.
    ['a\r\nb\nc\rd\n', { from: 2, to: 4 }, 'a\r\nc\rd\n'],
    ['a\r\nb\nc\rd\n', { from: 0, to: 6, insert: 'p\nq\n' }, 'p\nq\nd\n'],
    // The page replacing the whole text leaves nothing of the old breaks.
    ['a\r\r\nb\r\r\n', { from: 0, to: 6, insert: 'x\ny' }, 'x\r\ny'],
    ['a\r\r\nb\r\r\n', [], 'a\r\r\nb\r\r\n'],
  ];
  for (const [raw, spec, back] of cases) {
    const label = `${JSON.stringify(raw)} ${JSON.stringify(spec)}`;
    const { text, format } = decodeFileText(raw);
    const changes = ChangeSet.of(spec, text.length);
    const after = changes.apply(Text.of(text.split('\n'))).toString();
    assert.equal(encodeFileText(after, mapFormat(format, changes)), back, label);
  }
  // Two edits one after the other map the breaks twice.
  const { text, format } = decodeFileText('a\r\nb\nc\rd');
  const first = ChangeSet.of({ from: 0, insert: 'zz' }, text.length);
  const second = ChangeSet.of({ from: 5, to: 5, insert: '!' }, text.length + 2);
  const doc = second.apply(first.apply(Text.of(text.split('\n'))));
  assert.equal(encodeFileText(doc.toString(), mapFormat(mapFormat(format, first), second)), 'zza\r\nb!\nc\rd');
});

test('a text written in pieces gives the bytes of the whole', () => {
  for (const raw of ['\uFEFFl1\r\nl2\nl3\rl4\n', 'a\rb\rc\r', 'a\r\r\nb\r\r\n', '\uFEFFx\r\ny\r\n']) {
    const { text, format } = decodeFileText(raw);
    for (let cut = 1; cut <= text.length; cut++) {
      const joined = encodeFileText(text.slice(0, cut), format, 0) + encodeFileText(text.slice(cut), format, cut);
      assert.equal(joined, raw, `${JSON.stringify(raw)} cut at ${cut}`);
    }
  }
});

test('text typed into a CRLF file gets CRLF on every new line; a new document stays plain', () => {
  const { format } = decodeFileText('\uFEFFa\r\n');
  assert.equal(encodeFileText('a\nnew\n\nline', format), '\uFEFFa\r\nnew\r\n\r\nline');
  assert.equal(encodeFileText('a\nb'), 'a\nb');
  assert.equal(encodeFileText('a\nb', PLAIN_FORMAT), 'a\nb');
});

test('a text read in pieces gives the lines and form of the whole text, wherever the pieces are cut', () => {
  // Each text is cut at every pair of places into three pieces (empty ones too).
  const texts = ['', 'a', '\uFEFFa\r\nb', 'a\rb\r', 'a\r\n\r\nb\n', '\r', '\n', '\r\n', 'x\ny\r\nz\r\n', '\uFEFF', 'ab\r\r\ncd', '\uFEFF\uFEFFq', '中\r\n文\n\n'];
  for (const raw of texts) {
    const whole = decodeFileText(raw);
    for (let a = 0; a <= raw.length; a++)
      for (let b = a; b <= raw.length; b++) {
        const lines = lineCollector();
        for (const piece of [raw.slice(0, a), raw.slice(a, b), raw.slice(b)]) lines.push(piece);
        const got = lines.finish();
        const where = `${JSON.stringify(raw)} cut at ${a}, ${b}`;
        assert.equal(got.lines.join('\n'), whole.text, where);
        assert.deepEqual(got.format, whole.format, where);
      }
  }
});
