'use strict';
// Seeing a write before it happens, testing a written client, and what on the machine overrides a write.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, test } = require('node:test');
const { apiRequest, closeBrowser, setUp, waitText, waitForLog, logLines, verify, axeFindings } = require('./harness');

after(closeBrowser);

const KEY = 'sk-preview-key-0123456789';
const MASKED = 'sk-…6789';

// A program built without the dry run and check endpoints skips these tests rather than failing them.
async function backendReady(t, w) {
  const res = await apiRequest(w.tool.url + 'api/check', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"id":"claude-code"}',
  });
  if (res.status !== 404) return true;
  t.skip('this build has no /api/check');
  return false;
}

function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out[p] = fs.readFileSync(p, 'utf8');
    }
  };
  if (fs.existsSync(dir)) walk(dir);
  return out;
}

test('the preview shows each ticked client\'s diffs, writes nothing, and 写入 sends what was previewed', async (t) => {
  const w = await setUp({ installed: ['claude-code', 'codex'] });
  t.after(w.tearDown);
  if (!(await backendReady(t, w))) return;
  const settings = path.join(w.home, '.claude', 'settings.json');
  fs.writeFileSync(settings, '{\n  "theme": "dark"\n}\n');
  const page = await w.open('?theme=dark');
  await verify(w, { key: KEY });
  await waitText(page, '#write', '写入所选配置（2）');
  const before = { home: snapshot(w.home), data: snapshot(w.data) };

  await page.click('#preview');
  await waitText(page, '#dialogTitle', '预览改动');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dialogCancel');
  await waitText(page, '#dialogOk', '写入');
  const shown = await page.$$eval('.pv-client', (sections) => sections.map((s) => ({
    id: s.dataset.client,
    name: s.querySelector('h4').textContent,
    files: [...s.querySelectorAll('.pv-file')].map((f) => ({
      path: f.querySelector('.pv-path').textContent,
      added: [...f.querySelectorAll('.diff .add')].map((l) => l.textContent),
      removed: [...f.querySelectorAll('.diff .del')].map((l) => l.textContent),
      colours: [f.querySelector('.diff .add'), f.querySelector('.diff .del')].map((l) => l && getComputedStyle(l).color),
    })),
    text: s.textContent,
  })));
  assert.deepEqual(shown.map((s) => [s.id, s.name]), [['claude-code', 'Claude Code'], ['codex', 'Codex']]);
  const claude = shown[0].files.find((f) => f.path === w.shown(settings));
  assert.ok(claude, JSON.stringify(shown[0].files.map((f) => f.path)));
  assert.ok(claude.added.some((l) => l.includes(w.relay.base)), claude.added.join('\n'));
  assert.ok(shown[1].files.some((f) => f.path.endsWith('（新文件）')), 'a file that does not exist yet is marked new');
  for (const s of shown) assert.ok(!s.text.includes(KEY), 'the key never shows whole');
  assert.ok(shown.some((s) => s.text.includes(MASKED)), 'the key shows masked');
  assert.notEqual(claude.colours[0], claude.colours[1] ?? '', 'added and removed lines differ in colour');
  assert.deepEqual(await axeFindings(page), [], 'the preview dialog');

  // The diffs can be reached and scrolled from the keyboard; Tab stays in the dialog; Escape closes it.
  const stops = new Set();
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press('Tab');
    stops.add(await page.evaluate(() => (document.activeElement.closest('#dialog') ? document.activeElement.className || document.activeElement.id : 'outside')));
  }
  assert.ok(stops.has('diff') && !stops.has('outside'), [...stops].join());
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#veil', (v) => v.hidden), true);
  assert.deepEqual({ home: snapshot(w.home), data: snapshot(w.data) }, before, 'a preview writes nothing');

  // 写入 in the dialog sends the previewed request without the dry-run flag, even if a box changed meanwhile.
  await page.click('#preview');
  await waitText(page, '#dialogTitle', '预览改动');
  await page.click('#dialogOk');
  await waitText(page, '#toast', '已写入 2 个客户端');
  const applies = w.calls.filter((c) => c.path === '/api/apply').map((c) => JSON.parse(c.body));
  const dry = applies.at(-2);
  const real = applies.at(-1);
  assert.equal(dry.dryRun, true);
  delete dry.dryRun;
  assert.deepEqual(real, dry);
  assert.match(fs.readFileSync(settings, 'utf8'), /"theme": "dark"/);
  // The rescan after the write is in before the boxes are ticked again.
  await waitText(page, '.row[data-id="codex"] .state', '已托管');

  // Unchanged now: the preview says so.
  await page.check('#pick-claude-code');
  await page.uncheck('#pick-codex');
  await page.click('#preview');
  await waitText(page, '#dialogTitle', '预览改动');
  await waitText(page, '.pv-client[data-client="claude-code"] .pv-none', '无改动');
  await page.click('#dialogCancel');
});

test('a written client is tested at once and on demand; the chip follows the file on disk', async (t) => {
  const w = await setUp({ installed: ['claude-code'] });
  t.after(w.tearDown);
  if (!(await backendReady(t, w))) return;
  const page = await w.open();
  await verify(w, { key: KEY });
  await page.click('#write');
  const chip = '.row[data-id="claude-code"] .probe';
  await page.waitForFunction((s) => document.querySelector(s) && !document.querySelector(s).classList.contains('busy'), chip);
  assert.match(await page.textContent(chip), /^可用 · \d+ ms$/);
  const sent = w.relay.requests.filter((r) => r.method === 'POST');
  assert.deepEqual(sent.map((r) => r.path), ['/v1/messages']);
  const detail = (await logLines(page)).find((l) => l.text.startsWith('claude-code：测试通过'));
  assert.ok(detail && detail.kind === 'ok' && detail.text.includes(MASKED) && !detail.text.includes(KEY), JSON.stringify(detail));
  assert.ok(detail.text.includes('anthropic-messages') && detail.text.includes(w.relay.base), detail.text);

  // The relay refuses: the chip carries its status and message.
  w.relay.chat = { status: 400, body: '{"error":{"message":"max_tokens is too large"}}' };
  await page.click('.row[data-id="claude-code"] [data-act="check"]');
  await waitText(page, chip, '失败：中转站返回 400：{"error":{"message":"max_tokens is too large"}}');

  // Edited by hand to point nowhere: the check reads the file, not what the page sent.
  const settings = path.join(w.home, '.claude', 'settings.json');
  const json = JSON.parse(fs.readFileSync(settings, 'utf8'));
  json.env.ANTHROPIC_BASE_URL = 'http://127.0.0.1:9';
  fs.writeFileSync(settings, JSON.stringify(json));
  await page.click('.row[data-id="claude-code"] [data-act="check"]');
  await page.waitForFunction((s) => document.querySelector(s).textContent.startsWith('失败：连不上中转站：'), chip);
  await waitForLog(page, 'claude-code：测试失败：连不上中转站：' + (await page.textContent(chip)).slice('失败：连不上中转站：'.length)
    + '；协议 anthropic-messages，地址 http://127.0.0.1:9，模型 claude-sonnet-4-5，密钥 ' + MASKED);
});

test('a variable in a start-up file that moves the config shows as a warning under the row', async (t) => {
  const w = await setUp({ installed: ['claude-code'] });
  t.after(w.tearDown);
  const rows = (await apiRequest(w.tool.url + 'api/scan')).json();
  if (!('overrides' in rows[0])) return t.skip('this build\'s scan rows have no overrides');
  // Bash's file is read on every system (on Windows for Git Bash).
  fs.writeFileSync(path.join(w.home, '.bashrc'), '# mine\nexport CLAUDE_CONFIG_DIR="$HOME/elsewhere"\n');
  const page = await w.open();
  const warning = await page.textContent('.row[data-id="claude-code"] .warnline');
  assert.ok(warning.includes('~/.bashrc 第 2 行') && warning.includes('CLAUDE_CONFIG_DIR'), warning);
  assert.ok(warning.includes(w.shown(path.join(w.home, 'elsewhere', 'settings.json')) + '，那里没有中转站的设置'), warning);
  const tip = await page.getAttribute('.row[data-id="claude-code"]', 'data-tip');
  assert.match(tip, /\n\n会盖过写入配置的变量：\n(.+\n)*CLAUDE_CONFIG_DIR（~\/\.bashrc 第 2 行）(\n|$)/, tip);
});

test('a note shows under the row and in the check\'s log, more quietly than a warning', async (t) => {
  const w = await setUp({ installed: ['claude-code'] });
  t.after(w.tearDown);
  if (!(await backendReady(t, w))) return;
  // After the write the key goes along beside the written one (a note); the switch takes Claude Code elsewhere (a warning).
  fs.writeFileSync(path.join(w.home, '.bashrc'),
    'export ANTHROPIC_API_KEY=sk-shell-1111222233334444\nexport CLAUDE_CODE_USE_BEDROCK=1\n');
  const page = await w.open();
  await verify(w, { key: KEY });
  await page.click('#write');
  await page.waitForSelector('.row[data-id="claude-code"] .probe.err');

  const row = '.row[data-id="claude-code"]';
  const note = await page.textContent(row + ' .noteline');
  assert.ok(note.startsWith('~/.bashrc 第 1 行设置了 ANTHROPIC_API_KEY：Claude Code 会把它作为 x-api-key'), note);
  const warning = await page.textContent(row + ' .warnline');
  assert.ok(warning.startsWith('~/.bashrc 第 2 行设置了 CLAUDE_CODE_USE_BEDROCK：'), warning);
  const looks = await page.$eval(row, (r) => {
    const style = (s, pseudo) => getComputedStyle(r.querySelector(s), pseudo);
    return {
      note: style('.noteline').color, warning: style('.warnline').color, kind: style('.k').color,
      noteBadge: style('.noteline', '::before').backgroundColor,
    };
  });
  assert.equal(looks.note, looks.kind, 'a note is dim like the secondary text');
  assert.notEqual(looks.note, looks.warning);
  assert.equal(looks.noteBadge, 'rgba(0, 0, 0, 0)', 'no filled badge as a warning has');

  // The check's log: the warning, then the note marked as one.
  const lines = (await logLines(page)).map((l) => l.text);
  const warned = lines.findIndex((l) => l.startsWith('claude-code：~/.bashrc 第 2 行设置了 CLAUDE_CODE_USE_BEDROCK：'));
  const noted = lines.findIndex((l) => l.startsWith('claude-code：注：~/.bashrc 第 1 行设置了 ANTHROPIC_API_KEY：'));
  assert.ok(warned !== -1 && noted > warned, JSON.stringify(lines));
  assert.ok(await page.$eval(`#log .line:nth-child(${noted + 1})`, (l) => l.classList.contains('note')));
  assert.ok(!(await page.content()).includes('sk-shell-1111222233334444'));
});
