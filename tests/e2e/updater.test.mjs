// The update check, download, signature check, install and relaunch against
// an HTTPS server on this machine whose certificate only the test trusts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync, unlinkSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { App, BINARY, Desktop, join, readFileSync, existsSync, sleep, withApp } from './harness.mjs';
import { menu, tabs, waitText, focusEditorEnd } from './page_helpers.mjs';

const dir = mkdtempSync(join(tmpdir(), 'nibrel-updater-'));
const sh = (cmd, args) => execFileSync(cmd, args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });

function certificate(name) {
  sh('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
    '-keyout', `${name}.key`, '-out', `${name}.pem`, '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1']);
  return { key: readFileSync(join(dir, `${name}.key`)), cert: readFileSync(join(dir, `${name}.pem`)) };
}

// Signs `bytes` with the test key; answers the signature file's text.
function sign(name, bytes) {
  writeFileSync(join(dir, name), bytes);
  sh('minisign', ['-S', '-s', 'key.sec', '-m', name, '-t', `nibrel ${name}`]);
  return readFileSync(join(dir, `${name}.minisig`), 'utf8');
}

// path -> (req, res); set by each test.
let routes = {};
let trusted, untrusted, base, untrustedBase;

function listen(server) {
  return new Promise((res) => server.listen(0, '127.0.0.1', () => res(server.address().port)));
}

before(async () => {
  sh('minisign', ['-G', '-W', '-p', 'key.pub', '-s', 'key.sec']);
  trusted = createServer(certificate('trusted'), (req, res) => {
    const route = routes[req.url];
    if (route) return route(req, res);
    res.writeHead(404).end();
  });
  untrusted = createServer(certificate('untrusted'), (req, res) => res.end('{}'));
  base = `https://127.0.0.1:${await listen(trusted)}`;
  untrustedBase = `https://127.0.0.1:${await listen(untrusted)}`;
});

after(() => {
  trusted.close();
  untrusted.close();
  trusted.closeAllConnections?.();
  untrusted.closeAllConnections?.();
  rmSync(dir, { recursive: true, force: true });
});

const updaterEnv = () => ({
  NIBREL_TEST_UPDATER_ENDPOINT: `${base}/latest.json`,
  NIBREL_TEST_UPDATER_PUBKEY: readFileSync(join(dir, 'key.pub'), 'utf8'),
  NIBREL_TEST_UPDATER_CA: join(dir, 'trusted.pem'),
});

const record = (version, { notes = '', url = `${base}/nibrel`, signature = 'x' } = {}) =>
  JSON.stringify({ version, notes, pub_date: '2026-12-01T00:00:00Z', platforms: { 'linux-x86_64': { url, signature } } });

const json = (body, status = 200) => (req, res) => res.writeHead(status, { 'content-type': 'application/json' }).end(body);

const menuCheck = (app) => menu(app, 'check_update', { freshStatus: true });

async function checkSays(app, expected) {
  await menuCheck(app);
  return waitText(app, '#perf', expected);
}

// Records every text of the progress line and the bar's widths from now on.
const watchProgress = (app) =>
  app.script(`window.__progress = [];
    const text = document.getElementById('update-progress-text'), bar = document.getElementById('update-progress-bar');
    new MutationObserver(() => window.__progress.push([text.textContent, bar.style.width]))
      .observe(document.getElementById('update-progress'), { subtree: true, childList: true, characterData: true, attributes: true });`);

test('checks answer only from the server; refusals; notes as text; a bad signature fails the download', async () => {
  await withApp({ env: updaterEnv() }, async (app) => {
    for (const answer of [json(record('0.14.2')), json(record('v0.13.9')), (req, res) => res.writeHead(204).end()]) {
      routes = { '/latest.json': answer };
      await checkSays(app, '已是最新版本 ✓');
    }
    assert.equal(await app.isShown('#update-toast'), false);

    const refusals = [
      [json('oops', 500), '检查更新失败：更新服务器回答 HTTP 500'],
      [json('{"version": '), '检查更新失败：更新信息不是有效的 JSON'],
      [json(JSON.stringify({ version: '0.99.0', platforms: {} })), /^检查更新失败：更新信息里没有 linux-x86_64/],
      [(req, res) => res.writeHead(302, { location: `http://127.0.0.1:9/latest.json` }).end(), '检查更新失败：更新服务器把请求转到了非 HTTPS 地址'],
      [(req, res) => res.writeHead(302, { location: `${untrustedBase}/latest.json` }).end(), /^检查更新失败：无法验证更新服务器的证书/],
      [(req) => req.socket.destroy(), /^检查更新失败：./],
    ];
    for (const [answer, expected] of refusals) {
      routes = { '/latest.json': answer };
      await checkSays(app, expected);
    }
    assert.equal(await app.isShown('#update-toast'), false);

    // Notes from the network are text, never markup.
    const notes = '<img src=x onerror="window.__pwned=1">修复若干问题';
    const payload = Buffer.from('#!/bin/sh\nexit 0\n');
    routes = {
      '/latest.json': json(record('0.99.0', { notes, signature: sign('other', Buffer.from('other bytes')) })),
      '/nibrel': (req, res) => res.writeHead(200, { 'content-length': payload.length }).end(payload),
    };
    await menuCheck(app);
    await app.waitFor(() => app.isShown('#update-toast'), { what: 'the update toast' });
    assert.equal(await app.text('#update-ver'), 'v0.99.0');
    assert.equal(await app.text('#update-notes'), notes);
    assert.equal(await app.script("return document.querySelectorAll('#update-toast img').length"), 0);
    await sleep(200);
    assert.equal(await app.script('return window.__pwned ?? null'), null);

    // Signed by the right key, but for other bytes: nothing is kept.
    await app.click('#update-now');
    await waitText(app, '#update-progress-text', '更新失败：签名校验失败：下载的文件与签名不符');
    assert.equal(await app.text('#update-later'), '关闭');
    assert.equal(await app.script("return document.getElementById('update-now').disabled"), true);
    await app.click('#update-later');
    assert.equal(await app.isShown('#update-toast'), false);

    // A body without a length: "已下载 …", the bar still; signed for
    // other bytes, so it fails after the last byte.
    const big = Buffer.alloc(3 * 1048576, 7);
    routes = {
      '/latest.json': json(record('0.99.0', { signature: sign('big', Buffer.from('not these')) })),
      '/nibrel': (req, res) => {
        res.writeHead(200);
        res.write(big.subarray(0, 1048576));
        setTimeout(() => res.end(big.subarray(1048576)), 100);
      },
    };
    await menuCheck(app);
    await app.waitFor(async () => (await app.text('#update-notes')) === '（无更新说明）', { what: 'the empty notes' });
    await watchProgress(app);
    await app.click('#update-now');
    await waitText(app, '#update-progress-text', /^更新失败：签名校验失败/);
    const seen = await app.script('return window.__progress');
    assert.ok(seen.some(([t]) => t === '下载中…'), JSON.stringify(seen));
    assert.ok(seen.some(([t]) => t === '已下载 3.0 MB'), JSON.stringify(seen));
    assert.ok(seen.every(([t, w]) => t.startsWith('更新失败') || w === '0%'), JSON.stringify(seen));

    // A connection dropped halfway through the announced length.
    routes['/nibrel'] = (req, res) => {
      res.writeHead(200, { 'content-length': big.length });
      res.write(big.subarray(0, 1048576), () => setTimeout(() => res.socket.destroy(), 200));
    };
    await menuCheck(app);
    await app.waitFor(async () => !(await app.script("return document.getElementById('update-now').disabled")), { what: 'a fresh toast' });
    await watchProgress(app);
    await app.click('#update-now');
    await waitText(app, '#update-progress-text', /^更新失败：下载中断/);
    const partial = await app.script('return window.__progress');
    assert.ok(partial.some(([t]) => /^下载 \d+%（\d\.\d \/ 3\.0 MB）$/.test(t)), JSON.stringify(partial));

    // One download at a time; a check meanwhile leaves the busy toast alone.
    let release;
    routes['/nibrel'] = (req, res) => {
      res.writeHead(200, { 'content-length': big.length });
      res.write(big.subarray(0, 1048576));
      release = () => res.socket.destroy();
    };
    await menuCheck(app);
    await app.waitFor(async () => !(await app.script("return document.getElementById('update-now').disabled")), { what: 'a fresh toast' });
    await app.click('#update-now');
    await app.waitFor(() => release, { what: 'the download to start' });
    assert.deepEqual(await app.invoke('shell:updater.download'), { ok: false, error: '更新正在下载或安装，请稍候' });
    assert.deepEqual(await app.invoke('shell:updater.install'), { ok: false, error: '更新正在下载或安装，请稍候' });
    await menuCheck(app);
    await sleep(500);
    assert.equal(await app.script("return document.getElementById('update-now').disabled"), true);
    assert.equal(await app.script("return document.getElementById('update-later').disabled"), true);
    release();
    await waitText(app, '#update-progress-text', /^更新失败：下载中断/);
  });
});

test('without a server or over plain HTTP the check fails; the about dialog shows the version', async () => {
  await withApp({}, async (app) => {
    await checkSays(app, '检查更新失败：未配置更新服务器');
    await menu(app, 'about');
    await app.waitFor(() => app.script("return !document.getElementById('about-overlay').hidden"), { what: 'about dialog' });
    await waitText(app, '#about-ver', '版本 0.14.2');
    app.key('Escape');
    await app.waitFor(() => app.script("return document.getElementById('about-overlay').hidden"), { what: 'about closed' });
  });
  await withApp({ env: { ...updaterEnv(), NIBREL_TEST_UPDATER_ENDPOINT: base.replace('https', 'http') + '/latest.json' } }, async (app) => {
    await checkSays(app, /^检查更新失败：更新地址不是 HTTPS/);
  });
});

// Runs a copy of the program from a folder of its own, which an update
// replaces: fn(app, exe). With readOnly the folder is a read-only mount
// (the tests run as root, whom mode bits do not stop); false when that
// cannot be had.
async function withProgramCopy(fn, { readOnly = false } = {}) {
  const desktop = await Desktop.start();
  const bin = join(desktop.root, 'bin');
  let mounted = false;
  try {
    const exe = join(bin, 'nibrel');
    mkdirSync(bin);
    copyFileSync(BINARY, exe);
    execFileSync('chmod', ['0751', exe]);
    if (readOnly) {
      try {
        execFileSync('mount', ['--bind', '-o', 'ro', bin, bin], { stdio: 'ignore' });
        mounted = true;
      } catch {
        return false;
      }
    }
    const app = await App.launch(desktop, { env: updaterEnv(), binary: exe });
    try {
      await fn(app, exe);
    } finally {
      await app.quit();
    }
    return true;
  } finally {
    if (mounted) execFileSync('umount', ['-l', bin]);
    await desktop.stop();
  }
}

async function makeDirty(app) {
  await focusEditorEnd(app);
  app.type('unsaved words');
  await app.waitFor(async () => (await tabs(app)).some((t) => t.active && t.dirty), { what: 'a dirty tab' });
}

test('a full update replaces the copy, keeps its mode and starts the new program by its path', async () => {
  const marker = join(dir, 'relaunched');
  const payload = Buffer.from(`#!/bin/sh\necho "$0" > '${marker}'\n`);
  routes = {
    '/latest.json': json(record('0.99.0', { notes: '新版本', signature: sign('good', payload) })),
    '/nibrel': (req, res) => res.writeHead(200, { 'content-length': payload.length }).end(payload),
  };
  await withProgramCopy(async (app, exe) => {
    await menuCheck(app);
    await app.waitFor(() => app.isShown('#update-toast'), { what: 'the update toast' });
    await app.click('#update-now');
    await app.waitFor(() => existsSync(marker), { what: 'the relaunched program', timeout: 20000 });
    assert.equal(readFileSync(marker, 'utf8').trim(), exe);
    assert.deepEqual(readFileSync(exe), payload);
    assert.equal(statSync(exe).mode & 0o7777, 0o751);
  });
});

test('an install that fails after the documents were closed leaves the unsaved tab unsaved', async () => {
  const payload = Buffer.from('#!/bin/sh\nexit 0\n');
  routes = {
    '/latest.json': json(record('0.99.0', { signature: sign('good2', payload) })),
    '/nibrel': (req, res) => res.writeHead(200, { 'content-length': payload.length }).end(payload),
  };
  await withProgramCopy(async (app, exe) => {
    await makeDirty(app);
    await menuCheck(app);
    await app.waitFor(() => app.isShown('#update-toast'), { what: 'the update toast' });
    await app.click('#update-now');
    await app.waitFor(() => app.script("return !document.getElementById('close-overlay').hidden"), { what: 'the close question' });
    // The program's file turns into a folder: the rename cannot replace it.
    unlinkSync(exe);
    mkdirSync(join(exe, 'x'), { recursive: true });
    await app.click('#close-discard');
    await waitText(app, '#update-progress-text', /^更新失败：无法替换程序/);
    assert.ok((await tabs(app)).some((t) => t.active && t.dirty), JSON.stringify(await tabs(app)));
    assert.match(await app.editorText(), /unsaved words/);
    assert.equal(await app.text('#update-later'), '关闭');
  });
});

test('a program folder that cannot be written fails the update before any document is closed', async (t) => {
  const payload = Buffer.from('#!/bin/sh\nexit 0\n');
  routes = {
    '/latest.json': json(record('0.99.0', { signature: sign('good3', payload) })),
    '/nibrel': (req, res) => res.writeHead(200, { 'content-length': payload.length }).end(payload),
  };
  const ran = await withProgramCopy(
    async (app, exe) => {
      await makeDirty(app);
      await menuCheck(app);
      await app.waitFor(() => app.isShown('#update-toast'), { what: 'the update toast' });
      await app.click('#update-now');
      await waitText(app, '#update-progress-text', /^更新失败：无法写入程序所在的文件夹 .*Read-only file system/);
      assert.equal(await app.script("return document.getElementById('close-overlay').hidden"), true);
      assert.ok((await tabs(app)).some((t) => t.active && t.dirty));
      assert.notDeepEqual(readFileSync(exe), payload);
    },
    { readOnly: true },
  );
  if (!ran) t.skip('no read-only mount here (needs root)');
});
