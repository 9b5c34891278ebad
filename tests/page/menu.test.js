'use strict';
// The page's own context menu: text fields and the log go through the program's clipboard endpoint.

const assert = require('node:assert/strict');
const { after, test } = require('node:test');
const { UNDER_WINE, closeBrowser, setUp } = require('./harness');

// The Windows program uses the system clipboard, not the stand-in commands the tests watch.
const CLIPBOARD_STAND_IN = UNDER_WINE ? 'the Windows program uses the Win32 clipboard, not the stand-in commands' : false;

after(closeBrowser);

async function menuItems(page) {
  await page.waitForFunction(() => !document.querySelector('#menu').hidden);
  return page.$$eval('#menu button', (bs) => bs.map((b) => [
    b.children[0].textContent, b.children[1].textContent, !b.disabled,
  ]));
}

async function choose(page, label) {
  await page.locator('#menu button', { hasText: label }).click();
  assert.equal(await page.$eval('#menu', (m) => m.hidden), true);
}

// A right click outside the selection moves the caret, as it would for a user: aim at the selected text.
async function rightClickSelection(page, selector) {
  const x = await page.$eval(selector, (f) => {
    const s = getComputedStyle(f);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = s.font;
    const from = ctx.measureText(f.value.slice(0, f.selectionStart)).width;
    const to = ctx.measureText(f.value.slice(0, f.selectionEnd)).width;
    return f.getBoundingClientRect().left + parseFloat(s.paddingLeft) + parseFloat(s.borderLeftWidth) + (from + to) / 2;
  });
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(x, box.y + box.height / 2, { button: 'right' });
}

async function rightClickMiddle(page, selector) {
  // With every client row on the page, the log can start below the window.
  await page.locator(selector).scrollIntoViewIfNeeded();
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: 'right' });
}

test('cut, copy and paste in a field go through the clipboard endpoint', { skip: CLIPBOARD_STAND_IN }, async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const page = await w.open();
  await page.evaluate(() => {
    window.inputs = 0;
    document.querySelector('#key').addEventListener('input', () => { window.inputs++; });
  });

  // Paste with nothing selected: all four items, cut and copy disabled.
  w.clipboard.write('sk-from-clipboard');
  await page.click('#key', { button: 'right' });
  assert.deepEqual(await menuItems(page), [
    ['剪切', 'Ctrl+X', false], ['复制', 'Ctrl+C', false], ['粘贴', 'Ctrl+V', true], ['全选', 'Ctrl+A', true],
  ]);
  await choose(page, '粘贴');
  await page.waitForFunction(() => document.querySelector('#key').value === 'sk-from-clipboard');
  assert.equal(await page.evaluate(() => window.inputs), 1);

  // Copy and cut a selection of the address field.
  await page.fill('#base', 'https://relay.example');
  await page.$eval('#base', (f) => f.setSelectionRange(8, 13));
  await rightClickSelection(page, '#base');
  assert.deepEqual((await menuItems(page)).map((i) => i[2]), [true, true, true, true]);
  await choose(page, '复制');
  await waitClipboard(w, 'relay');
  assert.equal(await page.inputValue('#base'), 'https://relay.example');

  await page.$eval('#base', (f) => f.setSelectionRange(0, 8));
  await rightClickSelection(page, '#base');
  await choose(page, '剪切');
  await waitClipboard(w, 'https://');
  await page.waitForFunction(() => document.querySelector('#base').value === 'relay.example');

  // Paste replaces the selection; select-all selects the whole text.
  await page.$eval('#base', (f) => f.setSelectionRange(0, 5));
  await rightClickSelection(page, '#base');
  await choose(page, '粘贴');
  await page.waitForFunction(() => document.querySelector('#base').value === 'https://.example');
  await rightClickMiddle(page, '#base');
  await choose(page, '全选');
  assert.deepEqual(await page.$eval('#base', (f) => [f.selectionStart, f.selectionEnd]), [0, 16]);

  // Escape and a click elsewhere close the menu.
  await page.click('#base', { button: 'right' });
  await menuItems(page);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#menu', (m) => m.hidden), true);
  await page.click('#base', { button: 'right' });
  await menuItems(page);
  await page.mouse.click(5, 5);
  assert.equal(await page.$eval('#menu', (m) => m.hidden), true);
});

async function waitClipboard(w, text) {
  for (let i = 0; i < 100 && w.clipboard.read() !== text; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(w.clipboard.read(), text);
}

test('the log has copy and select-all, and the menu stays inside the window', { skip: CLIPBOARD_STAND_IN }, async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const page = await w.open();
  await rightClickMiddle(page, '#log');
  assert.deepEqual(await menuItems(page), [['复制', 'Ctrl+C', false], ['全选', 'Ctrl+A', true]]);
  await choose(page, '全选');
  const all = await page.evaluate(() => window.getSelection().toString());
  assert.match(all, /扫描完成：本机 \d+ 个客户端在册\n.*就绪。/);
  await rightClickMiddle(page, '#log');
  assert.deepEqual((await menuItems(page)).map((i) => i[2]), [true, true]);
  await choose(page, '复制');
  await waitClipboard(w, all);

  // Opened at the window's bottom-right corner, the menu is pushed back inside.
  const view = page.viewportSize();
  await page.evaluate(() => {
    const log = document.querySelector('#log');
    Object.assign(log.style, { position: 'fixed', right: '0', bottom: '0', width: '300px' });
  });
  await page.mouse.click(view.width - 12, view.height - 12, { button: 'right' });
  await menuItems(page);
  const r = await page.$eval('#menu', (m) => m.getBoundingClientRect().toJSON());
  assert.ok(r.right <= view.width - 8 && r.bottom <= view.height - 8, JSON.stringify(r));
});

test('a right click elsewhere keeps the browser menu', async (t) => {
  const w = await setUp();
  t.after(w.tearDown);
  const page = await w.open();
  await page.evaluate(() => {
    window.prevented = [];
    window.addEventListener('contextmenu', (e) => window.prevented.push(e.defaultPrevented));
  });
  for (const target of ['#clientsHead', '.row[data-id="claude-code"] .state', '#verify', '#key']) {
    await rightClickMiddle(page, target);
  }
  assert.deepEqual(await page.evaluate(() => window.prevented), [false, false, false, true]);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#menu', (m) => m.hidden), true);
});
