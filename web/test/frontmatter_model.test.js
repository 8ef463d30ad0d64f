import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  findFrontmatterBlock,
  frontmatterChange,
  frontmatterFromForm,
  hasFrontmatter,
  indexFrontmatterKeys,
  parseFrontmatter,
  serializeFrontmatter,
  stripQuotes,
} from '../src/panels/frontmatter_model.js';
import {
  checkZnx,
  extractLinkRefs,
  isZnxDate,
  missingTargetIssues,
  znxPanelView,
} from '../src/panels/znx_model.js';

const lines = (...l) => l.join('\n');
const err = (line, message) => ({ severity: 'error', line, message });
const warn = (line, message) => ({ severity: 'warn', line, message });
const NO_TYPE = '缺少必填字段 type（ZNX 唯一必填项）';
const EMPTY_TYPE = 'type 不能为空';
const TAGS = 'tags 建议用列表，如 [标签1, 标签2] 或多行 - 项';
const TS = 'timestamp 不是可识别的日期格式';
const UNCLOSED = 'frontmatter 未闭合：缺少结束的 ---';

// Each fixture: the document, what the parser reads (fields left out are
// empty), the canonical block it is written back as (null: no block, so the
// empty one), the checker's issues and the local targets found.
const FIXTURES = [
  {
    name: 'no frontmatter: ordinary Markdown',
    text: lines('# Title', '', 'See [a](a.md).'),
    parse: { present: false },
    written: null,
    issues: [],
    refs: [{ line: 3, target: 'a.md', kind: 'link' }],
  },
  {
    name: 'opened and never closed',
    text: lines('---', 'type: note', 'body [x](x.md)'),
    parse: { present: false },
    written: null,
    issues: [err(1, UNCLOSED)],
    refs: [{ line: 3, target: 'x.md', kind: 'link' }],
  },
  {
    name: 'fences with spaces around them open and close',
    text: lines('  ---  ', 'type: guide', ' --- ', '[b](b.md)'),
    parse: { present: true, type: 'guide', charLen: 8 + 12 + 6 },
    written: lines('---', 'type: guide', '---', ''),
    issues: [],
    refs: [{ line: 4, target: 'b.md', kind: 'link' }],
  },
  {
    name: '"----" and "..." neither open nor close',
    text: lines('---', 'type: a', '----', '...', 'still: inside', '---'),
    parse: { present: true, type: 'a', extras: [{ key: 'still', value: 'inside' }], rawBlocks: [['----'], ['...']] },
    written: lines('---', 'type: a', 'still: inside', '----', '...', '---', ''),
    issues: [],
    refs: [],
  },
  {
    name: '"----" on line 1 opens nothing',
    text: lines('----', 'type: a', '---'),
    parse: { present: false },
    written: null,
    issues: [],
    refs: [],
  },
  {
    name: 'every known field, quoted values, extras keep their quotes',
    text: lines(
      '---',
      'type: "concept"',
      "title: 'Hello: world'",
      'description: One line',
      'tags: [znx, "mac", 知识库]',
      'timestamp: "2026-06-20T10:00:00+08:00"',
      'author: "Lin"',
      'x_y-2:no space',
      '---',
      '',
      'Text',
    ),
    parse: {
      present: true,
      type: 'concept',
      title: 'Hello: world',
      description: 'One line',
      tags: ['znx', 'mac', '知识库'],
      timestamp: '2026-06-20T10:00:00+08:00',
      extras: [
        { key: 'author', value: '"Lin"' },
        { key: 'x_y-2', value: 'no space' },
      ],
    },
    written: lines(
      '---',
      'type: concept',
      'title: Hello: world',
      'description: One line',
      'tags: [znx, mac, 知识库]',
      'timestamp: 2026-06-20T10:00:00+08:00',
      'author: "Lin"',
      'x_y-2: no space',
      '---',
      '',
    ),
    issues: [],
    refs: [],
  },
  {
    name: 'type without a value, or with only quotes',
    text: lines('---', 'title: t', 'type:', '---'),
    parse: { present: true, title: 't' },
    written: lines('---', 'title: t', '---', ''),
    issues: [err(3, EMPTY_TYPE)],
    refs: [],
  },
  {
    name: 'type of a pair of quotation marks',
    text: lines('---', 'type: ""', '---'),
    parse: { present: true },
    written: lines('---', '---', ''),
    issues: [err(2, EMPTY_TYPE)],
    refs: [],
  },
  {
    name: 'no type at all: the error sits on line 1',
    text: lines('---', 'title: t', '---'),
    parse: { present: true, title: 't' },
    written: lines('---', 'title: t', '---', ''),
    issues: [err(1, NO_TYPE)],
    refs: [],
  },
  {
    name: 'the checker reads the first type, the parser the last',
    text: lines('---', 'type: a', 'type:', '---'),
    parse: { present: true, type: '' },
    written: lines('---', '---', ''),
    issues: [],
    refs: [],
  },
  {
    name: 'tags as plain text: a warning, read as a list',
    text: lines('---', 'type: a', 'tags: a, b', '---'),
    parse: { present: true, type: 'a', tags: ['a', 'b'] },
    written: lines('---', 'type: a', 'tags: [a, b]', '---', ''),
    issues: [warn(3, TAGS)],
    refs: [],
  },
  {
    name: 'tags in brackets',
    text: lines('---', 'type: a', 'tags: [a, b]', '---'),
    parse: { present: true, type: 'a', tags: ['a', 'b'] },
    written: lines('---', 'type: a', 'tags: [a, b]', '---', ''),
    issues: [],
    refs: [],
  },
  {
    name: 'tags as indented list items; other continuation lines are dropped',
    text: lines('---', 'type: a', 'tags:', '  - a', '  - "b"', '  note', '  -', '---'),
    parse: { present: true, type: 'a', tags: ['a', 'b'] },
    written: lines('---', 'type: a', 'tags: [a, b]', '---', ''),
    issues: [],
    refs: [],
  },
  {
    name: 'a later one-line tags value replaces the list, an empty one keeps it',
    text: lines('---', 'type: a', 'tags:', '  - x', 'tags: [y]', 'tags:', '---'),
    parse: { present: true, type: 'a', tags: ['y'] },
    written: lines('---', 'type: a', 'tags: [y]', '---', ''),
    issues: [],
    refs: [],
  },
  {
    name: 'timestamps: a plain date passes, a word does not',
    text: lines('---', 'type: a', 'timestamp: 明天', '---'),
    parse: { present: true, type: 'a', timestamp: '明天' },
    written: lines('---', 'type: a', 'timestamp: 明天', '---', ''),
    issues: [warn(3, TS)],
    refs: [],
  },
  {
    name: 'all three rules at once, in rule order',
    text: lines('---', 'tags: a', 'timestamp: soon', '---'),
    parse: { present: true, tags: ['a'], timestamp: 'soon' },
    written: lines('---', 'tags: [a]', 'timestamp: soon', '---', ''),
    issues: [err(1, NO_TYPE), warn(2, TAGS), warn(3, TS)],
    refs: [],
  },
  {
    name: 'comments, lists, odd keys and indented blocks are kept verbatim after the extras',
    text: lines(
      '---',
      '# a comment',
      'type: a',
      '',
      '- loose item',
      '   stray indented line',
      'meta:',
      '  nested: 1',
      '',
      'a.b: dotted',
      '标题: 中文',
      'extra: e',
      'title: |',
      '  block text',
      '---',
    ),
    parse: {
      present: true,
      type: 'a',
      extras: [{ key: 'extra', value: 'e' }],
      rawBlocks: [['# a comment'], ['- loose item'], ['meta:', '  nested: 1'], ['a.b: dotted'], ['标题: 中文'], ['title: |', '  block text']],
    },
    written: lines(
      '---',
      'type: a',
      'extra: e',
      '# a comment',
      '- loose item',
      'meta:',
      '  nested: 1',
      'a.b: dotted',
      '标题: 中文',
      'title: |',
      '  block text',
      '---',
      '',
    ),
    issues: [],
    refs: [],
  },
  {
    name: 'a line of spaces continues an entry, an empty line ends it',
    text: lines('---', 'type: a', 'obj:', '  x', '   ', '  y', '', '  z', '---'),
    parse: { present: true, type: 'a', rawBlocks: [['obj:', '  x', '   ', '  y']] },
    written: lines('---', 'type: a', 'obj:', '  x', '   ', '  y', '---', ''),
    issues: [],
    refs: [],
  },
  {
    name: 'a repeated extra key gives repeated extras; an empty value keeps its space',
    text: lines('---', 'type: a', 'k: 1', 'k: 2', 'e:', '---'),
    parse: {
      present: true,
      type: 'a',
      extras: [
        { key: 'k', value: '1' },
        { key: 'k', value: '2' },
        { key: 'e', value: '' },
      ],
    },
    written: lines('---', 'type: a', 'k: 1', 'k: 2', 'e: ', '---', ''),
    issues: [],
    refs: [],
  },
  {
    name: 'a value that still has a quotation mark at an end is written quoted',
    text: lines('---', 'type: a', `title: "'quoted'"`, 'description: say "hi"', 'timestamp: ""2026""', '---'),
    parse: { present: true, type: 'a', title: "'quoted'", description: 'say "hi', timestamp: '"2026"' },
    written: lines('---', 'type: a', `title: "'quoted'"`, 'description: say "hi', 'timestamp: ""2026""', '---', ''),
    issues: [warn(5, TS)],
    refs: [],
  },
  {
    name: 'the closing line is the last line, without a line break',
    text: lines('---', 'type: a', '---'),
    parse: { present: true, type: 'a', charLen: 16 },
    written: lines('---', 'type: a', '---', ''),
    issues: [],
    refs: [],
  },
  {
    name: 'line separators other than "\\n" stay inside a line; CR of CRLF text is white space',
    text: '---\r\ntype: a\r\ntitle: x\u2028y\r\n---\r\n',
    parse: { present: true, type: 'a', title: 'x\u2028y' },
    written: lines('---', 'type: a', 'title: x\u2028y', '---', ''),
    issues: [],
    refs: [],
  },
  {
    name: 'targets: fragments, web, mail, data and fragment-only addresses, fences, code, angle brackets',
    text: lines(
      '---',
      'type: a',
      'cover: [not](inside.png)',
      '---',
      'See [part](a.md#part) and [top](#top) and [web](HTTPS://x.org) [m](mailto:a@b) [t](tel:1) [d](data:x)',
      '```js',
      '[in](fence.md)',
      '~~~',
      'back outside [o](out.md "title") `[code](code.md)` ![pic]( <a b.md> )',
      '![[note#sec]] then ![img](img/p.png) and ![[ #only ]] and [[wiki]] and <https://x.org>',
      '[empty]() [ref][1] [frag-only](#) [](bare.md)',
    ),
    parse: { present: true, type: 'a', extras: [{ key: 'cover', value: '[not](inside.png)' }] },
    written: lines('---', 'type: a', 'cover: [not](inside.png)', '---', ''),
    issues: [],
    refs: [
      { line: 5, target: 'a.md', kind: 'link' },
      { line: 9, target: 'out.md', kind: 'link' },
      { line: 9, target: 'a b.md', kind: 'image' },
      { line: 10, target: 'note', kind: 'embed' },
      { line: 10, target: 'img/p.png', kind: 'image' },
      { line: 11, target: 'bare.md', kind: 'link' },
    ],
  },
  {
    name: 'an unclosed block is no block for the targets either; duplicates stay',
    text: lines('---', '[x](x.md) [x](x.md)', '```', '```', '![[e]]'),
    parse: { present: false },
    written: null,
    issues: [err(1, UNCLOSED)],
    refs: [
      { line: 2, target: 'x.md', kind: 'link' },
      { line: 2, target: 'x.md', kind: 'link' },
      { line: 5, target: 'e', kind: 'embed' },
    ],
  },
];

const EMPTY_BLOCK = '---\n---\n';

test('fixtures: parse, write back, check, targets', () => {
  for (const f of FIXTURES) {
    const fm = parseFrontmatter(f.text);
    const { present, charLen, ...fields } = f.parse;
    assert.equal(fm.present, present, `${f.name}: present`);
    for (const [key, value] of Object.entries(fields)) assert.deepEqual(fm[key], value, `${f.name}: ${key}`);
    for (const key of ['type', 'title', 'description', 'timestamp'])
      if (!(key in fields)) assert.equal(fm[key], '', `${f.name}: ${key} empty`);
    for (const key of ['tags', 'extras', 'rawBlocks'])
      if (!(key in fields)) assert.deepEqual(fm[key], [], `${f.name}: ${key} empty`);
    if (charLen !== undefined) assert.equal(fm.charLen, charLen, `${f.name}: charLen`);
    assert.equal(hasFrontmatter(f.text), present, `${f.name}: hasFrontmatter`);

    const written = serializeFrontmatter(fm);
    assert.equal(written, f.written ?? EMPTY_BLOCK, `${f.name}: written`);
    assert.equal(serializeFrontmatter(parseFrontmatter(written)), written, `${f.name}: writing is a fixpoint`);

    assert.deepEqual(checkZnx(f.text), f.issues, `${f.name}: issues`);
    assert.deepEqual(extractLinkRefs(f.text), f.refs, `${f.name}: refs`);
  }
});

test('charLen counts each line of the block and one line break, in UTF-16 units', () => {
  const text = lines('---', 'title: 😀', '---', 'body');
  const fm = parseFrontmatter(text);
  assert.equal(fm.charLen, 4 + 'title: 😀'.length + 1 + 4);
  assert.equal(text.slice(fm.charLen), 'body');
});

test('findFrontmatterBlock and indexFrontmatterKeys', () => {
  assert.equal(findFrontmatterBlock([]), null);
  assert.equal(findFrontmatterBlock(['---']), null);
  assert.deepEqual(findFrontmatterBlock(['\uFEFF---', 'a: 1', '\u3000---', 'x']), {
    body: ['a: 1'],
    startLine: 1,
    endLine: 3,
  });
  const keys = indexFrontmatterKeys(['# type: c', ' type: b', '', 'type: a', 'type: z', 'bad key: 1'], 2);
  assert.deepEqual([...keys], [['type', { value: 'a', line: 5 }]]);
});

test('stripQuotes takes one mark from each end, matched or not', () => {
  const cases = [
    ['"a"', 'a'],
    ["'a\"", 'a'],
    ['"a', 'a'],
    ['""a""', '"a"'],
    ['" a "', 'a'],
    ['"', ''],
    ['a', 'a'],
  ];
  for (const [input, out] of cases) assert.equal(stripQuotes(input), out, input);
});

test('a value line that would read as the closing line is written so that the block stays whole', () => {
  const fm = parseFrontmatter('');
  fm.type = 'a';
  fm.description = 'first\n---\n   ---  \r\nlast';
  fm.extras = [{ key: 'k', value: 'v\n---' }];
  const block = serializeFrontmatter(fm);
  assert.equal(block, lines('---', 'type: a', 'description: first', '"---"', '"---"', 'last', 'k: v', '"---"', '---', ''));
  const doc = `${block}after`;
  const found = findFrontmatterBlock(doc.split('\n'));
  assert.equal(found.endLine, block.split('\n').length - 1, 'closed by its own last line');
  assert.equal(doc.slice(parseFrontmatter(doc).charLen), 'after');
});

test('a value with a quotation mark at an end reads back unchanged', () => {
  for (const value of ['"quoted"', "'a'", 'a"', '"', "it's", 'say "hi"']) {
    const fm = parseFrontmatter('');
    fm.title = value;
    fm.tags = [value, 'b'];
    const back = parseFrontmatter(serializeFrontmatter(fm));
    assert.equal(back.title, value, value);
    assert.deepEqual(back.tags, [value, 'b'], value);
  }
});

test('an empty form writes the empty block', () => {
  assert.equal(serializeFrontmatter(parseFrontmatter('text')), EMPTY_BLOCK);
  assert.deepEqual(checkZnx(EMPTY_BLOCK), [err(1, NO_TYPE)]);
});

test('dates the timestamp check recognises', () => {
  const dates = [
    '2026',
    '2026-06',
    '2026-06-20',
    '2026-06-20T10:00',
    '2026-06-20T10:00:00',
    '2026-06-20T10:00:00.123Z',
    '2026-06-20T10:00:00+08:00',
    '2026-06-20T23:59-05:30',
    '2024-02-29',
    '2026-06-20 10:00',
    '2026-06-20 10:00:00',
    '2026/06/20',
    '2026/6/2',
    '2026/6/20 9:30',
    'June 20, 2026',
    'Jun 20 2026',
    'sept 1, 2026',
    '20 June 2026',
    'December 31, 1999 23:59',
  ];
  const notDates = [
    '',
    '明天',
    '2026.06.20',
    '26-06-20',
    '2026-6-20',
    '2026-13-01',
    '2026-02-29',
    '2026-04-31',
    '2026-06-20T25:00',
    '2026-06-20T10:60',
    '2026-06-20T10:00+8',
    '2026-06-20T10:00+24:00',
    '2026-06-20Z',
    '2026-06-20 T10:00',
    '20/06/2026',
    'Juni 20, 2026',
    'June 31, 2026',
    'June 2026',
    '1718870400',
  ];
  for (const d of dates) assert.equal(isZnxDate(d), true, d);
  for (const d of notDates) assert.equal(isZnxDate(d), false, d);
});

test('missing targets become issues: an embed is an error, an image or link a warning', () => {
  const refs = [
    { line: 4, target: 'a.md', kind: 'link' },
    { line: 2, target: 'p.png', kind: 'image' },
    { line: 2, target: 'n', kind: 'embed' },
    { line: 9, target: 'ok.md', kind: 'link' },
  ];
  assert.deepEqual(missingTargetIssues(refs, [false, false, false, true]), [
    warn(4, '链接目标不存在：a.md'),
    warn(2, '图片目标不存在：p.png'),
    err(2, '嵌入目标不存在：n'),
  ]);
  assert.deepEqual(missingTargetIssues(refs, null), [], 'an answer that is no list adds nothing');
  assert.deepEqual(missingTargetIssues(refs, [false]), [warn(4, '链接目标不存在：a.md')], 'no answer, no issue');
});

test('what the panel shows', () => {
  assert.deepEqual(znxPanelView([], false), {
    mode: 'intro',
    summaryText: '未启用 ZNX',
    summaryClass: 'znx-summary neutral',
    rows: [],
  });
  assert.deepEqual(znxPanelView([], true), { mode: 'ok', summaryText: '符合 ZNX', summaryClass: 'znx-summary ok', rows: [] });
  const one = [warn(3, '图片目标不存在：p.png')];
  assert.deepEqual(znxPanelView(one, false), {
    mode: 'rows',
    summaryText: '0 个错误 · 1 个提醒',
    summaryClass: 'znx-summary has-warn',
    rows: one,
  });
  const view = znxPanelView([warn(5, 'w5'), warn(2, 'w2'), err(5, 'e5'), warn(2, 'w2b'), err(1, 'e1')], true);
  assert.equal(view.summaryText, '2 个错误 · 3 个提醒');
  assert.equal(view.summaryClass, 'znx-summary has-err');
  assert.deepEqual(
    view.rows.map((r) => r.message),
    ['e1', 'w2', 'w2b', 'e5', 'w5'],
  );
});

// The dialog's write: what the form becomes and where it goes.
test('the form is written in the one form, replacing the block or going on top', () => {
  const rawBlocks = [['# kept'], ['meta:', '  x: 1']];
  const fm = frontmatterFromForm(
    {
      type: ' guide ',
      title: '',
      description: 'line one\nline two',
      tags: ' a, ,"b" ,',
      timestamp: '2026-06-20',
      extras: [
        { key: ' k ', value: ' v ' },
        { key: '  ', value: 'dropped' },
        { key: 'e', value: '' },
      ],
    },
    rawBlocks,
  );
  const block = serializeFrontmatter(fm);
  assert.equal(
    block,
    lines('---', 'type: guide', 'description: line one', 'line two', 'tags: [a, ""b""]', 'timestamp: 2026-06-20', 'k: v', 'e: ', '# kept', 'meta:', '  x: 1', '---', ''),
  );
  const cases = [
    ['a closed block is replaced with the line break after it', lines('---', 'type: old', '---', 'body'), `${block}body`],
    ['a block closed on the last line, without a line break', lines('---', 'type: old', '---'), block],
    ['no block: on top, an empty line before the former first line', '# Title\n', `${block}\n# Title\n`],
    ['an unclosed "---" stays below the new block', lines('---', 'type: x'), `${block}\n---\ntype: x`],
    ['an empty document gets the block alone', '', block],
  ];
  for (const [name, doc, after] of cases) {
    const { from, to, insert } = frontmatterChange(doc, block);
    assert.equal(doc.slice(0, from) + insert + doc.slice(to), after, name);
  }
  assert.equal(frontmatterChange('text', serializeFrontmatter(frontmatterFromForm({}))).insert, '---\n---\n\n');
});
