// The text passes of the HTML rendering, on fixtures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  applyImageSizes,
  applyInlineExtras,
  codeHtml,
  csvToHtmlTable,
  escapeHtml,
  expandEmbeds,
  exportedHtmlPage,
  exportBaseName,
  imagePathCandidates,
  localImageSources,
  placeholder,
  protectCode,
  protectMath,
  replaceImageSources,
  restorePlaceholders,
  rewriteVideoSources,
  withoutFrontmatter,
} from '../src/export/render_model.js';

import { markdownToHtml } from '../src/core/markdown.js';

// The passes as the pipeline runs them, with a fake math renderer.
function render(text) {
  const entries = [];
  let t = protectCode(text, entries).text;
  t = protectMath(t, entries, (tex, display) => {
    if (tex === 'THROW') throw new Error('no');
    return `<M d="${display}">${tex}</M>`;
  });
  t = applyInlineExtras(t);
  const html = markdownToHtml(t);
  return restorePlaceholders(html, entries, entries.map((e) => (e.type === 'math' ? e.html : codeHtml(e))));
}

test('code is hidden from the substitutions and put back escaped', () => {
  const cases = [
    // Alone in its paragraph, a placeholder takes the paragraph's place.
    ['`$x$ ==a== ~b~ ^c^ :smile:`', '<code>$x$ ==a== ~b~ ^c^ :smile:</code>'],
    ['```js\nlet a = "<b>" + $x$;\n```', '<pre><code class="language-js">let a = &quot;&lt;b&gt;&quot; + $x$;\n</code></pre>'],
    ['```\nplain\n```', '<pre><code>plain\n</code></pre>'],
    // "$'" and "$&" are replacement patterns of String.replace: here they stay text.
    ["`a$'b` and `$&`", "<p><code>a$'b</code> and <code>$&amp;</code></p>\n"],
    // A placeholder text inside code is the code's text, not a placeholder.
    ['`%%NIBRELTOK1%%` `second`', '<p><code>%%NIBRELTOK1%%</code> <code>second</code></p>\n'],
    ['```py\n%%NIBRELTOK0%%\n```', '<pre><code class="language-py">%%NIBRELTOK0%%\n</code></pre>'],
  ];
  for (const [md, html] of cases) assert.equal(render(md).trim(), html.trim(), md);
});

test('fenced code is found where marked finds it and stays where marked puts it', () => {
  // Code without anything the passes change: the same HTML as marked's own.
  const cases = [
    ['an info string with a space', '```python title="binary_tree.py"\nx = [1, 2]\n```\n\n## After\n\n![p](p.png)'],
    ['in a loose list item', '1. 设置为 `ON`：\n\n   ```sql\n   SET x = ON;\n   ```\n\n2. 第二项'],
    ['in a tight list item', '- 设置为 `ON`：\n  ```sql\n  SET x = ON;\n    indented;\n  ```\n- 第二项'],
    ['in a quote, without its marks', '> 引用\n> ```js\n> let a = 1;\n>\n> ```\n> 后文'],
    ['in a list item in a quote', '> - item\n>   ```\n>   code\n>   ```\n> - next'],
    ['ended by the end of its quote', '> ```\n> code\nafter'],
    ['a tilde fence, and a longer fence holding a shorter one', '~~~ c++\nint a;\n~~~\n\n````md\n```js\nin\n```\n````'],
    ['indented four spaces: indented code', '    ```js\n    indented\n    ```'],
    ['a fence right after a paragraph line', 'para\n```js\ncode\n```\nmore'],
    ['unclosed: to the end', '```js\nunclosed\n\nrest'],
  ];
  for (const [name, md] of cases) assert.equal(render(md), markdownToHtml(md), name);
  // And the code is hidden from the passes.
  assert.equal(render('- a\n  ```py title="t"\n  $x$ ==y== ~z~\n  ```'), '<ul>\n<li>a<pre><code class="language-py">$x$ ==y== ~z~\n</code></pre>\n</li>\n</ul>\n');
});

test('"\\|" in the code of a table cell is the cell\'s "|", as marked reads it; elsewhere it stays', () => {
  const cases = [
    '| a | b |\n|---|:-:|\n| `a\\|b` | x |\nlast `c\\|d` | y',
    '> | q |\n> |---|\n> | `c\\|d` |',
    '`e\\|f` | g\n\n| h |\n|---|\n\n`i\\|j` k',
  ];
  for (const md of cases) assert.equal(render(md), markdownToHtml(md), md);
});

test('the frontmatter is not rendered; a text without a closed block at its top stays as it is', () => {
  const cases = [
    ['---\ntitle: 手册\ntags: [a]\n---\n# 正文\n', '# 正文\n'],
    ['\uFEFF---\ntitle: BOM\n---\n\ntext', '\ntext'],
    ['---\n---\ntext', 'text'],
    ['---\ntitle: never closed\n\ntext', '---\ntitle: never closed\n\ntext'],
    ['text\n\n---\na: b\n---\n', 'text\n\n---\na: b\n---\n'],
    ['\uFEFFno block', '\uFEFFno block'],
  ];
  for (const [text, want] of cases) assert.equal(withoutFrontmatter(text), want, JSON.stringify(text));
});

test('placeholders: 1 is not found inside 10, each is restored once', () => {
  const entries = Array.from({ length: 11 }, (_, i) => ({ type: 'inline', lang: '', code: `c${i}` }));
  const htmls = entries.map(codeHtml);
  assert.equal(restorePlaceholders(`${placeholder(10)} ${placeholder(1)}`, entries, htmls), '<code>c10</code> <code>c1</code>');
  assert.equal(restorePlaceholders('%%NIBRELTOK99%%', entries, htmls), '%%NIBRELTOK99%%');
});

test('math and the inline extras', () => {
  const cases = [
    ['$x_1*y*$', '<p><M d="false">x_1*y*</M></p>'],
    ['$$\n a^2 \n$$', '<p><M d="true">a^2</M></p>'],
    ['\\$5 and \\$6', '<p>$5 and $6</p>'],
    ['$5 and $6', '<p>$5 and $6</p>'],
    ['套餐价格从$5涨到$10', '<p>套餐价格从$5涨到$10</p>'],
    ['$x$2 and $y$', '<p>$x$2 and <M d="false">y</M></p>'],
    ['> $$I(x)=-\\log p$$', '<blockquote>\n<p><M d="true">I(x)=-\\log p</M></p>\n</blockquote>'],
    ['$THROW$', '<p>$THROW$</p>'],
    ['H~2~O and ~~gone~~', '<p>H<sub>2</sub>O and <del>gone</del></p>'],
    ['2^10^ ==hi== :SMILE: :notanemoji: a:b:smile:', '<p>2<sup>10</sup> <mark>hi</mark> 😄 :notanemoji: a:b:smile:</p>'],
  ];
  for (const [md, html] of cases) assert.equal(render(md).trim(), html, md);
});

test('a document without code, math or extras is exactly marked', () => {
  const md = '# T\n\n- a\n- [ ] b\n\n| x | y |\n|---|---|\n| 1 | 2 |\n';
  assert.equal(render(md), markdownToHtml(md));
});

test('csvToHtmlTable', () => {
  const cases = [
    ['a, b\r\n1,<2>\n', '<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>&lt;2&gt;</td></tr></table>'],
    ['"q,x",y', '<table><tr><th>&quot;q</th><th>x&quot;</th><th>y</th></tr></table>'],
  ];
  for (const [csv, html] of cases) assert.equal(csvToHtmlTable(csv), html);
});

test('exportBaseName', () => {
  const cases = [
    [null, '未命名'],
    ['/d/笔记.md', '笔记'],
    ['/d/a.MARKDOWN', 'a'],
    ['/d/a.md.txt', 'a.md'],
    ['/d/a.mdx', 'a.mdx'],
    ['/d/', '未命名'],
    ['notes.mdown', 'notes'],
  ];
  for (const [path, name] of cases) assert.equal(exportBaseName(path), name, String(path));
});

test('embeds: images, Markdown, CSV, code, missing files; targets trimmed; only whole lines', async () => {
  const files = { '/d/n.md': '# N', '/d/t.csv': 'a,b\n1,2', '/d/x.py': 'print(1)', '/d/noext': 'raw' };
  const read = [];
  const readText = async (p) => {
    read.push(p);
    if (p in files) return files[p];
    throw 'No such file or directory (os error 2)';
  };
  const text = ['![[pic.PNG]]', '  ![[n.md]]  ', '![[ n.md ]]', '![[t.csv]]', '![[x.py]]', '![[noext]]', '![[gone.md]]', '![[ ]]', 'in ![[n.md]] line'].join('\n');
  const out = await expandEmbeds(text, { dir: '/d', readText });
  assert.deepEqual(out.split('\n'), [
    '![pic.PNG](pic.PNG)',
    '# N',
    '# N',
    '<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>',
    '```py', 'print(1)', '```',
    '```', 'raw', '```',
    '*（找不到嵌入文件：gone.md）*',
    '![[ ]]',
    'in ![[n.md]] line',
  ]);
  assert.ok(!read.some((p) => p.endsWith('.PNG')), 'an image embed reads no file here');
});

test('embeds: a target that comes again is read once and expanded alike', async () => {
  const read = [];
  const readText = async (p) => {
    read.push(p);
    if (p === '/d/n.md') return '# N';
    throw 'No such file or directory (os error 2)';
  };
  const text = ['![[n.md]]', 'text', '![[n.md]]', '![[gone.md]]', '![[gone.md]]'].join('\n');
  const out = await expandEmbeds(text, { dir: '/d', readText });
  assert.deepEqual(out.split('\n'), ['# N', 'text', '# N', '*（找不到嵌入文件：gone.md）*', '*（找不到嵌入文件：gone.md）*']);
  assert.deepEqual(read.sort(), ['/d/gone.md', '/d/n.md']);
});

test('math: a formula that comes again is typeset once, a failing one stays as written each time', () => {
  const typeset = [];
  const entries = [];
  const text = protectMath('$a$ $a$ $$a$$ $THROW$ $THROW$ $b$', entries, (tex, display) => {
    typeset.push(`${display}:${tex}`);
    if (tex === 'THROW') throw new Error('no');
    return `<M d="${display}">${tex}</M>`;
  });
  assert.equal(text, '%%NIBRELTOK1%% %%NIBRELTOK2%% %%NIBRELTOK0%% $THROW$ $THROW$ %%NIBRELTOK3%%');
  assert.deepEqual(entries.map((e) => e.html), ['<M d="true">a</M>', '<M d="false">a</M>', '<M d="false">a</M>', '<M d="false">b</M>']);
  assert.deepEqual(typeset, ['true:a', 'false:a', 'false:THROW', 'false:b']);
});

test('image sizes', () => {
  const cases = [
    ['<img src="a.png" alt="cat|320x200">', '<img width="320" height="200" src="a.png" alt="cat">'],
    ['<img src="a.png" alt="a|b|40" width="9" HEIGHT="3">', '<img width="40" src="a.png" alt="a|b">'],
    ['<img src="a.png" alt="cat|wide">', '<img src="a.png" alt="cat|wide">'],
    ['<img src="a.png" alt="$1|5">', '<img width="5" src="a.png" alt="$1">'],
  ];
  for (const [html, out] of cases) assert.equal(applyImageSizes(html), out);
});

test('local images: only image types, the source as written and decoded', () => {
  const html = markdownToHtml('![](截图.png) ![](~/.ssh/id_rsa) ![](a&b.png) ![](https://x/y.png) ![](data:image/png;base64,AA) ![](截图.png)');
  const srcs = localImageSources(html);
  assert.deepEqual(srcs, ['%E6%88%AA%E5%9B%BE.png', '~/.ssh/id_rsa', 'a&amp;b.png']);
  const cases = [
    ['%E6%88%AA%E5%9B%BE.png', '/d', ['/d/%E6%88%AA%E5%9B%BE.png', '/d/截图.png']],
    ['~/.ssh/id_rsa', '/d', []],
    ['../secret.txt', '/d', []],
    ['a&amp;b.png', null, ['a&amp;b.png', 'a&b.png']],
    ['/abs/p.SVG', '/d', ['/abs/p.SVG']],
    ['%E0%A4%A.png', '/d', ['/d/%E0%A4%A.png']],
  ];
  for (const [src, dir, paths] of cases) assert.deepEqual(imagePathCandidates(src, dir), paths, src);
  const out = replaceImageSources(html, new Map([['%E6%88%AA%E5%9B%BE.png', 'data:image/png;base64,QQ==']]));
  assert.equal(out.match(/data:image\/png;base64,QQ==/g).length, 2);
  assert.match(out, /src="~\/\.ssh\/id_rsa"/);
});

test('video sources point at the document folder', () => {
  const url = (dir) => `nibrel-file://localhost${dir}`;
  const html = '<video src="a b.mp4"></video><source src="https://x/v.mp4"><video src=""><source src="c.webm" type="video/webm">';
  assert.equal(
    rewriteVideoSources(html, '/d', url),
    '<video src="nibrel-file://localhost/d/a b.mp4"></video><source src="https://x/v.mp4"><video src=""><source src="nibrel-file://localhost/d/c.webm" type="video/webm">',
  );
  assert.equal(rewriteVideoSources(html, null, url), html);
});

test('the exported page: one style, the title escaped, the fragment unchanged', () => {
  const page = exportedHtmlPage('a<b>&"c', '<p>x</p>');
  assert.ok(page.startsWith('<!doctype html>\n<html lang="zh"><head><meta charset="utf-8"><title>a&lt;b&gt;&amp;&quot;c</title><style>'));
  assert.ok(page.endsWith('</style></head>\n<body><div class="md-export"><p>x</p></div></body></html>'));
  assert.equal(escapeHtml(`<a href="x">&</a>`), '&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;');
});
