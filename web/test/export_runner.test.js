// The export runner's steps for each kind of description, against a page
// that records what it is asked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oneAtATime, runExport } from '../src/export/export_runner.js';

// A page whose dialog answers `answer` (a path, null for cancel, an Error to throw).
function page(log, answer = '/out/doc.x') {
  return {
    baseName: () => 'doc',
    askPath: async (base, extension, label) => {
      log.push(`ask ${base}.${extension} [${label}]`);
      if (answer instanceof Error) throw answer;
      return answer;
    },
    setStatus: (text) => log.push(`status ${text}`),
  };
}

// A description whose parts log themselves; `fail` names the part that fails and how.
function description(log, { fail = {}, ...rest } = {}) {
  return {
    extension: 'x',
    label: 'X 文件',
    busy: '正在导出…',
    async render(base) {
      log.push(`render ${base}`);
      if (fail.render) throw fail.render;
      return 'R';
    },
    async write(path, rendered) {
      log.push(`write ${path} ${rendered}`);
      if (fail.write) throw fail.write;
      return 'W';
    },
    done: (rendered, written) => `已导出 X（${rendered}${written}）✓`,
    after: () => log.push('after'),
    ...rest,
  };
}

const CASES = [
  {
    name: 'the steps in order, the notes from what was rendered and written',
    steps: ['ask doc.x [X 文件]', 'status 正在导出…', 'render doc', 'write /out/doc.x R', 'status 已导出 X（RW）✓', 'after'],
  },
  {
    name: 'rendered before the dialog, a plain success text, no busy text',
    desc: { renderFirst: true, busy: undefined, done: '已导出 X ✓' },
    steps: ['render doc', 'ask doc.x [X 文件]', 'write /out/doc.x R', 'status 已导出 X ✓', 'after'],
  },
  { name: 'a cancelled dialog: nothing rendered, no status', answer: null, steps: ['ask doc.x [X 文件]'] },
  { name: 'a dialog that fails', answer: new Error('没有窗口'), steps: ['ask doc.x [X 文件]', 'status 导出失败：没有窗口'] },
  {
    name: 'a render that fails before the dialog: no dialog',
    desc: { renderFirst: true, fail: { render: new Error('渲染出错') } },
    steps: ['render doc', 'status 导出失败：渲染出错'],
  },
  {
    name: 'a render that fails: nothing written',
    desc: { fail: { render: new Error('渲染出错') } },
    steps: ['ask doc.x [X 文件]', 'status 正在导出…', 'render doc', 'status 导出失败：渲染出错', 'after'],
  },
  {
    name: 'a native write that fails with its plain text',
    desc: { fail: { write: 'No space left on device (os error 28)' } },
    steps: [
      'ask doc.x [X 文件]',
      'status 正在导出…',
      'render doc',
      'write /out/doc.x R',
      'status 导出失败：No space left on device (os error 28)',
      'after',
    ],
  },
];

test('the runner takes each description through its steps', async () => {
  for (const { name, desc, answer, steps } of CASES) {
    const log = [];
    await runExport(description(log, desc), page(log, answer));
    assert.deepEqual(log, steps, name);
  }
});

test('exports in one lane run one after another; their dialogs do not wait', async () => {
  const log = [];
  const lane = oneAtATime();
  let release;
  const slow = new Promise((resolve) => (release = resolve));
  const first = description(log, {
    lane,
    render: async () => {
      log.push('render first');
      await slow;
      return 'R';
    },
    done: 'first ✓',
  });
  const second = description(log, { lane, done: 'second ✓', fail: { write: '磁盘满' } });
  const runs = [runExport(first, page(log, '/out/1.x')), runExport(second, page(log, '/out/2.x'))];
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(log, ['ask doc.x [X 文件]', 'ask doc.x [X 文件]', 'status 正在导出…', 'render first']);
  release();
  await Promise.all(runs);
  assert.deepEqual(log.slice(4), [
    'write /out/1.x R',
    'status first ✓',
    'after',
    'status 正在导出…',
    'render doc',
    'write /out/2.x R',
    'status 导出失败：磁盘满',
    'after',
  ]);
});
