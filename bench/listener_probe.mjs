// Counts what stays registered in the program's page after the editor is
// reconfigured: event listeners (by target and type, elements taken
// together, detached ones included), observers, document nodes and style
// sheets, after each of `ROUNDS` rounds of the preview slot emptied and
// filled again (as a switch to source mode and back does). A listener or
// observer left behind on the window or the document would cost every key.
//
//   ROUNDS=5 node bench/listener_probe.mjs
import { BINARY, sleep } from '../tests/e2e/harness.mjs';
import { SET_PREVIEW } from './page_bench.mjs';
import { onRichNote } from './lib/probe_windows.mjs';

const binary = process.env.NIBREL ?? BINARY;
const ROUNDS = Number(process.env.ROUNDS ?? 5);

const COUNTERS = `
  if (!window.__live) {
    const live = (window.__live = new Map());
    const key = (t, type) => (t === window ? 'window' : t === document ? 'document' : t?.nodeType === 1 ? 'element' : t?.constructor?.name ?? '?') + ' ' + type;
    const add = EventTarget.prototype.addEventListener, remove = EventTarget.prototype.removeEventListener;
    EventTarget.prototype.addEventListener = function (type, f, o) {
      const k = key(this, type); live.set(k, (live.get(k) ?? 0) + 1);
      return add.call(this, type, f, o);
    };
    EventTarget.prototype.removeEventListener = function (type, f, o) {
      const k = key(this, type); live.set(k, (live.get(k) ?? 0) - 1);
      return remove.call(this, type, f, o);
    };
    for (const name of ['MutationObserver', 'ResizeObserver', 'IntersectionObserver']) {
      const C = window[name];
      if (!C) continue;
      window[name] = class extends C {
        constructor(...a) { super(...a); live.set(name + ' observing', live.get(name + ' observing') ?? 0); this.__n = 0; }
        observe(...a) { live.set(name + ' observing', (live.get(name + ' observing') ?? 0) + 1); this.__n++; return super.observe(...a); }
        disconnect() { live.set(name + ' observing', (live.get(name + ' observing') ?? 0) - this.__n); this.__n = 0; return super.disconnect(); }
      };
    }
  }
  return true;`;

const SNAPSHOT = `return { listeners: Object.fromEntries([...window.__live].filter(([, n]) => n)), nodes: document.getElementsByTagName('*').length, sheets: document.styleSheets.length };`;

async function main() {
  await onRichNote(binary, 10_000, async ({ app }) => {
    await app.script(COUNTERS);
    const first = await app.script(SNAPSHOT);
    console.log('before', JSON.stringify(first));
    for (let r = 1; r <= ROUNDS; r++) {
      await app.script(SET_PREVIEW, false);
      await sleep(300);
      await app.script(SET_PREVIEW, true);
      await sleep(300);
      console.log(`after round ${r}`, JSON.stringify(await app.script(SNAPSHOT)));
    }
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
