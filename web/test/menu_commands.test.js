import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MENU_COMMANDS } from '../src/menu_commands.js';
import { CTRL_CHORDS, SHIFT_CHORDS } from '../src/shortcut_table.js';

// Every custom item of the native menu but the disabled placeholder of an
// empty recent list.
const MENU_IDS = `about check_update docs quit new open open_folder close_tab save save_as versions
  import_docx export_pdf export_html export_docx export_epub export_latex export_rtf export_rst
  export_textbundle export_textpack import_textbundle import_textpack recent_clear find bold italic
  code link h1 h2 h3 ul quote codeblock table hr zoom_in zoom_out zoom_reset toggle_reading
  toggle_source toggle_focus toggle_typewriter toggle_lines toggle_bigdoc fold_all unfold_all
  toggle_sidebar close_window`.split(/\s+/);

test('the command table has exactly the menu ids, each with an action', () => {
  assert.equal(MENU_IDS.length, 50);
  assert.deepEqual(Object.keys(MENU_COMMANDS).sort(), [...MENU_IDS].sort());
  for (const id of MENU_IDS) assert.equal(typeof MENU_COMMANDS[id], 'function', id);
});

test('every routed chord names a command of the table', () => {
  for (const id of [...Object.values(CTRL_CHORDS), ...Object.values(SHIFT_CHORDS)])
    assert.ok(Object.hasOwn(MENU_COMMANDS, id), id);
});
