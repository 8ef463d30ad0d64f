import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  contentWidthValue,
  isDarkPreference,
  nextTheme,
  normalFontSize,
  readingFontValue,
  READING_FONTS,
  themeTitle,
  wheelZoomStep,
  zoomKeyStep,
} from '../src/core/settings_model.js';
import { createSettingsStore } from '../src/core/settings_store.js';

test('a stored font size becomes whole px within 9..40, 16 for 0, empty or no number', () => {
  const cases = [
    ['100', 40],
    ['12.5', 13],
    ['12.6', 13],
    ['12.4', 12],
    ['abc', 16],
    ['0', 16],
    ['', 16],
    [null, 16],
    ['8', 9],
    ['-3', 9],
    ['40', 40],
    ['Infinity', 40],
    [' 20 ', 20],
    [17, 17],
  ];
  for (const [stored, px] of cases) assert.equal(normalFontSize(stored), px, JSON.stringify(stored));
});

test('widths, fonts and themes: known names give theirs, anything else the fallback', () => {
  const widths = [
    ['narrow', '46em'],
    ['medium', '62em'],
    ['wide', 'none'],
    ['huge', '46em'],
    ['', '46em'],
    ['constructor', '46em'],
  ];
  for (const [choice, width] of widths) assert.equal(contentWidthValue(choice), width, choice);
  assert.equal(readingFontValue('serif'), READING_FONTS.serif);
  for (const choice of ['system', 'comic', '__proto__']) assert.equal(readingFontValue(choice), null, choice);

  const themes = [
    // preference, system dark, dark, next, title
    ['auto', false, false, 'light', '主题：跟随系统'],
    ['auto', true, true, 'light', '主题：跟随系统'],
    ['light', true, false, 'dark', '主题：浅色'],
    ['dark', false, true, 'auto', '主题：深色'],
    ['purple', true, false, 'auto', '主题：浅色'],
  ];
  for (const [pref, system, dark, next, title] of themes) {
    assert.equal(isDarkPreference(pref, system), dark, `${pref} dark`);
    assert.equal(nextTheme(pref), next, `${pref} next`);
    assert.equal(themeTitle(pref), title, `${pref} title`);
  }
});

test('zoom keys and the wheel', () => {
  const keys = [
    [{ key: '=', ctrlKey: true }, 1],
    [{ key: '+', ctrlKey: true }, 1],
    [{ key: '+', metaKey: true }, 1],
    [{ key: '-', ctrlKey: true }, -1],
    [{ key: '0', ctrlKey: true }, 'reset'],
    [{ key: '0' }, null],
    [{ key: 'a', ctrlKey: true }, null],
  ];
  for (const [event, step] of keys) assert.equal(zoomKeyStep(event), step, JSON.stringify(event));
  assert.equal(wheelZoomStep(-3), 1);
  assert.equal(wheelZoomStep(3), -1);
  assert.equal(wheelZoomStep(0), -1);
});

test('the settings store gives the default when the storage fails and drops failing writes', () => {
  const map = new Map([['k', 'v'], ['empty', '']]);
  const good = createSettingsStore(() => ({ getItem: (k) => map.get(k) ?? null, setItem: (k, v) => map.set(k, v) }));
  assert.equal(good.read('k', 'd'), 'v');
  assert.equal(good.read('empty', 'd'), 'd');
  assert.equal(good.read('missing', 'd'), 'd');
  good.write('n', 5);
  assert.equal(map.get('n'), '5');

  const broken = (where) =>
    createSettingsStore(() => {
      if (where === 'reach') throw new Error('SecurityError');
      return {
        getItem() {
          throw new Error('read');
        },
        setItem() {
          throw new Error('QuotaExceededError');
        },
      };
    });
  for (const store of [broken('reach'), broken('use'), createSettingsStore(() => undefined)]) {
    assert.equal(store.read('nibrel.theme', 'auto'), 'auto');
    assert.doesNotThrow(() => store.write('nibrel.theme', 'dark'));
  }
});
