import { test } from 'node:test';
import { readdirSync, readFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { MENU_COMMANDS, registerCommands } from '../src/app/menu_commands.js';
import { isRegistered, register, run } from '../src/app/command_registry.js';
import { CTRL_CHORDS, SHIFT_CHORDS, shortcutAction } from '../src/app/shortcut_table.js';
import { EDITOR_KEYS } from '../src/editor/editor_keys.js';
import { zoomKeyStep } from '../src/core/settings_model.js';
import { searchKeymap } from '@codemirror/search';
import { FORMAT_BUTTONS } from '../src/editor/formatting_model.js';

// Every custom item of the native menu but the disabled placeholder of an
// empty recent list, read from the native menu table.
function nativeMenuTable() {
  const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'native');
  const found = readdirSync(root, { recursive: true }).filter((p) => basename(String(p)) === 'menu.cpp');
  assert.equal(found.length, 1, 'one menu table in native/');
  return readFileSync(join(root, String(found[0])), 'utf8');
}
const MENU_TABLE = nativeMenuTable();

function nativeMenuIds() {
  const ids = [...MENU_TABLE.matchAll(/\bitem\("([a-z0-9_]+)"/g)].map((m) => m[1]);
  return ids.filter((id) => id !== 'recent_none');
}

const MENU_IDS = nativeMenuIds();

// The chord the native menu shows beside each custom item that has one:
// [id, "Ctrl+Shift+S"] (C++ escapes undone).
const MENU_CHORDS = [...MENU_TABLE.matchAll(/\bitem\("([a-z0-9_]+)",\s*"[^"]*",\s*"((?:[^"\\]|\\.)+)"\)/g)].map((m) => [
  m[1],
  m[2].replace(/\\(.)/g, '$1'),
]);

test('the command table has exactly the menu ids, each with an action', () => {
  assert.equal(MENU_IDS.length, 50);
  assert.deepEqual(Object.keys(MENU_COMMANDS).sort(), [...MENU_IDS].sort());
  for (const id of MENU_IDS) assert.equal(typeof MENU_COMMANDS[id], 'function', id);
});

test('every routed chord names a command of the table', () => {
  for (const id of [...Object.values(CTRL_CHORDS), ...Object.values(SHIFT_CHORDS)])
    assert.ok(Object.hasOwn(MENU_COMMANDS, id), id);
});

const PAGE_HTML = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '..', 'index.html'), 'utf8');

test('every data-command of the page names a registered command; an id takes one command', () => {
  registerCommands();
  const ids = [...PAGE_HTML.matchAll(/\bdata-command="([^"]+)"/g)].map((m) => m[1]);
  assert.ok(ids.length >= 9);
  for (const id of [...ids, ...MENU_IDS, 'new', 'folder_search']) assert.ok(isRegistered(id), id);
  assert.throws(() => register('save', () => {}), /twice/);
  assert.equal(run('no_such_command'), undefined);
  assert.equal(run(42), undefined);
});

test('the format bar has one button per action, in the order of the action table', () => {
  const fmts = [...PAGE_HTML.matchAll(/\bdata-fmt="([^"]+)"/g)].map((m) => m[1]);
  const expected = ['h', 'bold', 'italic', 'strike', 'code', 'mark', 'link', 'image', 'table', 'codeblock', 'math', 'list', 'ol', 'task', 'quote', 'hr'];
  assert.deepEqual(fmts, expected);
  assert.deepEqual(Object.keys(FORMAT_BUTTONS), expected);
});

// What the page does with a typed chord, asked of each table that handles
// one: the page's own shortcut handler, the editor's keys, the zoom keys and
// the editor library's search keys (the find panel).
function pageIdsForChord(chord) {
  const parts = chord.split('+');
  const key = parts.pop();
  const shiftKey = parts.includes('Shift');
  const event = { key: shiftKey ? key.toUpperCase() : key.toLowerCase(), ctrlKey: true, shiftKey };
  const ids = [];
  const routed = shortcutAction(event).id;
  if (routed) ids.push(routed);
  const mod = `Mod-${shiftKey ? 'Shift-' : ''}${key.toLowerCase()}`;
  for (const k of EDITOR_KEYS) if (k.key === mod) ids.push(k.menu);
  const zoom = zoomKeyStep(event);
  if (zoom !== null && zoom !== undefined) ids.push(zoom === 'reset' ? 'zoom_reset' : zoom > 0 ? 'zoom_in' : 'zoom_out');
  if (searchKeymap.some((b) => b.key === mod && b.run?.name === 'openSearchPanel')) ids.push('find');
  return ids;
}

test('every chord the native menu shows is the one the page acts on for that item', () => {
  assert.ok(MENU_CHORDS.length >= 20, `chords read: ${MENU_CHORDS.length}`);
  for (const [id, chord] of MENU_CHORDS) {
    assert.deepEqual(pageIdsForChord(chord), [id], `${chord} beside ${id}`);
  }
});

test('every editor key names the menu item it stands for', () => {
  for (const k of EDITOR_KEYS) assert.ok(Object.hasOwn(MENU_COMMANDS, k.menu), k.key);
});
