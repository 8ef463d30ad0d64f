import { test } from 'node:test';
import { readdirSync, readFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { MENU_COMMANDS, registerCommands } from '../src/app/menu_commands.js';
import { isRegistered, register, run } from '../src/app/command_registry.js';
import { CTRL_CHORDS, SHIFT_CHORDS } from '../src/app/shortcut_table.js';
import { FORMAT_BUTTONS } from '../src/editor/formatting_model.js';

// Every custom item of the native menu but the disabled placeholder of an
// empty recent list, read from the native menu table.
function nativeMenuIds() {
  const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'native');
  const found = readdirSync(root, { recursive: true }).filter((p) => basename(String(p)) === 'menu.cpp');
  assert.equal(found.length, 1, 'one menu table in native/');
  const text = readFileSync(join(root, String(found[0])), 'utf8');
  const ids = [...text.matchAll(/\bitem\("([a-z0-9_]+)"/g)].map((m) => m[1]);
  return ids.filter((id) => id !== 'recent_none');
}

const MENU_IDS = nativeMenuIds();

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
