import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newProgress, progressStep, toMB } from '../src/dialogs/update_model.js';

test('sizes in MB with one decimal', () => {
  assert.equal(toMB(7759462), '7.4');
  assert.equal(toMB(0), '0.0');
  assert.equal(toMB(1572864), '1.5');
});

test('progress with a content length, never over 100 %', () => {
  const p = newProgress();
  assert.deepEqual(progressStep(p, { event: 'Started', data: { contentLength: 7759462 } }), {
    text: '下载中…（7.4 MB）',
    width: null,
  });
  assert.deepEqual(progressStep(p, { event: 'Progress', data: { chunkLength: 3250586 } }), {
    text: '下载 42%（3.1 / 7.4 MB）',
    width: 42,
  });
  const over = progressStep(p, { event: 'Progress', data: { chunkLength: 7000000 } });
  assert.equal(over.width, 100);
  assert.match(over.text, /^下载 100%/);
  assert.deepEqual(progressStep(p, { event: 'Finished', data: {} }), { text: '下载完成', width: 100 });
});

test('progress without a content length: the bar stays until done', () => {
  const p = newProgress();
  assert.equal(progressStep(p, { event: 'Started', data: {} }).text, '下载中…');
  progressStep(p, { event: 'Progress', data: {} });
  assert.deepEqual(progressStep(p, { event: 'Progress', data: { chunkLength: 1572864 } }), {
    text: '已下载 1.5 MB',
    width: null,
  });
});
