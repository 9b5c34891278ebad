'use strict';
// Writing clients, undo and redo through the dialog, and a refused write, against the real program.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, test } = require('node:test');
const {
  CATALOG, closeBrowser, setUp, waitText, waitForLog, logLines, verify, rowState, checkOnly, screenshot,
} = require('./harness');

after(closeBrowser);

const BACKUP_ID = /^\d{8}-\d{6}$/;

// A stored time stamp as the page shows it in a browser set to Shanghai time.
const shanghai = (stamp) => new Intl.DateTimeFormat('sv-SE', {
  timeZone: 'Asia/Shanghai', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit',
}).format(new Date(stamp));

function settingsFile(w) { return path.join(w.home, '.claude', 'settings.json'); }

// The log lines written since the line that ends with `marker`.
async function linesSince(page, marker) {
  const lines = await logLines(page);
  const at = lines.map((l) => l.text).lastIndexOf(marker);
  assert.notEqual(at, -1, `log line ${marker} missing`);
  return lines.slice(at + 1);
}

test('a write of two clients, then undo and redo through the dialog', async (t) => {
  const w = await setUp({ installed: ['claude-code', 'codex', 'openclaw'], timezoneId: 'Asia/Shanghai' });
  t.after(w.tearDown);
  const original = '{\n  "theme": "dark"\n}\n';
  fs.writeFileSync(settingsFile(w), original);
  const page = await w.open('?theme=light');
  await verify(w, { base: w.relay.base + '// ' });
  await waitText(page, '#modelCount', '4 个 · 全部写入');

  const installed = await page.$$eval('.row:not(.absent)', (rs) => rs.map((r) => r.dataset.id));
  const ids = ['claude-code', ...installed.filter((id) => id !== 'claude-code')].slice(0, 2);
  if (ids.length < 2) t.diagnostic('only Claude Code is known to the program yet; writing one client');
  await checkOnly(page, ids);
  await waitText(page, '#write', `写入所选配置（${ids.length}）`);
  await waitText(page, '#note', `已选 ${ids.length} 个客户端；清单里 4 个模型会全部写入。`);

  await page.click('#write');
  await waitText(page, '#toast', `已写入 ${ids.length} 个客户端`);
  assert.ok(await page.$eval('#toast', (n) => n.classList.contains('show')));
  await screenshot(page, 'light-after-write');

  // The request: trimmed address, all models, the rates, the items in displayed order with their picks.
  const apply = JSON.parse(w.calls.find((c) => c.path === '/api/apply').body);
  assert.equal(apply.base, w.relay.base);
  assert.equal(apply.key, 'sk-test-key');
  assert.deepEqual(apply.models, CATALOG.map((m) => m.id));
  assert.deepEqual(apply.rates, { 'gpt-5-codex': '1', 'claude-sonnet-4-5': '1.5', 'claude-opus-4-1': '7.5' });
  assert.equal(apply.catalog.length, 4);
  const picks = { 'claude-code': 'claude-sonnet-4-5', codex: 'gpt-5-codex', openclaw: 'qwen3-coder-plus' };
  assert.deepEqual(apply.items, ids.map((id) => ({ id, model: picks[id] })));

  // One log line per client, then the rescan shows the new state.
  await page.waitForFunction(() => !document.querySelector('.probe.busy'));
  // Files that held the key and were open to others are named on lines of their own.
  const since = await linesSince(page, `开始写入 ${ids.length} 个客户端…`);
  const tightened = since.filter((l) => l.text.startsWith('已把 '));
  for (const l of tightened) assert.match(l.text, /^已把 (Z:)?\/.+ 改为仅本人可读写（文件里有密钥）$/);
  const lines = since.filter((l) => !tightened.includes(l)).slice(0, ids.length);
  assert.deepEqual(lines.map((l) => l.kind), ids.map(() => 'ok'));
  const backups = lines.map((l, i) => {
    const m = l.text.match(/^(.+)：已写入（备份 (.+)）$/);
    assert.ok(m, l.text);
    assert.equal(m[1], ids[i]);
    assert.match(m[2], BACKUP_ID);
    return m[2];
  });
  await waitText(page, '.row[data-id="claude-code"] .state', '已托管');
  const cc = await rowState(page, 'claude-code');
  assert.deepEqual([cc.checked, cc.redo, cc.undo], [false, true, true]);
  const written = fs.readFileSync(settingsFile(w), 'utf8');
  const json = JSON.parse(written);
  assert.equal(json.theme, 'dark');
  assert.equal(json.model, 'claude-sonnet-4-5');
  assert.equal(json.env.ANTHROPIC_BASE_URL, w.relay.base);
  assert.equal(json.env.ANTHROPIC_AUTH_TOKEN, 'sk-test-key');

  const scan = await page.evaluate(() => fetch('/api/scan').then((r) => r.json()));
  const row = scan.find((r) => r.id === 'claude-code');
  const undo = page.locator('.row[data-id="claude-code"] [data-act="before"]');
  const redo = page.locator('.row[data-id="claude-code"] [data-act="after"]');
  // Times in the browser's own zone, to the minute.
  assert.match(shanghai(row.backupAt), /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
  assert.equal(await undo.getAttribute('data-tip'), `回到本工具写入之前的状态（备份 ${shanghai(row.backupAt)}）`);
  assert.equal(await redo.getAttribute('data-tip'), `把配置还原成本工具写入的样子（${shanghai(row.writtenAt)}）`);

  // The dialog opens on "取消": Enter alone cancels. Escape and the veil cancel; focus goes back to the button.
  await undo.click();
  await waitText(page, '#dialogTitle', '撤销写入');
  await waitText(page, '#dialogText', `把「Claude Code」的配置回到本工具写入之前的状态（备份 ${shanghai(row.backupAt)}）？`);
  await waitText(page, '#dialogOk', '撤销');
  await waitText(page, '#dialogCancel', '取消');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dialogCancel');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#veil', (v) => v.hidden), true);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'before');
  await undo.click();
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#veil', (v) => v.hidden), true);
  await undo.click();
  await page.mouse.click(5, 5);
  assert.equal(await page.$eval('#veil', (v) => v.hidden), true);
  // Tab and Shift+Tab stay inside; after a click on its text Escape still closes it.
  await undo.click();
  const stops = [];
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    stops.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(stops, ['dialogOk', 'dialogCancel', 'dialogOk', 'dialogCancel']);
  await page.click('#dialogText');
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#veil', (v) => v.hidden), true);
  assert.equal(fs.readFileSync(settingsFile(w), 'utf8'), written);

  // Undo puts the file back as it was before the write.
  await undo.click();
  await page.click('#dialogOk');
  await waitForLog(page, `claude-code：已撤销写入，回到备份 ${backups[0]} 之前的状态`);
  assert.equal((await logLines(page)).at(-1).kind, 'ok');
  await waitText(page, '.row[data-id="claude-code"] .state', '未托管');
  assert.equal(fs.readFileSync(settingsFile(w), 'utf8'), original);
  assert.equal((await rowState(page, 'claude-code')).checked, true);

  // Redo writes the tool's version again.
  await redo.click();
  await waitText(page, '#dialogTitle', '恢复配置');
  await waitText(page, '#dialogText', `把「Claude Code」的配置还原成本工具写入的样子（${shanghai(row.writtenAt)}）？`);
  await waitText(page, '#dialogOk', '恢复');
  await screenshot(page, 'light-redo-dialog');
  await page.click('#dialogOk');
  await waitForLog(page, `claude-code：已恢复成本工具写入的配置（${backups[0]}）`);
  assert.equal((await logLines(page)).at(-1).kind, 'ok');
  await waitText(page, '.row[data-id="claude-code"] .state', '已托管');
  assert.equal(fs.readFileSync(settingsFile(w), 'utf8'), written);
});

test('a write the server refuses gives one error line and no toast', async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const page = await w.open();
  await verify(w);
  await waitText(page, '#write', '写入所选配置（1）');

  // The relay drops a model between verification and write: the program answers 400.
  w.relay.catalog = CATALOG.filter((m) => m.id !== 'claude-opus-4-1');
  await page.click('#write');
  await waitForLog(page, '写入失败：所选模型不在当前站点清单中');
  const lines = await linesSince(page, '开始写入 1 个客户端…');
  assert.deepEqual(lines.map((l) => [l.kind, l.text]), [['err', '写入失败：所选模型不在当前站点清单中']]);
  assert.equal(await page.$eval('#toast', (n) => n.classList.contains('show')), false);
  assert.equal(fs.existsSync(settingsFile(w)), false);
  await page.waitForFunction(() => !document.querySelector('#write').disabled);
});

test('both themes look right', async (t) => {
  const w = await setUp({ installed: ['claude-code', 'codex'] });
  t.after(w.tearDown);
  fs.writeFileSync(settingsFile(w), JSON.stringify({ env: { ANTHROPIC_BASE_URL: 'https://relay.example' } }));
  for (const theme of ['light', 'dark']) {
    const page = await w.open('?theme=' + theme);
    await verify(w);
    await waitText(page, '#modelCount', '4 个 · 全部写入');
    const cc = await rowState(page, 'claude-code');
    assert.deepEqual([cc.checked, cc.disabled, cc.status], [false, false, '已托管'], 'a managed row is not checked');
    const row = page.locator('.row[data-id="claude-code"]');
    // The rows are drawn again after the verification and again when the
    // check's result comes in (slowly under wine): hover until the tip of a
    // row that stays drawn shows.
    const tipShown = () => page.evaluate(() => !document.querySelector('#tip').hidden);
    for (let tries = 0; tries < 15 && !(await tipShown()); tries++) {
      await row.hover({ position: { x: 60, y: 10 } });
      await row.hover({ position: { x: 64, y: 12 } });
      await page.waitForFunction(() => !document.querySelector('#tip').hidden, null, { timeout: 2000 }).catch(() => {});
    }
    assert.ok(await tipShown(), 'the tip shows over the claude-code row');
    await screenshot(page, theme + '-verified');
    const colours = await page.evaluate(() => {
      const s = getComputedStyle(document.body);
      return [s.backgroundColor, s.color];
    });
    assert.deepEqual(colours, theme === 'dark'
      ? ['rgb(30, 30, 30)', 'rgb(242, 242, 244)']
      : ['rgb(236, 236, 236)', 'rgb(29, 29, 31)']);
  }
});

test('ticks are the user\'s: an unticked box stays so across a write and a rescan', async (t) => {
  const w = await setUp({ installed: ['claude-code', 'codex', 'qwen'] });
  t.after(w.tearDown);
  const page = await w.open();
  await verify(w);
  await waitText(page, '#write', '写入所选配置（3）');
  await page.uncheck('#pick-codex');
  await page.click('#write');
  await waitText(page, '#toast', '已写入 2 个客户端');
  await waitText(page, '.row[data-id="qwen"] .state', '已托管');
  const ticks = async () => Object.fromEntries(await Promise.all(['claude-code', 'codex', 'qwen']
    .map(async (id) => [id, (await rowState(page, id)).checked])));
  // Written clients are managed and unticked; the one the user unticked stays unticked.
  assert.deepEqual(await ticks(), { 'claude-code': false, codex: false, qwen: false });

  // A managed client ticked by hand keeps its tick through the rescan after an undo of another.
  await page.check('#pick-claude-code');
  await page.click('.row[data-id="qwen"] [data-act="before"]');
  await page.click('#dialogOk');
  await waitText(page, '.row[data-id="qwen"] .state', '未托管');
  assert.deepEqual(await ticks(), { 'claude-code': true, codex: false, qwen: true });
  await waitText(page, '#write', '写入所选配置（2）');
});

test('a slow write shows that it is busy and locks what must wait', async (t) => {
  const w = await setUp({ installed: ['claude-code', 'codex'] });
  t.after(w.tearDown);
  const page = await w.open();
  await verify(w);
  await waitText(page, '#write', '写入所选配置（2）');
  await page.uncheck('#pick-codex');
  w.relay.delay = 1500;
  await page.click('#write');
  await waitText(page, '#write', '正在写入…');
  const busy = await page.evaluate(() => ({
    spinners: [...document.querySelectorAll('.row .state .spin')].map((s) => s.closest('.row').dataset.id),
    status: document.querySelector('.row[data-id="claude-code"] .state').textContent,
    locked: ['#write', '#preview', '#verify', '#pick-claude-code', '#pick-codex'].filter((s) => !document.querySelector(s).disabled),
  }));
  assert.deepEqual(busy, { spinners: ['claude-code'], status: '写入中…', locked: [] });
  w.relay.delay = 0;
  await waitText(page, '.row[data-id="claude-code"] .state', '已托管');
  await page.waitForFunction(() => !document.querySelector('#verify').disabled && !document.querySelector('#pick-codex').disabled);
  assert.equal(await page.$$eval('.row .state .spin', (s) => s.length), 0);
  assert.equal((await rowState(page, 'claude-code')).undo, true);
});

test('a write whose record cannot be saved is logged as written, with the warning under the client\'s id', async (t) => {
  const w = await setUp({ installed: ['claude-code'] });
  t.after(w.tearDown);
  fs.mkdirSync(path.join(w.data, 'state.json'), { recursive: true });  // a folder where the record goes
  const page = await w.open();
  await verify(w);
  await page.click('#write');
  await waitText(page, '#toast', '已写入 1 个客户端');
  const lines = await linesSince(page, '开始写入 1 个客户端…');
  assert.match(lines[0].text, /^claude-code：已写入（备份 .+）$/);
  const warned = lines.find((l) => l.text.startsWith('claude-code：文件已写入，但写入记录没能保存：'));
  assert.ok(warned, JSON.stringify(lines));
});
