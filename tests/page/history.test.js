'use strict';
// Back to the original, edits kept before a restore, and a client's history, against the real program.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, test } = require('node:test');
const { UNDER_WINE, closeBrowser, setUp, waitText, waitForLog, logLines, verify, checkOnly } = require('./harness');

after(closeBrowser);

function settingsFile(w) { return path.join(w.home, '.claude', 'settings.json'); }

async function writeClaude(page) {
  await checkOnly(page, ['claude-code']);
  await page.click('#write');
  await waitText(page, '#toast', '已写入 1 个客户端');
  await page.waitForFunction(() => document.querySelector('.row[data-id="claude-code"] .state').textContent.includes('已托管'));
}

test('undo offers the original, an edit is kept first, and the history restores any backup', async (t) => {
  const w = await setUp({ installed: ['claude-code'] });
  t.after(w.tearDown);
  const original = '{\n  "theme": "dark"\n}\n';
  fs.writeFileSync(settingsFile(w), original);
  fs.chmodSync(settingsFile(w), 0o644);
  const page = await w.open();
  await verify(w);
  for (let i = 0; i < 2; ++i) {
    await writeClaude(page);
    await page.waitForFunction(() => !document.querySelector('#toast').classList.contains('show'), null, { timeout: 5000 });
  }
  const list = await page.evaluate(() => fetch('/api/backups?client=claude-code').then((r) => r.json()));
  assert.equal(list.length, 2);
  const first = list[1];

  // The user edits the written file; the undo dialog says such edits are kept and offers the original.
  const edited = fs.readFileSync(settingsFile(w), 'utf8').replace('"theme": "dark"', '"theme": "light"');
  fs.writeFileSync(settingsFile(w), edited);
  await page.click('.row[data-id="claude-code"] [data-act="before"]');
  await waitText(page, '#dialogTitle', '撤销写入');
  await page.waitForFunction(() => !document.querySelector('#dialogAlt').hidden);
  const alt = await page.$eval('#dialogAlt', (b) => [b.hidden, b.textContent]);
  assert.equal(alt[0], false);
  assert.match(alt[1], /^回到最初（备份 \d{4}-\d\d-\d\d \d\d:\d\d）$/);
  assert.match(await page.$eval('#dialogBody', (b) => b.textContent), /改动不会丢/);
  await page.click('#dialogAlt');
  await waitForLog(page, `claude-code：已回到最初的状态（备份 ${first.id}）`);
  const lines = (await logLines(page)).slice(-2);
  assert.equal(await page.$eval('#log .line:nth-last-child(2)', (l) => l.classList.contains('warn')), true);
  const saved = lines[0].text.match(/^claude-code：当前文件有改动，已先保存为备份 (\d{8}-\d{6})$/);
  assert.ok(saved, lines[0].text);
  assert.equal(fs.readFileSync(settingsFile(w), 'utf8'), original);
  assert.equal(fs.statSync(settingsFile(w)).mode & 0o777, 0o644);
  await waitText(page, '.row[data-id="claude-code"] .state', '未托管');

  // The history lists the three backups, newest (the kept edit) first, with diffs against the file now.
  await page.click('.row[data-id="claude-code"] [data-act="history"]');
  await waitText(page, '#dialogTitle', '「Claude Code」的历史');
  assert.equal(await page.$eval('#dialogOk', (b) => b.hidden), true);
  await waitText(page, '#dialogCancel', '关闭');
  const entries = await page.$$eval('.hs-entry', (es) => es.map((e) => [e.dataset.backup, e.querySelector('h4 .k').textContent]));
  assert.deepEqual(entries.map((e) => e[0]), [saved[1], list[0].id, first.id]);
  assert.equal(entries[0][1], '恢复前保存的文件');
  assert.match(entries[2][1], /^claude-sonnet-4-5 · /);
  const keptEdit = page.locator(`.hs-entry[data-backup="${saved[1]}"]`);
  await keptEdit.locator('[data-act="diff"]').click();
  await keptEdit.locator('.diff').first().waitFor();
  const diff = await keptEdit.locator('.diff').first().textContent();
  assert.ok(diff.includes('+  "theme": "light"'), diff);
  assert.ok(!diff.includes('sk-test-key'), 'the key is masked');
  assert.equal(await keptEdit.locator('[data-act="restore-after"]').count(), 0);

  // 恢复到这里 asks once more, then puts that backup's written files back.
  await page.locator(`.hs-entry[data-backup="${first.id}"] [data-act="restore-after"]`).click();
  await waitText(page, '#dialogTitle', '恢复到这里');
  await page.click('#dialogOk');
  await waitForLog(page, `claude-code：已恢复到备份 ${first.id} 写入后的样子`);
  await waitText(page, '.row[data-id="claude-code"] .state', '已托管');
  assert.equal(JSON.parse(fs.readFileSync(settingsFile(w), 'utf8')).env.ANTHROPIC_AUTH_TOKEN, 'sk-test-key');
  // On Windows the key's file gets an owner-only access list instead, which wine does not show as a mode.
  if (!UNDER_WINE) assert.equal(fs.statSync(settingsFile(w)).mode & 0o777, 0o600);
});
