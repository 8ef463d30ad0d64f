// A file's line ending and byte-order mark: the editor gets "\n" and no mark,
// and what goes back to disk is the file's own form again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PLAIN_FORMAT, decodeFileText, encodeFileText, lineCollector } from '../src/documents/text_format.js';

test('a file opens as "\\n" text without the mark and is written back in its own form', () => {
  // [file bytes as text, the editor's text, line ending, mark, written back]
  const cases = [
    ['a\nb\n', 'a\nb\n', '\n', false, 'a\nb\n'],
    ['a\r\nb\r\n', 'a\nb\n', '\r\n', false, 'a\r\nb\r\n'],
    ['\uFEFF# 标题\r\n正文', '# 标题\n正文', '\r\n', true, '\uFEFF# 标题\r\n正文'],
    ['\uFEFFa\nb', 'a\nb', '\n', true, '\uFEFFa\nb'],
    ['\uFEFF', '', '\n', true, '\uFEFF'],
    ['', '', '\n', false, ''],
    ['one line', 'one line', '\n', false, 'one line'],
    // Mixed: the ending most lines use wins, a tie keeps "\n".
    ['a\r\nb\r\nc\n', 'a\nb\nc\n', '\r\n', false, 'a\r\nb\r\nc\r\n'],
    ['a\r\nb\n', 'a\nb\n', '\n', false, 'a\nb\n'],
    // A lone "\r" is a line break to the editor as well.
    ['a\rb\r\n', 'a\nb\n', '\r\n', false, 'a\r\nb\r\n'],
    // A mark inside the text is text.
    ['a\uFEFFb', 'a\uFEFFb', '\n', false, 'a\uFEFFb'],
  ];
  for (const [raw, text, eol, bom, back] of cases) {
    const label = JSON.stringify(raw);
    const decoded = decodeFileText(raw);
    assert.deepEqual(decoded, { text, format: { eol, bom } }, label);
    assert.equal(encodeFileText(decoded.text, decoded.format), back, label);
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
