// What the engine repaints for a real key (xdotool), in the program beside the
// bare editor, on the rich note (10 KB unless SIZE says otherwise): both are
// started with the engine's damage overlay (WEBKIT_SHOW_DAMAGE=1, each
// frame's damaged area drawn in red), keys are typed in the middle of the
// note 40 ms apart, and the screen is taken SHOTS times while they come.
// Prints, for each window and mode, the share of the window's pixels drawn
// red in each shot (the largest is the frame that repainted most) and leaves
// the shots in OUT (/tmp/damage-shots unless given).
//
//   node bench/damage_probe.mjs
//   NIBREL=/path/to/nibrel SIZE=100000 MODES=off,on,bare SHOTS=6 POINTER=editor node bench/damage_probe.mjs
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { BINARY, Desktop, sleep } from '../tests/e2e/harness.mjs';
import { PROGRAM_VIEW, SET_PREVIEW, front } from './page_bench.mjs';
import { MIDDLE, onRichNote } from './lib/probe_windows.mjs';

const binary = process.env.NIBREL ?? BINARY;
const SIZE = Number(process.env.SIZE ?? 10_000);
const SHOTS = Number(process.env.SHOTS ?? 6);
const KEYS = 10 * Math.ceil((SHOTS * 400) / 40 / 10); // enough to last the shots
const OUT = process.env.OUT ?? '/tmp/damage-shots';
const MODES = (process.env.MODES ?? 'off,on,bare').split(',');

// Every process of the desktop gets the overlay.
const baseEnv = Desktop.prototype.baseEnv;
Desktop.prototype.baseEnv = function () {
  return { ...baseEnv.call(this), WEBKIT_SHOW_DAMAGE: '1' };
};

// The share of the window's pixels the overlay drew red (its red over any page colour).
function redShare(desktop, file, geometry) {
  const out = execFileSync('convert', [file, '-crop', geometry, '+repage', '-fx', 'r > 0.8 && g < 0.45 && b < 0.45 ? 1 : 0', '-format', '%[fx:mean]', 'info:'], { env: desktop.env(), encoding: 'utf8' });
  return Number(out);
}

await onRichNote(binary, SIZE, async ({ desktop, app, bare }) => {
  mkdirSync(OUT, { recursive: true });
  const lines = [`Damaged share of the window per shot, ${SIZE} bytes (keys 40 ms apart)`, '', '| window, mode | shots (share red) | largest |', '| --- | --- | ---: |'];
  for (const mode of MODES) {
    const win = mode === 'bare' ? bare : app;
    const view = mode === 'bare' ? 'window.bareView' : PROGRAM_VIEW;
    if (mode !== 'bare') await app.script(SET_PREVIEW, mode === 'on');
    front(desktop, win);
    await win.script(`const view = ${view}; view.dispatch({ selection: { anchor: view.state.doc.lineAt(${MIDDLE}).to }, scrollIntoView: true }); view.focus();`);
    await sleep(1500);
    const g = desktop.xdotool('getwindowgeometry', win.windowId());
    const [x, y] = g.match(/Position: (\d+),(\d+)/).slice(1);
    const [w, h] = g.match(/Geometry: (\d+)x(\d+)/).slice(1);
    const geometry = `${w}x${h}+${x}+${y}`;
    // POINTER=editor: the pointer over the editor's text (an overlay scrollbar stays drawn while it is over its
    // scroller; elsewhere it comes up when the text grows a line and fades out, repainted every frame).
    if (process.env.POINTER === 'editor') {
      const r = await win.script(`const r = ${view}.scrollDOM.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]`);
      desktop.xdotool('mousemove', '--window', win.windowId(), String(Math.round(r[0])), String(Math.round(r[1])));
    }
    const typing = spawn('xdotool', ['type', '--delay', '40', 'abcdefghij'.repeat(KEYS / 10)], { env: desktop.env(), stdio: 'ignore' });
    const files = [];
    for (let i = 0; i < SHOTS; i++) {
      await sleep(100);
      files.push(join(OUT, `${mode}-${i}.png`));
      execFileSync('import', ['-window', 'root', files.at(-1)], { env: desktop.env() });
    }
    await new Promise((r) => (typing.exitCode === null ? typing.on('exit', r) : r()));
    await sleep(1000);
    desktop.xdotool('key', '--delay', '20', ...Array(KEYS).fill('BackSpace'));
    await sleep(500);
    const shares = files.map((file) => redShare(desktop, file, geometry));
    lines.push(`| ${mode === 'bare' ? 'bare CM6' : `program, preview ${mode}`} | ${shares.map((s) => s.toFixed(3)).join(', ')} | ${Math.max(...shares).toFixed(3)} |`);
  }
  console.log(lines.join('\n'));
});
