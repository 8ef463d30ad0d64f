// The page reaches the native commands through core/commands.js alone: one
// function a command, named after it, and no other module calls invoke().
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const SRC = resolve(HERE, '..', 'src');
const COMMANDS_CPP = resolve(HERE, '..', '..', 'native', 'src', 'core', 'commands.cpp');

// The native command table's names, in its order.
function nativeCommandNames() {
  const text = readFileSync(COMMANDS_CPP, 'utf8');
  const table = text.slice(text.indexOf('command_table()'));
  return [...table.matchAll(/NIBREL_(?:IN_ORDER_|WORKER_)?CMD\((\w+),/g)].map((m) => m[1]);
}

const camel = (name) => name.replace(/_(\w)/g, (_, c) => c.toUpperCase());

test('core/commands.js has one function for each native command, named after it', () => {
  const text = readFileSync(join(SRC, 'core', 'commands.js'), 'utf8');
  const defined = [...text.matchAll(/^export const (\w+) = command\('(\w+)'\);$/gm)].map((m) => [m[1], m[2]]);
  const names = nativeCommandNames();
  assert.ok(names.length >= 40, `commands read: ${names.length}`);
  assert.deepEqual(defined.map(([, name]) => name).sort(), [...names].sort());
  for (const [fn, name] of defined) assert.equal(fn, camel(name));
  // Every function carries its line of documentation.
  for (const [fn] of defined) assert.match(text, new RegExp(`/\\*\\*[^\\n]*\\*/\\nexport const ${fn} =`), fn);
});

test('no module but the command module and the bridge calls invoke()', () => {
  const walk = (dir) =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? walk(join(dir, e.name)) : e.name.endsWith('.js') ? [join(dir, e.name)] : [],
    );
  const callers = walk(SRC)
    .map((file) => relative(SRC, file).split('\\').join('/'))
    .filter((name) => !['core/bridge.js', 'core/commands.js'].includes(name))
    .filter((name) => /\binvoke\s*\(/.test(readFileSync(join(SRC, name), 'utf8').replace(/\/\/.*$|\/\*[\s\S]*?\*\//gm, '')));
  assert.deepEqual(callers, []);
});
