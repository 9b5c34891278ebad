'use strict';
// Taking the relay out of a client from its row and from its history, against the real program.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, test } = require('node:test');
const { closeBrowser, setUp, waitText, verify, checkOnly, rowState } = require('./harness');

after(closeBrowser);

function settingsFile(w) { return path.join(w.home, '.claude', 'settings.json'); }

test('the diff is shown first; confirmed, the original is back and the row is unmanaged', async (t) => {
  const w = await setUp({ installed: ['claude-code'] });
  t.after(w.tearDown);
  const original = '{\n  "theme": "dark"\n}\n';
  fs.writeFileSync(settingsFile(w), original);
  fs.chmodSync(settingsFile(w), 0o644);
  const page = await w.open();
  await verify(w);
  await checkOnly(page, ['claude-code']);
  await page.click('#write');
  await waitText(page, '.row[data-id="claude-code"] .state', '已托管');
  const relay = fs.readFileSync(settingsFile(w), 'utf8');

  // From the history: the same dialog; cancelled, nothing changes.
  await page.click('.row[data-id="claude-code"] [data-act="history"]');
  await waitText(page, '#dialogTitle', '「Claude Code」的历史');
  await page.click('#dialogBody [data-act="detach"]');
  await waitText(page, '#dialogTitle', '移除中转站配置');
  await page.click('#dialogCancel');
  assert.equal(fs.readFileSync(settingsFile(w), 'utf8'), relay);

  await page.click('.row[data-id="claude-code"] [data-act="detach"]');
  await waitText(page, '#dialogTitle', '移除中转站配置');
  await waitText(page, '#dialogOk', '移除');
  const diff = await page.locator('#dialogBody .diff').textContent();
  assert.ok(diff.includes('-    "ANTHROPIC_BASE_URL": '), diff);
  assert.ok(diff.includes('"ANTHROPIC_AUTH_TOKEN": "…"'), diff);
  assert.ok(!diff.includes('sk-test-key'), 'the key is masked');
  assert.match(await page.$eval('#dialogBody', (b) => b.textContent), /「撤销」可以把中转站配置放回去/);
  await page.click('#dialogOk');

  await page.waitForFunction(() => [...document.querySelectorAll('#log .line.ok')]
    .some((l) => /  claude-code：已移除中转站配置（备份 \d{8}-\d{6}）$/.test(l.textContent)));
  await waitText(page, '.row[data-id="claude-code"] .state', '未托管');
  assert.equal(fs.readFileSync(settingsFile(w), 'utf8'), original);
  assert.equal(fs.statSync(settingsFile(w)).mode & 0o777, 0o644);
  const row = await rowState(page, 'claude-code');
  assert.equal(row.checked, false, 'not ticked again for the next write');
  assert.equal(await page.locator('.row[data-id="claude-code"] [data-act="detach"]').count(), 0);

  // The history names the detach; undo puts the relay back.
  await page.click('.row[data-id="claude-code"] [data-act="history"]');
  await waitText(page, '#dialogTitle', '「Claude Code」的历史');
  assert.equal(await page.locator('.hs-entry').first().locator('h4 .k').textContent(), '移除中转站配置');
  assert.equal(await page.locator('#dialogBody [data-act="detach"]').count(), 0);
  await page.click('#dialogCancel');
  await page.click('.row[data-id="claude-code"] [data-act="before"]');
  await waitText(page, '#dialogTitle', '撤销写入');
  await page.click('#dialogOk');
  await waitText(page, '.row[data-id="claude-code"] .state', '已托管');
  assert.equal(fs.readFileSync(settingsFile(w), 'utf8'), relay);
});
