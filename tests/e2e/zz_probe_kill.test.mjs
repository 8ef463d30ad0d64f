import { test } from 'node:test';
import { spawnSync } from 'node:child_process';
import { withApp, sleep } from './harness.mjs';
const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
test('probe kill', async () => {
  await withApp({}, async (app) => {
    const pid = app.pid();
    console.log(spawnSync('ps', ['-o', 'pid,ppid,stat,args', '--forest', '-g', String(spawnSync('ps', ['-o', 'sid=', '-p', String(pid)], { encoding: 'utf8' }).stdout.trim())], { encoding: 'utf8' }).stdout);
    const r = spawnSync('pkill', ['-KILL', '-P', String(pid), '-f', 'WebKitWebProcess']);
    console.log('pkill status', r.status);
    await sleep(500);
    console.log(spawnSync('ps', ['-eo', 'pid,ppid,stat,args', '--forest'], { encoding: 'utf8' }).stdout.split('\n').filter((l) => /nibrel|WebKit/.test(l)).join('\n'));
    process.kill(pid, 'SIGTERM');
    for (let i = 0; i < 10 && alive(pid); i++) await sleep(1000);
    console.log('alive after 10 s:', alive(pid));
    console.log(spawnSync('ps', ['-eo', 'pid,ppid,stat,wchan,args', '--forest'], { encoding: 'utf8' }).stdout.split('\n').filter((l) => /nibrel|WebKit/.test(l)).join('\n'));
    if (alive(pid)) console.log(spawnSync('gdb', ['-p', String(pid), '-batch', '-ex', 'thread apply all bt 12'], { encoding: 'utf8' }).stdout.slice(0, 6000));
  });
});
