import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shortcutAction } from '../src/app/shortcut_table.js';
import { fieldHistoryKey, isTextField } from '../src/core/field_history.js';

const key = (k, mods = '') => ({
  key: k,
  ctrlKey: mods.includes('c'),
  shiftKey: mods.includes('s'),
  altKey: mods.includes('a'),
  metaKey: mods.includes('m'),
});

test('chords of the routing table give their ids and are swallowed', () => {
  const cases = [
    [key('n', 'c'), 'new'],
    [key('w', 'c'), 'close_tab'],
    [key('W', 'cs'), 'close_window'],
    [key('O', 'cs'), 'open_folder'],
    [key('\\', 'c'), 'toggle_sidebar'],
    [key('/', 'c'), 'toggle_source'],
    [key('q', 'c'), 'quit'],
    [key('p', 'c'), 'export_pdf'],
    [key('1', 'c'), 'h1'],
    [key('2', 'c'), 'h2'],
    [key('3', 'c'), 'h3'],
    [key('R', 'cs'), 'toggle_reading'],
    [key('N', 'c'), 'new'], // Caps Lock on
  ];
  for (const [ev, id] of cases) assert.deepEqual(shortcutAction(ev), { id, prevent: true, stop: true }, JSON.stringify(ev));
});

test('reload keys are cancelled but travel on', () => {
  for (const ev of [key('r', 'c'), key('F5'), key('F5', 'c'), key('F5', 'cs'), key('F5', 'a')])
    assert.deepEqual(shortcutAction(ev), { id: null, prevent: true, stop: false }, JSON.stringify(ev));
});

test('other keys pass untouched', () => {
  const cases = [
    key('n'), // no Ctrl
    key('n', 'ca'), // AltGr and Ctrl+Alt chords
    key('n', 'cm'),
    key('s', 'c'), // the editor's own bindings
    key('S', 'cs'),
    key('o', 'c'),
    key('b', 'c'),
    key('i', 'c'),
    key('k', 'c'),
    key('=', 'c'), // zoom keys
    key('+', 'c'),
    key('-', 'c'),
    key('0', 'c'),
    key('N', 'cs'), // Shift changes the table
    key('q', 'cs'),
    key('1', 'cs'),
    key('!', 'cs'),
    key('Control', 'c'),
    key(undefined, 'c'),
  ];
  for (const ev of cases) assert.deepEqual(shortcutAction(ev), { id: null, prevent: false, stop: false }, JSON.stringify(ev));
});

// Undo and redo in the page's own text fields.
test('Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo; other chords are not these', () => {
  const cases = [
    [key('z', 'c'), 'undo'],
    [key('Z', 'c'), 'undo'], // Caps Lock on
    [key('Z', 'cs'), 'redo'],
    [key('y', 'c'), 'redo'],
    [key('z', 'm'), 'undo'],
    [key('z'), null],
    [key('z', 'ca'), null],
    [key('Y', 'cs'), null],
    [key('x', 'c'), null],
  ];
  for (const [ev, want] of cases) assert.equal(fieldHistoryKey(ev), want, JSON.stringify(ev));
});

test('text inputs and text areas that can be edited are fields; buttons, boxes and locked fields are not', () => {
  const el = (tagName, props = {}) => ({ tagName, disabled: false, readOnly: false, ...props });
  const cases = [
    [el('INPUT', { type: 'text' }), true],
    [el('INPUT', { type: 'search' }), true],
    [el('INPUT', { type: '' }), true],
    [el('TEXTAREA'), true],
    [el('INPUT', { type: 'checkbox' }), false],
    [el('INPUT', { type: 'text', readOnly: true }), false],
    [el('TEXTAREA', { disabled: true }), false],
    [el('DIV'), false],
    [null, false],
  ];
  for (const [node, want] of cases) assert.equal(isTextField(node), want, JSON.stringify(node));
});
