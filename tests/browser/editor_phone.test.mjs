// Editing on a phone and a tablet: every slot in cells big enough to read, a stage that scrolls
// sideways on a narrow screen, labels that never break inside a word, a top bar that keeps the
// active chip and "+ Profile" in sight, and page-style samples whose words stay whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { touch, centre, until, screenshot } from './harness.mjs';
import { withServer, editing, act, sheet, cell, deckOf, status, hideToast } from './editor_helpers.mjs';
import { labelFaults, barFaults, SIZES, PHONE_SE } from './fit_helpers.mjs';

// Keys as a new layout has them: long words, two-word labels, icons, live values.
const LABELS = ['Safari', 'Mail', 'Calendar', 'Notes', 'Finder', 'Time', 'Copy', 'Paste', 'Undo', 'Screenshot',
  'Mission Control', 'CPU', 'Previous', 'Play / Pause', 'Next', 'Volume −', 'Volume +', 'Lock screen'];
const ICONS = ['', '', '', '', '', '', 'emoji:📋', 'emoji:📥', 'emoji:↩️', 'emoji:📸', 'emoji:🪟', '', 'emoji:⏮️',
  'emoji:⏯️', 'emoji:⏭️', 'emoji:🔉', 'emoji:🔊', 'emoji:🔒'];
const KEYS = LABELS.map((label, slot) => {
  const k = { id: 'k' + slot, slot, label, color: slot < 6 ? '#1b2433' : slot < 12 ? '#1f4e8c' : '#5b3a9e' };
  if (ICONS[slot]) k.icon = ICONS[slot];
  if (label === 'Time') k.live = 'clock';
  else if (label === 'CPU') k.live = 'cpu';
  else k.action = { t: 'key', key: 'a' };
  return k;
});
const NAMES = ['General', 'Video calls', 'Office', 'Photo editing', 'Music'];
const DECK = {
  version: 1,
  profiles: NAMES.map((name, i) => ({
    id: 'p' + i, name, cols: 6, rows: 3, pages: i ? [{ keys: KEYS.slice(0, 6) }] : [{ keys: KEYS }, { keys: [] }],
  })),
};
const STYLES = [['classic', ''], ['pro', 'a'], ['neon', 'd'], ['tiles', 'g']];

const T = withServer(DECK);
const showStyle = (page, style) => page.evaluate((s) => {
  window.ORV.S.deck.profiles[window.ORV.S.prof].pages[window.ORV.S.page].style = s;
  window.ORV.render();
}, style);

test('editing keeps every slot in cells of 64 pixels or more; on a phone the stage scrolls sideways', async () => {
  await T.reset();
  for (const [name, size] of SIZES) {
    const { context, page } = await editing(T.browser, T.srv, size);
    const grid = await page.evaluate(() => {
      const stage = document.getElementById('stage'), edge = stage.getBoundingClientRect().right;
      const cells = [...stage.querySelectorAll('#grid .key')].map((c) => c.getBoundingClientRect());
      return {
        slots: [...stage.querySelectorAll('#grid .key')].map((c) => Number(c.dataset.slot)),
        smallest: Math.min(...cells.map((c) => c.width)),
        scrolls: stage.scrollWidth > stage.clientWidth + 1,
        // How much of a cell cut by the stage's right edge is in sight.
        peek: Math.max(0, ...cells.filter((c) => c.left < edge && c.right > edge).map((c) => edge - c.left)),
      };
    });
    assert.deepEqual(grid.slots, [...Array(18).keys()], name);
    assert.ok(grid.smallest >= 64, `${name}: cells of ${grid.smallest}`);
    assert.equal(grid.scrolls, name === 'phone', name);
    // The column at the edge shows enough to tell there is more.
    if (name === 'phone') assert.ok(grid.peek >= 20, `the last column in sight shows ${grid.peek} pixels`);
    for (const [style, v] of STYLES) {
      await showStyle(page, v);
      assert.deepEqual(await labelFaults(page, '#grid .lb'), [], `${name} ${style}`);
      if (name === 'phone' || style === 'tiles') await screenshot(page, `editor-${name}-${style}`);
    }
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});

test('on a phone a swipe beside the keys scrolls the stage and, at its end, turns the page; a key held at the edge scrolls it', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv, PHONE_SE);
  const fingers = await touch(page);
  const stage = page.locator('#stage'), box = await stage.boundingBox(), grid = await page.locator('#grid').boundingBox();
  const scrolled = () => stage.evaluate((e) => e.scrollLeft);
  const atEnd = () => stage.evaluate((e) => e.scrollLeft + e.clientWidth >= e.scrollWidth - 1);
  const y = grid.y + grid.height + 40;  // on the stage, below the keys
  await fingers.swipe(box.x + box.width - 20, y, box.x + 60, y);
  await until(async () => (await scrolled()) > 0, 'the stage to scroll');
  assert.equal(await page.locator('.pgl').textContent(), 'Page 1 of 2', 'a scroll does not turn the page');
  await until(atEnd, 'the stage to reach its end');
  await fingers.swipe(box.x + box.width - 20, y, box.x + 60, y);
  await until(async () => (await page.locator('.pgl').textContent()) === 'Page 2 of 2', 'the page to turn');
  assert.equal(await sheet(page).count(), 0);
  await act(page, 'prev').tap();
  await until(() => page.locator('#grid').evaluate((g) => !g.getAnimations().length), 'the page to slide in');

  // Key 0 carried to the right edge and held there: the stage scrolls, and the key goes to slot 5, out of sight before.
  assert.equal(await scrolled(), 0);
  const from = await centre(cell(page, 0));
  await fingers.down(from.x, from.y);
  for (let x = from.x + 10; x < box.x + box.width - 10; x += 20) await fingers.move(x, from.y);
  await fingers.move(box.x + box.width - 8, from.y);
  await until(atEnd, 'the stage to scroll under the held key');
  const to = await centre(cell(page, 5));
  await fingers.move(to.x, to.y);
  await fingers.up(to.x, to.y);
  const keys = (await deckOf(page)).profiles[0].pages[0].keys;
  assert.deepEqual([keys.find((k) => k.id === 'k0').slot, keys.find((k) => k.id === 'k5').slot], [5, 0]);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the top bar keeps the active chip whole and "+ Profile" in sight; crowded, it shortens its texts', async () => {
  await T.reset();
  for (const [name, size] of SIZES) {
    const { context, page } = await editing(T.browser, T.srv, size);
    await page.locator('.editbar .chip[data-prof="3"]').tap();
    assert.deepEqual(await barFaults(page), [], `${name} editing`);
    await screenshot(page, `editor-bar-${name}`);
    // A save that gets no answer: the long status, shortened where room is short.
    await context.route('**/api/deck/save', (route) => route.abort());
    await act(page, 'addpage').tap();
    await until(async () => (await status(page)) === 'Not saved — computer not reachable', 'the unanswered save');
    await hideToast(page);
    assert.deepEqual(await barFaults(page), [], `${name} not saved`);
    if (name === 'tablet-upright') assert.equal(await page.locator('.savest').innerText(), 'Not saved');
    await screenshot(page, `editor-bar-${name}-not-saved`);
    await act(page, 'undo').tap();
    await context.unroute('**/api/deck/save');
    await act(page, 'done').tap();
    await page.waitForSelector('.chip.pen');
    assert.deepEqual(await barFaults(page), [], `${name} deck`);
    // Offline, the red mark takes more room.
    await context.route('**/api/state', (route) => route.abort());
    await until(() => page.locator('#status.off').count(), 'the offline mark');
    assert.deepEqual(await barFaults(page), [], `${name} offline`);
    assert.equal(await page.locator('#status.off').innerText(), 'Offline');
    await screenshot(page, `deck-bar-${name}-offline`);
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});

test('the page-style samples keep their words whole', async () => {
  await T.reset();
  for (const [name, size] of SIZES) {
    const { context, page } = await editing(T.browser, T.srv, size);
    // Samples of the keys with the longest words.
    await page.evaluate(() => {
      const keys = window.ORV.S.deck.profiles[0].pages[0].keys;
      for (const k of keys) if (k.slot < 3) k.label = ['Screenshot', 'Calendar', 'Battery'][k.slot];
    });
    await act(page, 'pagestyle').tap();
    await sheet(page).waitFor();
    // Each label whole, or cut short with "…" where even the smallest letters do not fit: never broken.
    const shown = await sheet(page).locator('.stp .lb').allTextContents();
    assert.equal(shown.length, 12);
    shown.forEach((t, i) => {
      const word = ['Screenshot', 'Calendar', 'Battery'][i % 3];
      assert.ok(t === word || (t.endsWith('…') && word.startsWith(t.slice(0, -1))), `${name}: ${t}`);
    });
    assert.ok(shown.includes('Calendar') && shown.includes('Battery'), `${name}: ${shown}`);
    assert.deepEqual(await labelFaults(page, '.stp .lb'), [], name);
    await screenshot(page, `editor-sheet-pagestyle-${name}`);
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});
