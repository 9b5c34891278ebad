'use strict';
// Verification, the model list, the client rows and the remembered key, against the real program.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, test } = require('node:test');
const { CATALOG, UNDER_WINE, closeBrowser, setUp, waitText, waitForLog, logLines, verify, rowState } = require('./harness');

after(closeBrowser);

const modelCalls = (w) => w.calls.filter((c) => c.path === '/api/models');

test('an empty key or address sends nothing and turns the status red', async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const page = await w.open();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'key', 'the key field has focus at start');

  await page.fill('#base', w.relay.base);
  await page.click('#verify');
  await waitText(page, '#statusText', '先填密钥和接口地址。');
  assert.ok(await page.$eval('#status', (s) => s.classList.contains('err')));

  await page.fill('#key', '   ');
  await page.press('#key', 'Enter');
  await page.fill('#key', 'sk-test-key');
  await page.fill('#base', ' /// ');
  await page.press('#key', 'Enter');
  await waitText(page, '#statusText', '先填密钥和接口地址。');

  assert.equal(modelCalls(w).length, 0);
  assert.equal(w.relay.requests.length, 0);
  assert.equal(await page.$eval('#write', (b) => b.disabled), true);
});

test('a verified key fills the models and rows; the address goes out without slashes and blanks', async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const page = await w.open();
  await verify(w, { base: '  ' + w.relay.base + '///  ' });

  await waitText(page, '#statusText', '已连接 · 4 个模型将全部写入');
  assert.ok(await page.$eval('#status', (s) => s.classList.contains('ok')));
  const [call] = modelCalls(w);
  assert.equal(call.query.get('base'), w.relay.base);
  assert.equal(await page.inputValue('#base'), w.relay.base, 'the field shows the address as used');
  assert.equal(call.query.get('key'), 'sk-test-key');
  assert.deepEqual(w.relay.requests.map((r) => [r.path, r.auth]), [['/v1/models', 'Bearer sk-test-key']]);

  // Model chips with their rates and hover titles.
  await waitText(page, '#modelCount', '4 个 · 全部写入');
  const chips = await page.$$eval('.chip', (cs) => cs.map((c) => [c.textContent, c.dataset.tip]));
  assert.deepEqual(chips, [
    ['gpt-5-codex1', 'gpt-5-codex · 倍率 1'],
    ['claude-sonnet-4-51.5', 'claude-sonnet-4-5 · 倍率 1.5'],
    ['claude-opus-4-17.5', 'claude-opus-4-1 · 倍率 7.5'],
    ['qwen3-coder-plus', 'qwen3-coder-plus（中转站没给倍率）'],
  ]);

  // Rows: installed and unmanaged is checked; not installed is dimmed, disabled and listed after.
  const cc = await rowState(page, 'claude-code');
  assert.deepEqual([cc.checked, cc.disabled, cc.status, cc.redo, cc.undo], [true, false, '未托管', false, false]);
  assert.equal(cc.tip, `检测到：\n${w.shown(w.home)}/.claude\n\n写入的配置文件：\n${w.shown(w.home)}/.claude/settings.json`);
  const order = await page.$$eval('.row', (rs) => rs.map((r) => !r.querySelector('.check').disabled));
  assert.deepEqual(order, [...order].sort((a, b) => b - a), 'installed rows come first');
  const absent = await page.$$eval('.row.absent', (rs) => rs.map((r) => ({
    checked: r.querySelector('.check').checked,
    disabled: r.querySelector('.check').disabled,
    status: r.querySelector('.state').textContent,
    tip: r.dataset.tip,
  })));
  for (const row of absent) {
    assert.deepEqual([row.checked, row.disabled, row.status], [false, true, '未安装']);
    assert.ok(row.tip.startsWith('没找到，按这些位置判断（装了但不在这些位置的认不到）：\n' + w.shown('/')), row.tip);
  }
  const installed = await page.$$eval('.row:not(.absent)', (rs) => rs.length);
  await waitText(page, '#clientCount', `本机 ${installed} 个`);

  // The write bar follows the check boxes.
  await waitText(page, '#write', `写入所选配置（${installed}）`);
  await page.uncheck('#pick-claude-code');
  const left = installed - 1;
  await waitText(page, '#note', left ? `已选 ${left} 个客户端；清单里 4 个模型会全部写入。` : '勾选要写入的客户端。');
  await page.check('#pick-claude-code');
  await waitText(page, '#note', `已选 ${installed} 个客户端；清单里 4 个模型会全部写入。`);
  assert.equal(await page.$eval('#write', (b) => b.disabled), false);

  // Log lines carry a clock time and their kind.
  await waitForLog(page, '密钥已记住，下次打开自动填好');
  const lines = await logLines(page);
  assert.deepEqual(lines.map((l) => [l.kind, l.text]), [
    ['', `扫描完成：本机 ${installed} 个客户端在册`],
    ['', '就绪。'],
    ['ok', '密钥验证通过，模型 4 个（写入时全量导入）'],
    ['', '密钥已记住，下次打开自动填好'],
  ]);
  for (const l of lines) assert.match(l.time, /^\d\d:\d\d:\d\d$/);
  const saved = JSON.parse(fs.readFileSync(path.join(w.data, 'settings.json'), 'utf8'));
  // On Windows the key goes to Credential Manager and the file keeps the address.
  assert.deepEqual(saved, { base: w.relay.base, key: UNDER_WINE ? '' : 'sk-test-key' });
});

test('an address published for OpenAI clients is used, shown and remembered without its /v1', async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const page = await w.open();
  await verify(w, { base: w.relay.base + '/v1/' });
  await waitText(page, '#statusText', '已连接 · 4 个模型将全部写入');
  assert.equal(modelCalls(w)[0].query.get('base'), w.relay.base);
  assert.equal(await page.inputValue('#base'), w.relay.base);
  assert.deepEqual(w.relay.requests.map((r) => r.path), ['/v1/models']);
  await waitForLog(page, '密钥已记住，下次打开自动填好');
  const saved = JSON.parse(fs.readFileSync(path.join(w.data, 'settings.json'), 'utf8'));
  assert.equal(saved.base, w.relay.base);

  const trimmed = await page.evaluate(() => ['https://r.example/api/v1//', 'https://r.example//v1', 'https://v1',
    'https://v1/', 'https://r.example/v10', 'https://r.example/v1/v1'].map(trimBase));
  assert.deepEqual(trimmed, ['https://r.example/api', 'https://r.example', 'https://v1', 'https://v1',
    'https://r.example/v10', 'https://r.example/v1']);
});

test('a relay error shows the server text, clears the models and blocks writing', async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const page = await w.open();
  await verify(w);
  await waitText(page, '#modelCount', '4 个 · 全部写入');

  w.relay.mode = 'unauthorized';
  await verify(w);
  const message = '中转站返回 401：{"error":"令牌无效"}';
  await waitText(page, '#statusText', '验证失败：' + message);
  assert.ok(await page.$eval('#status', (s) => s.classList.contains('err')));
  await waitForLog(page, '密钥验证失败：' + message);
  assert.equal((await logLines(page)).at(-1).kind, 'err');
  await waitText(page, '#chips', '验证后显示中转站开放的全部模型。');
  await waitText(page, '#modelCount', '');
  assert.equal(await page.$eval('#write', (b) => b.disabled), true);
  await waitText(page, '#note', '先验证密钥，再勾选要写入的客户端。');
});

test('a reload with saved settings fills the fields and verifies without a click', async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  let page = await w.open();
  await verify(w, { key: '  sk-remembered  ', base: w.relay.base + '/' });
  await waitForLog(page, '密钥已记住，下次打开自动填好');

  page = await w.open();
  await waitForLog(page, '已载入上次的密钥，自动验证中…');
  await waitText(page, '#statusText', '已连接 · 4 个模型将全部写入');
  assert.equal(await page.inputValue('#key'), 'sk-remembered');
  assert.equal(await page.inputValue('#base'), w.relay.base);
  assert.deepEqual(w.calls.slice(0, 3).map((c) => c.path), ['/api/win/mode', '/api/scan', '/api/settings']);
  assert.equal(modelCalls(w).length, 1);
  assert.equal(w.relay.requests.at(-1).auth, 'Bearer sk-remembered');
});

test('the key field, tooltips and keyboard reach', async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const page = await w.open('?theme=dark');
  await page.emulateMedia({ reducedMotion: 'reduce' }); // focus rings without their fade-in
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await page.$eval('#base', (b) => b.value), await page.$eval('#base', (b) => b.defaultValue));
  assert.match(await page.inputValue('#base'), /^https:\/\/[^/]+$/, 'pre-filled with a scheme and host');
  assert.equal(await page.getAttribute('#key', 'placeholder'), 'sk-…（朋友发你的那串）');

  // Labels are tied to their fields.
  assert.equal(await page.getByLabel('密钥', { exact: true }).getAttribute('id'), 'key');
  assert.equal(await page.getByLabel('接口地址').getAttribute('id'), 'base');

  // The eye switches the key between hidden and shown, and retitles itself.
  await page.fill('#key', 'sk-test-key');
  await page.click('#eye');
  assert.equal(await page.getAttribute('#key', 'type'), 'text');
  assert.equal(await page.getAttribute('#eye', 'data-tip'), '隐藏密钥');
  await page.click('#eye');
  assert.equal(await page.getAttribute('#key', 'type'), 'password');
  assert.equal(await page.getAttribute('#eye', 'aria-label'), '显示密钥');

  await verify(w);
  await waitText(page, '#modelCount', '4 个 · 全部写入');

  // Own tooltip: near the pointer, monospaced, gone on a click.
  const box = await page.locator('.chip[data-model="qwen3-coder-plus"]').boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.move(box.x + 10, box.y + 8);
  await waitText(page, '#tip', 'qwen3-coder-plus（中转站没给倍率）');
  const tip = await page.$eval('#tip', (n) => {
    const r = n.getBoundingClientRect();
    return { hidden: n.hidden, left: r.left, top: r.top };
  });
  assert.equal(tip.hidden, false);
  assert.ok(Math.abs(tip.left - (box.x + 26)) <= 1 && Math.abs(tip.top - (box.y + 26)) <= 1, JSON.stringify([tip, box]));
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await page.$eval('#tip', (n) => n.hidden), true);

  // Every control is reachable with Tab, and the focused one shows a ring.
  await page.focus('#key');
  const reached = new Set();
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press('Tab');
    const f = await page.evaluate(() => {
      const a = document.activeElement;
      return { id: a === document.body ? '' : a.id, ring: getComputedStyle(a).boxShadow };
    });
    if (!f.id) continue;
    reached.add(f.id);
    assert.match(f.ring, / 0px 0px 0px 3px/, `focus ring on #${f.id}`);
  }
  for (const id of ['eye', 'base', 'verify', 'pick-claude-code', 'write', 'log']) assert.ok(reached.has(id), id);
});

// The page's fake clock runs on while the first requests are answered; under wine they take long
// enough for the first ping to come before the test's first step.
test('the page pings every 15 seconds and says goodbye when it goes',
  { skip: UNDER_WINE && 'the first requests under wine outlast the first ping interval on the running fake clock' }, async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const beacons = [];
  w.context.on('request', (r) => {
    const p = new URL(r.url()).pathname;
    if (p === '/api/ping' || p === '/api/bye') beacons.push([r.method(), p]);
  });
  const page = await w.context.newPage();
  await page.clock.install();
  await page.goto(w.tool.url);
  await waitForLog(page, '就绪。');
  await page.clock.runFor(14000);
  assert.deepEqual(beacons, []);
  await page.clock.runFor(1000);
  await page.clock.runFor(15000);
  for (let i = 0; i < 50 && beacons.length < 2; i++) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(beacons, [['POST', '/api/ping'], ['POST', '/api/ping']]);
  // The farewell leaves with the page, out of the test's sight: a spy on the same origin notes it.
  await page.evaluate(() => {
    const send = navigator.sendBeacon.bind(navigator);
    navigator.sendBeacon = (url, body) => {
      localStorage.setItem('beacons', (localStorage.getItem('beacons') || '') + url + ' ');
      return send(url, body);
    };
  });
  await page.goto(w.tool.url + 'elsewhere');
  assert.equal(await page.evaluate(() => localStorage.getItem('beacons')), '/api/bye ');
});
