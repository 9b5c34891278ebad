'use strict';
// The managed clients compared with the relay after a verification: the "需更新" tag and its reasons,
// the bar with "全部更新", the update through the preview dialog, and the checks after it.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, test } = require('node:test');
const { CATALOG, apiRequest, closeBrowser, setUp, waitText, logLines, verify, checkOnly, axeFindings, screenshot } = require('./harness');

after(closeBrowser);

const OLD_KEY = 'sk-sync-old-0123456789';
const NEW_KEY = 'sk-sync-new-9876543210';

// A program built without the sync endpoint skips these tests rather than failing them.
async function backendReady(t, w) {
  const res = await apiRequest(w.tool.url + 'api/sync', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"dryRun":"no"}',
  });
  if (res.status !== 404) return true;
  t.skip('this build has no /api/sync');
  return false;
}

async function rowDrift(page, id) {
  return page.$eval(`.row[data-id="${id}"]`, (row) => ({
    tag: row.querySelector('.name .stale')?.textContent || '',
    reasons: row.querySelector('.driftline span')?.textContent || '',
  }));
}

test('stale clients are tagged after verification, and 全部更新 writes them through the preview', async (t) => {
  const w = await setUp({ installed: ['claude-code', 'codex', 'qwen'] });
  t.after(w.tearDown);
  if (!(await backendReady(t, w))) return;
  const page = await w.open();
  await verify(w, { key: OLD_KEY });
  await checkOnly(page, ['claude-code', 'codex']);
  await page.click('#write');
  await waitText(page, '#toast', '已写入 2 个客户端');
  // The dry run after the write finds both in step: no bar, no tag.
  await page.waitForFunction(() => !document.querySelector('#verify').disabled);
  await page.waitForTimeout(300);
  assert.equal(await page.$eval('#syncbar', (b) => b.hidden), true);
  assert.deepEqual(await rowDrift(page, 'codex'), { tag: '', reasons: '' });

  // The relay adds a model and the user verifies a new key.
  w.relay.catalog = [...CATALOG, { id: 'kimi-k2', type: 'chat' }];
  await verify(w, { key: NEW_KEY });
  await waitText(page, '#syncNote', '2 个客户端需要更新');
  await waitText(page, '#statusText', '密钥已更换：2 个客户端还在用旧密钥');
  assert.ok(await page.$eval('#status', (s) => s.classList.contains('warn')));
  assert.deepEqual(await rowDrift(page, 'codex'), { tag: '需更新', reasons: '中转站新增 1 个模型（kimi-k2）；密钥已更换' });
  assert.deepEqual(await rowDrift(page, 'qwen'), { tag: '', reasons: '' }, 'installed, never written: not compared');
  const dryRun = JSON.parse(w.calls.filter((c) => c.path === '/api/sync').at(-1).body);
  assert.deepEqual(dryRun, { base: w.relay.base, key: NEW_KEY, dryRun: true });
  assert.equal(await page.$eval('#syncAll', (b) => b.textContent), '全部更新');
  assert.deepEqual(await axeFindings(page), [], 'the bar and the tags');
  await screenshot(page, 'sync-stale');

  // One row's changes on demand: shown only, closed with "关闭".
  await page.click('.row[data-id="codex"] [data-act="drift"]');
  await waitText(page, '#dialogTitle', 'Codex 需更新');
  await waitText(page, '#dialogCancel', '关闭');
  assert.equal(await page.$eval('#dialogOk', (b) => b.hidden), true);
  const shown = await page.$eval('#dialogBody', (b) => b.textContent);
  assert.ok(shown.includes('kimi-k2'), shown);
  assert.ok(!shown.includes(NEW_KEY) && !shown.includes(OLD_KEY), 'keys stay masked');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.querySelector('#veil').hidden);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'drift');

  // 全部更新: the preview of both, then the update, then the checks as after a write.
  await page.click('#syncAll');
  await waitText(page, '#dialogTitle', '全部更新');
  await waitText(page, '#dialogOk', '更新');
  assert.deepEqual(await page.$$eval('.pv-client', (s) => s.map((n) => n.dataset.client)), ['claude-code', 'codex']);
  const calls = w.calls.length;
  const probes = () => w.relay.requests.filter((r) => r.method === 'POST').length;
  const probesBefore = probes();
  await page.click('#dialogOk');
  await waitText(page, '#toast', '已更新 2 个客户端');
  const update = JSON.parse(w.calls.slice(calls).find((c) => c.path === '/api/sync').body);
  assert.deepEqual(update, { base: w.relay.base, key: NEW_KEY });
  for (const id of ['claude-code', 'codex']) {
    const line = new RegExp(`^${id}：已更新（备份 \\d{8}-\\d{6}）$`);
    assert.ok((await logLines(page)).some((l) => l.kind === 'ok' && line.test(l.text)), id);
  }
  // The connection test of each updated client, as after a write.
  for (let i = 0; i < 100 && probes() < probesBefore + 2; i++) await page.waitForTimeout(100);
  assert.equal(probes(), probesBefore + 2);
  await page.waitForFunction(() => document.querySelectorAll('.probe.ok').length === 2);
  await waitText(page, '#statusText', '已连接 · 5 个模型将全部写入');
  await page.waitForFunction(() => document.querySelector('#syncbar').hidden);
  assert.deepEqual(await rowDrift(page, 'codex'), { tag: '', reasons: '' });
  assert.ok(fs.readFileSync(path.join(w.home, '.claude', 'settings.json'), 'utf8').includes(NEW_KEY));
  const errors = (await logLines(page)).filter((l) => l.kind === 'err');
  assert.deepEqual(errors, []);
});
