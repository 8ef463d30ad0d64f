// What a screen reader is given of the formulas in the editor: the program
// runs with the accessibility bus (AT-SPI) on its desktop, a note with an
// inline and a display formula is opened, and the accessible tree under each
// element of the math role is printed with its text, as the bus gives it
// (through python3's Atspi bindings, Debian's python3-gi and gir1.2-atspi-2.0).
// A style put over the page's own (STYLE) shows what it does to that tree.
//
//   node bench/mathml_access.mjs                                  (build/nibrel)
//   BIN=/work/main/build/nibrel STYLE='.cm-editor .katex .katex-mathml { ... }' node bench/mathml_access.mjs
import { spawn, spawnSync } from 'node:child_process';
import { App, BINARY, Desktop, sleep } from '../tests/e2e/harness.mjs';

// Prints each math element's accessible subtree: role, then text.
const WALK = `
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
def text(o):
    t = o.get_text_iface() if hasattr(o, 'get_text_iface') else None
    return t.get_text(0, t.get_character_count()) if t else ''
def dump(o, depth):
    print('  ' * depth + o.get_role_name() + ' ' + repr(text(o)))
    for i in range(o.get_child_count()):
        dump(o.get_child_at_index(i), depth + 1)
def find(o, found):
    if o.get_role() == Atspi.Role.MATH:
        found.append(o)
        return
    for i in range(o.get_child_count()):
        find(o.get_child_at_index(i), found)
found = []
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    find(desktop.get_child_at_index(i), found)
print(len(found), 'math elements')
for m in found:
    dump(m, 0)
`;

const desktop = await Desktop.start();
try {
  desktop.procs.push(spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env: desktop.env(), stdio: 'ignore' }));
  await sleep(1500);
  desktop.write({ 'formulas.md': 'Inline $x^2+\\alpha$ here.\n\n$$\n\\frac{a}{b}\n$$\n\nend\n' });
  const app = await App.launch(desktop, { binary: process.env.BIN ?? BINARY, env: { NO_AT_BRIDGE: '0' } });
  try {
    await sleep(1500);
    if (process.env.STYLE)
      await app.script(`const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s);`, process.env.STYLE);
    await app.script(`window.__nibrel.emit('open-file', [arguments[0]])`, desktop.path('formulas.md'));
    await sleep(3000);
    console.log(`MathML copies in the editor: ${await app.script(`return document.querySelectorAll('#editor .katex-mathml math').length`)}`);
    const r = spawnSync('/usr/bin/python3', ['-W', 'ignore', '-c', WALK], { env: desktop.env(), encoding: 'utf8', timeout: 60000 });
    process.stdout.write(r.stdout + r.stderr);
  } finally {
    await app.quit();
  }
} finally {
  await desktop.stop();
}
