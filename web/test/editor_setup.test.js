// The editor setup without a view: its states, completions, keys and the
// pure helpers behind focus mode, the welcome document and link icons.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState, Text } from '@codemirror/state';
import { CompletionContext } from '@codemirror/autocomplete';
import { language } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import {
  BIG_DOC_CHARS,
  WELCOME_TEXT,
  createEditorState,
  focusCompartment,
  focusDimPlugin,
  gutterCompartment,
  gutterExtension,
  installEditorFeatures,
  markdownCompletions,
  previewCompartment,
  themeCompartment,
} from '../src/editor/editor_setup.js';
import { SHORTCUT_PREFIX } from '../src/core/paths.js';
import { setFocusMode, setSourceMode } from '../src/core/state.js';
import { livePreviewExtensions } from '../src/live_preview/index.js';
import {
  focusDimLineStarts,
  HYPERLINK_REGEXP,
  initialEditorText,
  placeholderText,
  welcomeText,
} from '../src/editor/editor_model.js';
import { EDITOR_KEYS, editorKeyBindings } from '../src/editor/editor_keys.js';

// A state whose cursor sits where the text has "|".
function stateAt(marked, plain = false) {
  const pos = marked.indexOf('|');
  return { state: createEditorState(marked.replace('|', ''), plain), pos };
}

function complete(marked, explicit = false) {
  const { state, pos } = stateAt(marked);
  return markdownCompletions(new CompletionContext(state, pos, explicit));
}

test('the welcome document, placeholder and big-document limit', () => {
  assert.equal(
    welcomeText('Ctrl+'),
    '# Nibrel\n\n轻 · 纯文本 · 不卡 · 读写一体。\n\n' +
      '点左上「打开文件夹」浏览你的 .md，侧栏可全文搜索；切到「大纲」看标题结构；文档内按 Ctrl+F 搜索。\n',
  );
  assert.equal(WELCOME_TEXT, welcomeText(SHORTCUT_PREFIX));
  assert.equal(placeholderText('Ctrl+'), '开始输入…    Ctrl+O 打开 · 把 .md 拖进来 · 左上「打开文件夹」浏览');
  assert.equal(BIG_DOC_CHARS, 3_000_000);
});

test('the welcome document only on the very first start', () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, String(v)) };
  assert.equal(initialEditorText(storage, 'W'), 'W');
  assert.equal(store.get('nibrel.welcomed'), '1');
  assert.equal(initialEditorText(storage, 'W'), '');
  const broken = {
    getItem: () => {
      throw new Error('no storage');
    },
  };
  assert.equal(initialEditorText(broken, 'W'), '');
  assert.equal(initialEditorText(undefined, 'W'), '');
});

test('full and plain states: language, slots, phrases and completion source', () => {
  const full = createEditorState('# a\n\n:smile:');
  const plain = createEditorState('# a\n\n:smile:', true);
  assert.equal(full.facet(language)?.name, 'markdown');
  assert.equal(plain.facet(language), null);
  for (const state of [full, plain]) {
    assert.equal(state.phrase('Find'), '查找');
    assert.equal(state.phrase('Go to line'), '跳转到行');
    assert.notEqual(themeCompartment.get(state), undefined);
    // The settings reconfigure the gutter only when its value is another: at start it is the same.
    assert.equal(gutterCompartment.get(state), gutterExtension());
  }
  for (const shown of [false, true]) assert.equal(gutterExtension(shown), gutterExtension(shown), String(shown));
  assert.equal(previewCompartment.get(plain), undefined);
  assert.equal(focusCompartment.get(plain), undefined);
  const at = full.doc.length;
  assert.ok(full.languageDataAt('autocomplete', at).includes(markdownCompletions));
  assert.ok(!plain.languageDataAt('autocomplete', at).includes(markdownCompletions));
});

test('new full states take the current source and focus modes', () => {
  const preview = livePreviewExtensions();
  installEditorFeatures({ livePreview: preview });
  try {
    setSourceMode(false);
    setFocusMode(false);
    let state = createEditorState('x');
    assert.equal(previewCompartment.get(state), preview);
    assert.deepEqual(focusCompartment.get(state), []);
    setSourceMode(true);
    setFocusMode(true);
    state = createEditorState('x');
    assert.deepEqual(previewCompartment.get(state), []);
    assert.equal(focusCompartment.get(state), focusDimPlugin);
  } finally {
    setSourceMode(false);
    setFocusMode(false);
  }
});

test('emoji completion after a colon and a code', () => {
  const result = complete('say :sm|');
  assert.equal(result.from, 4);
  assert.equal(result.options.length, 431);
  assert.equal(result.options[0].label, ':100:');
  const smile = result.options.find((o) => o.label === ':smile:');
  const { label, detail, apply } = smile;
  assert.deepEqual({ label, detail, apply }, { label: ':smile:', detail: '\u{1F604}', apply: '\u{1F604}' });
  assert.ok(result.validFor.test(':sm+1-x'));
  assert.ok(!result.validFor.test(':sm '));
  // The colon alone offers nothing unless asked for.
  assert.equal(complete('say :|'), null);
  assert.equal(complete('say :|', true).options.length, 431);
  assert.equal(complete(':+|').from, 0);
  assert.equal(complete('no colon|'), null);
});

test('code-fence languages right after three backticks at the line start', () => {
  const names = languages.map((l) => l.name);
  assert.equal(names.length, 143);
  const cases = [
    ['```|', 3],
    ['```java-|', 3],
    ['text\n```js|', 8],
    ['  ```|', null],
    ['~~~|', null],
    ['````|', null],
    ['x```|', null],
    ['```js x|', null],
    // a fence that closes a block, or a line inside an unclosed one
    ['```mermaid\ngraph LR\n```|', null],
    ['```js\ncode\n\n```py|', null],
    // a new block after a closed one
    ['```\ncode\n```\n\n```|', 17],
  ];
  for (const [marked, from] of cases) {
    const result = complete(marked);
    if (from === null) {
      assert.equal(result, null, marked);
      continue;
    }
    assert.equal(result.from, from, marked);
    assert.deepEqual(result.options.map((o) => o.label), names, marked);
    assert.ok(result.options.every((o) => o.type === 'keyword'));
    assert.ok(result.validFor.test('c-sharp') && !result.validFor.test('c#'));
  }
});

test('accepting a fence language typed in another case keeps what was typed', () => {
  const accepted = (marked, label) => {
    const result = complete(marked);
    const option = result.options.find((o) => o.label === label);
    let state = stateAt(marked).state;
    const view = { get state() { return state; }, dispatch: (spec) => (state = state.update(spec).state) };
    option.apply(view, option, result.from, stateAt(marked).pos);
    return [state.doc.toString(), state.selection.main.head];
  };
  assert.deepEqual(accepted('```python|', 'Python'), ['```python', 9]);
  assert.deepEqual(accepted('```PYTHON|', 'Python'), ['```PYTHON', 9]);
  assert.deepEqual(accepted('```py|', 'Python'), ['```Python', 9]);
  assert.deepEqual(accepted('```|', 'APL'), ['```APL', 6]);
});

test('focus mode dims every drawn line but the main cursor line, each once', () => {
  const doc = Text.of(['one', 'two', 'three', 'four', 'five']);
  const starts = (ranges, cursor) => focusDimLineStarts(doc, ranges, cursor);
  const whole = [{ from: 0, to: doc.length }];
  const line = (n) => doc.line(n).from;
  assert.deepEqual(starts(whole, line(3) + 2), [line(1), line(2), line(4), line(5)]);
  assert.deepEqual(starts(whole, doc.length), [line(1), line(2), line(3), line(4)]);
  // Two drawn ranges meeting inside line 3 (a fold within it) and a range of lines 4-5.
  const split = [
    { from: 0, to: line(3) + 1 },
    { from: line(3) + 3, to: line(4) + 2 },
  ];
  assert.deepEqual(starts(split, 0), [line(2), line(3), line(4)]);
  const empty = Text.of(['']);
  assert.deepEqual(focusDimLineStarts(empty, [{ from: 0, to: 0 }], 0), []);
});

test('the editor keys run their actions, report the key handled and keep failures inside', async () => {
  const calls = [];
  const record = (name) => (...args) => calls.push([name, ...args]);
  const actions = {
    saveDocument: record('saveDocument'),
    saveDocumentAs: record('saveDocumentAs'),
    openWithDialog: record('openWithDialog'),
    wrapSelection: record('wrapSelection'),
    insertLink: record('insertLink'),
  };
  const bindings = editorKeyBindings(actions);
  assert.deepEqual(
    bindings.map((b) => b.key),
    ['Mod-s', 'Mod-Shift-s', 'Mod-o', 'Mod-b', 'Mod-i', 'Mod-k'],
  );
  for (const b of bindings) assert.equal(b.run(), true);
  assert.deepEqual(calls, [
    ['saveDocument'],
    ['saveDocumentAs'],
    ['openWithDialog'],
    ['wrapSelection', '**', '**'],
    ['wrapSelection', '*', '*'],
    ['insertLink'],
  ]);

  const logged = [];
  const original = console.error;
  console.error = (...args) => logged.push(args);
  try {
    const failing = editorKeyBindings({
      ...actions,
      saveDocument: () => Promise.reject(new Error('disk gone')),
      insertLink: () => {
        throw new Error('no view');
      },
    });
    assert.equal(failing.find((b) => b.key === 'Mod-s').run(), true);
    assert.equal(failing.find((b) => b.key === 'Mod-k').run(), true);
    await new Promise((resolve) => setImmediate(resolve));
  } finally {
    console.error = original;
  }
  assert.equal(logged.length, 2);
  assert.equal(new Set(EDITOR_KEYS.map((k) => k.key)).size, EDITOR_KEYS.length);
});

test('link icons go after http, https and ftp addresses only', () => {
  const found = (text) => [...text.matchAll(HYPERLINK_REGEXP)].map((m) => m[0]);
  const cases = [
    ['see https://example.com/a?b=1.', ['https://example.com/a?b=1']],
    ['HTTP://A.B/c and ftp://files.example.org/x/', ['HTTP://A.B/c', 'ftp://files.example.org/x/']],
    ['<http://a.b>', ['http://a.b']],
    ['mailto:a@b.c javascript:alert(1) file:///etc/passwd', []],
  ];
  for (const [text, urls] of cases) assert.deepEqual(found(text), urls, text);
  assert.ok(HYPERLINK_REGEXP.global);
});
