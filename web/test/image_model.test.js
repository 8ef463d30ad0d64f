// The image size syntax and the reading and rewriting of HTML image tags.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseImageSize, parseImgTag, resizedImageSource, setImgTagWidth } from '../src/live_preview/image_model.js';

test('parseImageSize', () => {
  const rows = [
    ['logo|300', { alt: 'logo', width: 300, height: null }],
    ['logo|300x200', { alt: 'logo', width: 300, height: 200 }],
    ['|120', { alt: '', width: 120, height: null }],
    ['a|b|40', { alt: 'a|b', width: 40, height: null }],
    ['logo', { alt: 'logo', width: null, height: null }],
    ['logo|', { alt: 'logo|', width: null, height: null }],
    ['logo|30x', { alt: 'logo|30x', width: null, height: null }],
    ['logo|x30', { alt: 'logo|x30', width: null, height: null }],
  ];
  for (const [alt, want] of rows) assert.deepEqual(parseImageSize(alt), want, alt);
});

test('parseImgTag', () => {
  const rows = [
    ['<img src="a.png">', { src: 'a.png', width: null, height: null, zoom: null }],
    ["<IMG SRC='a b.png' WIDTH=30>", { src: 'a b.png', width: 30, height: null, zoom: null }],
    ['<img width="30px" height="20" src="a.png"/>', { src: 'a.png', width: 30, height: 20, zoom: null }],
    ['<img src="a.png" width="30" style="width: 80px">', { src: 'a.png', width: 80, height: null, zoom: null }],
    ['<img src="a.png" style="max-width: 80px">', { src: 'a.png', width: null, height: null, zoom: null }],
    ['<img src="a.png" style="zoom: 50%;">', { src: 'a.png', width: null, height: null, zoom: '50%' }],
    ['<img src="a.png" style="zoom:1.5">', { src: 'a.png', width: null, height: null, zoom: '1.5' }],
    ['<img alt="width=9" src="a.png">', { src: 'a.png', width: null, height: null, zoom: null }],
    ['<p>x</p><img src="b.png"><img src="c.png">', { src: 'b.png', width: null, height: null, zoom: null }],
    ['<img src=a.png>', null],
    ['<image src="a.png">', null],
    ['<b>no image</b>', null],
  ];
  for (const [html, want] of rows) assert.deepEqual(parseImgTag(html), want, html);
});

test('setImgTagWidth changes only the image tag', () => {
  const rows = [
    ['<img src="a.png">', '<img width="180" src="a.png">'],
    ['<img src="a.png" style="zoom: 50%">', '<img width="180" src="a.png">'],
    ['<img src="a.png" width="30" height="20">', '<img src="a.png" width="180" height="20">'],
    ['<img src="a.png" width=30>', '<img src="a.png" width="180">'],
    ['<img src="a.png" style="width: 30px; border: 0">', '<img width="180" src="a.png" style="border: 0">'],
    [
      '<img src="a.png" style="max-width: 100px; width: 30px; zoom: 2;">',
      '<img width="180" src="a.png" style="max-width: 100px;">',
    ],
    ['<img src="a.png" style="width: 50%">', '<img width="180" src="a.png" style="width: 50%">'],
    [
      '<table width="600"><tr><td><img src="a.png" width="30"></td></tr></table>',
      '<table width="600"><tr><td><img src="a.png" width="180"></td></tr></table>',
    ],
    ['<div style="width: 300px"><img src="a.png"></div>', '<div style="width: 300px"><img width="180" src="a.png"></div>'],
  ];
  for (const [html, want] of rows) assert.equal(setImgTagWidth(html, 180), want, html);
});

test('the source of an image after a resize', () => {
  const rows = [
    ['Image', '![logo|120](img/logo.png)', 200, '![logo|200](img/logo.png)'],
    ['Image', '![a|300x200](b.png)', 250, '![a|250](b.png)'],
    ['Image', '![a](b c.png "title")', 90, '![a|90](b c.png "title")'],
    ['Image', '![](b.png)', 40, '![|40](b.png)'],
    ['Image', 'not an image', 40, null],
    ['HTMLTag', '<img src="a.png" style="zoom: 50%">', 180, '<img width="180" src="a.png">'],
    ['HTMLBlock', '<b>x</b>', 180, null],
  ];
  for (const [kind, text, width, want] of rows) assert.equal(resizedImageSource(kind, text, width), want, text);
});
