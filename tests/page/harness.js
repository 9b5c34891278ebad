'use strict';
// Shared set-up for the browser tests: a temporary home, a relay stand-in on loopback,
// the real binary in serve mode, stand-in clipboard commands and Debian's chromium.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..');
// On macOS the program is built as an app bundle.
const BINARY = process.env.VELTO_ONBOARD_BINARY || (process.platform === 'darwin'
  ? path.join(ROOT, 'build', 'velto-onboard.app', 'Contents', 'MacOS', 'velto-onboard')
  : path.join(ROOT, 'build', 'velto-onboard'));
const MAC_BROWSERS = ['/Applications/Chromium.app/Contents/MacOS/Chromium',
  '/Applications/Google Chrome.app/Contents/MacOS/Google Chrome'];
const CHROMIUM = process.env.CHROMIUM_PATH || (process.platform === 'darwin'
  ? MAC_BROWSERS.find((p) => fs.existsSync(p)) || MAC_BROWSERS[0]
  : '/usr/bin/chromium');
const ARTIFACTS = path.join(__dirname, 'artifacts');
// The Windows build runs under wine (WINEPREFIX comes from the environment); the
// program sees the test's folders through wine's Z: drive.
const UNDER_WINE = BINARY.endsWith('.exe');
const WINE = process.env.VELTO_WINE || 'wine';

// A path as the program names it.
function programPath(p) {
  return UNDER_WINE ? 'Z:' + p : p;
}

const CATALOG = [
  { id: 'gpt-5-codex', credits: '1', type: 'chat', supports_tool_call: true, context_length: 400000 },
  { id: 'claude-sonnet-4-5', credits: '1.5', type: 'chat', supports_tool_call: true, supports_images: true,
    context_length: 200000, max_output_tokens: 64000 },
  { id: 'claude-opus-4-1', credits: '7.5', type: 'chat', supports_reasoning: true },
  { id: 'qwen3-coder-plus', type: 'chat' },
];

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Minimal successful replies of the three wire protocols, for a client's connection test.
const CHAT_REPLIES = {
  '/v1/messages': { id: 'msg_1', type: 'message', role: 'assistant', content: [{ type: 'text', text: 'ok' }] },
  '/v1/chat/completions': { id: 'c1', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content: 'ok' } }] },
  '/v1/responses': { id: 'r1', object: 'response', status: 'completed', output: [] },
};

// GET /v1/models with a catalogue; `mode` switches to an error reply, `catalog` may be swapped,
// `delay` (ms) holds the catalogue back (a write re-fetches it, so a write is slow too).
// POST to a chat path answers `chat` ({ status, body }) or the protocol's minimal success.
async function startRelay() {
  const relay = {
    mode: 'ok',
    catalog: CATALOG,
    delay: 0,
    chat: null,
    requests: [],
  };
  const server = http.createServer(async (req, res) => {
    let body = '';
    for await (const chunk of req) body += chunk;
    relay.requests.push({ method: req.method, path: req.url, auth: req.headers.authorization || '', apiKey: req.headers['x-api-key'] || '', body });
    if (req.method === 'POST' && req.url in CHAT_REPLIES) {
      const { status, body: reply } = relay.chat || { status: 200, body: JSON.stringify(CHAT_REPLIES[req.url]) };
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(reply);
      return;
    }
    if (relay.delay) await new Promise((resolve) => setTimeout(resolve, relay.delay));
    if (req.url !== '/v1/models') {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('no such path');
      return;
    }
    if (relay.mode === 'unauthorized') {
      res.writeHead(401, { 'Content-Type': 'application/json' });
      res.end('{"error":"令牌无效"}\n{"hint":"second line"}');
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ object: 'list', data: relay.catalog }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  relay.base = 'http://127.0.0.1:' + server.address().port;
  relay.close = () => new Promise((resolve) => server.close(resolve));
  return relay;
}

// Clipboard commands (xclip, xsel, pbcopy, pbpaste) that keep the clipboard in a file,
// so the test can see and set it.
function clipboardStandIn(dir) {
  const file = path.join(dir, 'clipboard.txt');
  fs.writeFileSync(file, '');
  const script = (inFlag, outFlag) => `#!/bin/sh
for a in "$@"; do
  case "$a" in
    ${inFlag}) cat > '${file}'; exit 0 ;;
    ${outFlag}) cat '${file}'; exit 0 ;;
  esac
done
cat > '${file}'
`;
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'xclip'), script('-i|-in', '-o|-out'), { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'xsel'), script('-i|--input', '-o|--output'), { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'pbcopy'), `#!/bin/sh\ncat > '${file}'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'pbpaste'), `#!/bin/sh\ncat '${file}'\n`, { mode: 0o755 });
  return {
    bin,
    read: () => fs.readFileSync(file, 'utf8'),
    write: (text) => fs.writeFileSync(file, text),
  };
}

// The real program in serve mode on a system-chosen port, with a home of its own.
async function startTool(home, data, extraPath) {
  const env = { ...process.env };
  delete env.WAYLAND_DISPLAY;
  // No session bus (on macOS, a keychain file that is not there): the key stays
  // in the owner-only settings file, never in the developer's real keyring.
  delete env.DBUS_SESSION_BUS_ADDRESS;
  env.VELTO_ONBOARD_TEST_KEYCHAIN = path.join(home, 'no-such.keychain-db');
  env.XDG_RUNTIME_DIR = home;
  env.HOME = home;
  env.VELTO_ONBOARD_HOME = programPath(home);
  env.VELTO_ONBOARD_DATA = programPath(data);
  env.PATH = [extraPath, '/usr/local/bin', '/usr/bin', '/bin'].filter(Boolean).join(':');
  const args = ['-serve', '-no-browser', '-port', '0'];
  let child;
  if (UNDER_WINE) {
    env.WINEDEBUG ??= '-all';
    delete env.DISPLAY;  // wine must not open windows
    child = spawn(WINE, [BINARY, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  } else {
    child = spawn(BINARY, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  }
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no page address printed; stderr: ' + stderr)), UNDER_WINE ? 60000 : 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^界面地址：\s*(\S+)/m);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error('program ended with ' + code + '; stderr: ' + stderr));
    });
  });
  return {
    url,
    // A program that does not end on SIGTERM (wine's, now and then) is killed.
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      const kill = setTimeout(() => child.kill('SIGKILL'), 5000);
      child.once('exit', () => {
        clearTimeout(kill);
        resolve();
      });
      child.kill('SIGTERM');
    }),
  };
}

// The program's API called from the test itself, through node:http rather than
// fetch: fetch sends header names in lower case, and wine's http.sys reads
// only "Host" as the host.
function apiRequest(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, text, json: () => JSON.parse(text) }));
    });
    req.on('error', reject);
    req.setTimeout(30000, () => req.destroy(new Error('no reply from ' + url + ' in 30 s')));
    req.end(body);
  });
}

// One browser per test file (its own fresh profile), one context per test.
let browserStarted = null;

function browser() {
  browserStarted ??= chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--headless'],
  });
  return browserStarted;
}

async function closeBrowser() {
  if (browserStarted) await (await browserStarted).close();
  browserStarted = null;
}

// One world per test: home, data directory, relay, clipboard, program and a browser tab.
async function setUp({ installed = ['claude-code'], viewport = { width: 1120, height: 780 }, timezoneId } = {}) {
  const dir = tempDir('velto-page-');
  const home = path.join(dir, 'home');
  const data = path.join(dir, 'data');
  fs.mkdirSync(home);
  for (const id of installed) fs.mkdirSync(path.join(home, EVIDENCE[id]), { recursive: true });
  const relay = await startRelay();
  const clipboard = clipboardStandIn(dir);
  const tool = await startTool(home, data, clipboard.bin);
  const context = await (await browser()).newContext({ viewport, timezoneId });
  const world = { dir, home, data, relay, clipboard, tool, context, page: null, calls: [], errors: [], shown: programPath };
  world.open = (query) => openPage(world, query);
  world.tearDown = async () => {
    await context.close();
    await tool.stop();
    await relay.close();
    fs.rmSync(dir, { recursive: true, force: true });
    assert.deepEqual(world.errors.map((e) => e.message), [], 'script errors in the page');
  };
  return world;
}

// Directories whose presence makes a client count as installed in the temporary home.
const EVIDENCE = {
  'claude-code': '.claude',
  codex: '.codex',
  openclaw: '.openclaw',
  'minimax-code': '.minimax',
  qwen: '.qwen',
};

async function openPage(world, query = '') {
  if (world.page) await world.page.close();
  const page = await world.context.newPage();
  world.page = page;
  world.calls = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/') && u.pathname !== '/api/ping' && u.pathname !== '/api/bye') {
      world.calls.push({ method: r.method(), path: u.pathname, query: u.searchParams, body: r.postData() });
    }
  });
  page.on('pageerror', (e) => world.errors.push(e));
  await page.goto(world.tool.url + query);
  await waitForLog(page, '就绪。');
  return page;
}

// ---------- waiting and reading ----------

async function waitText(page, selector, text, timeout = 10000) {
  try {
    await page.waitForFunction(([s, t]) => {
      const n = document.querySelector(s);
      return n && n.textContent === t;
    }, [selector, text], { timeout });
  } catch (e) {
    const now = await page.evaluate((s) => document.querySelector(s)?.textContent, selector);
    const lines = (await logLines(page)).map((l) => l.text);
    assert.fail(`${selector}: wanted ${JSON.stringify(text)}, have ${JSON.stringify(now)}; log: ${JSON.stringify(lines)}`);
  }
}

async function logLines(page) {
  return page.$$eval('#log .line', (lines) => lines.map((l) => ({
    kind: l.classList.contains('ok') ? 'ok' : l.classList.contains('err') ? 'err' : '',
    time: l.querySelector('.ts').textContent,
    text: l.textContent.slice(l.querySelector('.ts').textContent.length + 2),
  })));
}

async function waitForLog(page, text, timeout = 10000) {
  try {
    await page.waitForFunction((t) => [...document.querySelectorAll('#log .line')]
      .some((l) => l.textContent.endsWith('  ' + t)), text, { timeout });
  } catch (e) {
    const lines = (await logLines(page)).map((l) => l.text);
    assert.fail(`log line ${JSON.stringify(text)} missing; log: ${JSON.stringify(lines)}`);
  }
}

async function verify(world, { key = 'sk-test-key', base } = {}) {
  const page = world.page;
  await page.fill('#key', key);
  await page.fill('#base', base ?? world.relay.base);
  await page.click('#verify');
  await page.waitForFunction(() => !document.querySelector('#status').classList.contains('busy')
    && !document.querySelector('#verify').disabled);
}

async function rowState(page, id) {
  return page.$eval(`.row[data-id="${id}"]`, (row) => ({
    checked: row.querySelector('.check').checked,
    disabled: row.querySelector('.check').disabled,
    status: row.querySelector('.state').textContent,
    redo: !!row.querySelector('[data-act="after"]'),
    undo: !!row.querySelector('[data-act="before"]'),
    tip: row.dataset.tip,
  }));
}

async function checkOnly(page, ids) {
  await page.$$eval('.row .check', (boxes, wanted) => {
    for (const b of boxes) {
      if (b.disabled) continue;
      if (b.checked !== wanted.includes(b.dataset.client)) b.click();
    }
  }, ids);
}

// axe-core's serious and critical findings on the page as it is now.
async function axeFindings(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary) }));
  });
  return found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

// The whole page by default; only the window where what stays in view (the sticky write bar) matters.
async function screenshot(page, name, { fullPage = true } = {}) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, name + '.png'), fullPage });
}

module.exports = {
  CATALOG,
  UNDER_WINE,
  apiRequest,
  setUp,
  closeBrowser,
  waitText,
  waitForLog,
  logLines,
  verify,
  rowState,
  checkOnly,
  axeFindings,
  screenshot,
};
