'use strict';
// The page at every width from a phone up: names whole, nothing overlapping, the main action in view.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, test } = require('node:test');
const { closeBrowser, setUp, waitText, verify, screenshot } = require('./harness');

after(closeBrowser);

const WIDTHS = [360, 400, 768, 1280];

// Per shown row: whether the name is cut and whether it meets the status or the buttons.
function rowFaults() {
  const hit = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const faults = [];
  for (const row of document.querySelectorAll('.row')) {
    if (!row.offsetParent) continue;
    const name = row.querySelector('.n');
    const id = row.dataset.id;
    if (name.scrollWidth !== name.clientWidth) faults.push(`${id}: name cut (${name.scrollWidth} > ${name.clientWidth})`);
    const box = row.querySelector('.name').getBoundingClientRect();
    for (const other of row.querySelectorAll('.state, .acts button')) {
      if (hit(box, other.getBoundingClientRect())) faults.push(`${id}: name overlaps ${other.className}`);
    }
    for (const part of [name, row.querySelector('.state')]) {
      const r = part.getBoundingClientRect();
      if (r.left < row.getBoundingClientRect().left || r.right > row.getBoundingClientRect().right + 0.5) faults.push(`${id}: ${part.className} outside its row`);
    }
  }
  const doc = document.scrollingElement;
  if (doc.scrollWidth > doc.clientWidth) faults.push(`page scrolls sideways (${doc.scrollWidth} > ${doc.clientWidth})`);
  return faults;
}

test('names stay whole and nothing overlaps from 360 px up, in both themes', async (t) => {
  const w = await setUp({ installed: ['claude-code', 'codex', 'minimax-code', 'qwen', 'openclaw'] });
  t.after(w.tearDown);
  // A written client has all three row buttons: the widest row there is.
  fs.writeFileSync(path.join(w.home, '.claude', 'settings.json'), '{}\n');
  let page = await w.open('?theme=light');
  await verify(w);
  await waitText(page, '#write', '写入所选配置（5）');
  await page.click('#write');
  await waitText(page, '.row[data-id="claude-code"] .state', '已托管');

  for (const theme of ['light', 'dark']) {
    page = await w.open('?theme=' + theme);
    await verify(w);
    await waitText(page, '#modelCount', '4 个 · 全部写入');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 800 });
      assert.deepEqual(await page.evaluate(rowFaults), [], `${theme} ${width}px, not installed folded`);
      if (width === 1280) await screenshot(page, `${theme}-${width}`);
      if (width === 400) {
        await page.locator('#installedRows').scrollIntoViewIfNeeded();
        await screenshot(page, `${theme}-${width}-clients`, { fullPage: false });
        await page.evaluate(() => window.scrollTo(0, 0));
      }
    }
    // The clients that are not installed, unfolded, obey the same rules.
    await page.click('#absentToggle');
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 800 });
      assert.deepEqual(await page.evaluate(rowFaults), [], `${theme} ${width}px, not installed shown`);
    }
    assert.equal(await page.$$eval('.row', (rs) => rs.filter((r) => r.offsetParent).length), 18);
  }
});

test('at 1280×800 the write bar is in view, the model panel is as tall as its chips, the absent group is folded', async (t) => {
  const w = await setUp({ installed: ['claude-code', 'codex', 'minimax-code', 'qwen', 'openclaw'] });
  t.after(w.tearDown);
  const page = await w.open();
  await page.setViewportSize({ width: 1280, height: 800 });
  await verify(w);
  await waitText(page, '#modelCount', '4 个 · 全部写入');

  await waitText(page, '#absentToggle', '未安装（13）');
  assert.equal(await page.getAttribute('#absentToggle', 'aria-expanded'), 'false');
  assert.equal(await page.$$eval('#absentRows .row', (rs) => rs.filter((r) => r.offsetParent).length), 0);

  const bar = await page.locator('#write').boundingBox();
  assert.ok(bar.y + bar.height <= 800, `write button ends at ${bar.y + bar.height}`);
  const chips = await page.$eval('#chips', (c) => ({ client: c.clientHeight, scroll: c.scrollHeight }));
  assert.ok(chips.client < 120 && chips.client === chips.scroll, JSON.stringify(chips));

  // Unfolded, the list grows; the write bar stays at the bottom of the window.
  await page.click('#absentToggle');
  assert.equal(await page.getAttribute('#absentToggle', 'aria-expanded'), 'true');
  const barAfter = await page.locator('#write').boundingBox();
  assert.ok(barAfter.y + barAfter.height <= 800, `write button ends at ${barAfter.y + barAfter.height}`);
});

test('with nothing installed the group is open', async (t) => {
  const w = await setUp({ installed: [] });
  t.after(w.tearDown);
  const page = await w.open();
  await waitText(page, '#absentToggle', '未安装（18）');
  assert.equal(await page.getAttribute('#absentToggle', 'aria-expanded'), 'true');
  await waitText(page, '#clientCount', '本机未发现');
});
