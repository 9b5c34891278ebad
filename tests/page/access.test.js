'use strict';
// Accessibility in both themes: axe-core's findings, and the contrasts axe does not judge.

const assert = require('node:assert/strict');
const { after, test } = require('node:test');
const { closeBrowser, setUp, waitText, verify, axeFindings } = require('./harness');

after(closeBrowser);

// In the page: contrast ratios of what is drawn, against the colours really behind it.
function measure() {
  const rgba = (text) => {
    let m = text.match(/^rgba?\(([^)]+)\)/);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [r, g, b, a];
    }
    m = text.match(/^color\(srgb ([^)]+)\)/);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
      return [r * 255, g * 255, b * 255, a];
    }
    throw new Error('colour not understood: ' + text);
  };
  const over = (top, under) => top.slice(0, 3).map((v, i) => v * top[3] + under[i] * (1 - top[3])).concat(1);
  const backdrop = (node) => {
    const layers = [];
    for (let n = node; n; n = n.parentElement) layers.push(rgba(getComputedStyle(n).backgroundColor));
    return layers.reverse().reduce((under, top) => over(top, under), [255, 255, 255, 1]);
  };
  const lum = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100;
  };
  // what, drawn colour of which element, against the backdrop of which element, least ratio
  const pairs = [
    ['absent name', '.row.absent .n', 'color', 4.5],
    ['absent kind', '.row.absent .k', 'color', 4.5],
    ['absent status', '.row.absent .state', 'color', 4.5],
    ['kind', '.row:not(.absent) .k', 'color', 4.5],
    ['note', '#note', 'color', 4.5],
    ['check box edge', '.row:not(.absent) .check:not(:checked)', 'borderTopColor', 3],
    ['managed dot', '.state.ok .dot', 'backgroundColor', 3],
    ['unmanaged dot', '.state.warn .dot', 'backgroundColor', 3],
  ];
  const out = {};
  for (const [what, selector, prop, least] of pairs) {
    const node = document.querySelector(selector);
    if (!node) throw new Error('nothing matches ' + selector);
    const behind = backdrop(node.parentElement);
    out[what] = { ratio: ratio(over(rgba(getComputedStyle(node)[prop]), behind), behind), least };
  }
  const focused = document.activeElement;
  if (focused && focused.matches(':focus-visible')) {
    const ring = getComputedStyle(focused).boxShadow.match(/(rgba?\([^)]+\)|color\([^)]+\)) 0px 0px 0px 3px/);
    const behind = backdrop(focused.parentElement);
    out['focus ring of #' + focused.id] = { ratio: ring ? ratio(over(rgba(ring[1]), behind), behind) : 0, least: 3 };
  }
  return out;
}

function lowContrast(found) {
  return Object.entries(found).filter(([, v]) => v.ratio < v.least).map(([k, v]) => `${k} ${v.ratio} < ${v.least}`);
}

// Claude Code written (so its row has every button and the undo dialog can open), Codex not.
async function writtenAndNot(t) {
  const w = await setUp({ installed: ['claude-code', 'codex'] });
  t.after(w.tearDown);
  const page = await w.open();
  await verify(w);
  await page.uncheck('#pick-codex');
  await page.click('#write');
  await waitText(page, '.row[data-id="claude-code"] .state', '已托管');
  return w;
}

test('axe finds nothing serious at 400 and 1280 px in both themes: at start, with models, with a dialog', async (t) => {
  const w = await writtenAndNot(t);
  let page;

  for (const theme of ['light', 'dark']) {
    page = await w.open('?theme=' + theme);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    for (const width of [400, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      assert.deepEqual(await axeFindings(page), [], `${theme} ${width}px at start`);
    }
    await verify(w);
    await waitText(page, '#modelCount', '4 个 · 全部写入');
    await page.click('#absentToggle');
    for (const width of [400, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      assert.deepEqual(await axeFindings(page), [], `${theme} ${width}px with models`);
      await page.click('.row[data-id="claude-code"] [data-act="before"]');
      await waitText(page, '#dialogTitle', '撤销写入');
      assert.deepEqual(await axeFindings(page), [], `${theme} ${width}px with the dialog open`);
      await page.keyboard.press('Escape');
    }
  }
});

test('dimmed rows, status dots, check boxes and the focus ring keep their contrast, also on a hovered row', async (t) => {
  const w = await writtenAndNot(t);
  let page;

  for (const theme of ['light', 'dark']) {
    page = await w.open('?theme=' + theme);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await verify(w);
    await page.click('#absentToggle');
    await page.mouse.move(0, 0);
    assert.deepEqual(lowContrast(await page.evaluate(measure)), [], theme);
    for (const id of ['claude-code', 'codex']) {
      await page.hover(`.row[data-id="${id}"] .state`);
      assert.deepEqual(lowContrast(await page.evaluate(measure)), [], `${theme}, ${id} hovered`);
    }
    const absent = await page.$eval('.row.absent', (r) => r.dataset.id);
    await page.hover(`.row[data-id="${absent}"] .state`);
    assert.deepEqual(lowContrast(await page.evaluate(measure)), [], `${theme}, a row not installed hovered`);

    // The focus ring, on a button and on a check box.
    for (const [from, to] of [['#base', 'verify'], ['#verify', 'pick-claude-code']]) {
      await page.focus(from);
      await page.keyboard.press('Tab');
      const found = await page.evaluate(measure);
      assert.ok('focus ring of #' + to in found, Object.keys(found).join());
      assert.deepEqual(lowContrast(found), [], `${theme}, focus on #${to}`);
    }
  }
});
