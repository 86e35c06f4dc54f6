// Keys that repeat while held: pressed at touch-down, again after 400 ms, then every
// 100 ms until the finger lifts or leaves, the touch is cancelled, the page is hidden
// or the connection drops, and never longer than 30 s. The page's clock is the test's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  pairedPage, touch, centre, until, sleep, toastText, screenshot, withVisibility, stopClock,
} from './harness.mjs';
import { withServer } from './editor_helpers.mjs';

const DECK = {
  version: 1,
  profiles: [{
    id: 'main', name: 'Main', color: '#1f4e8c', cols: 4, rows: 2,
    pages: [{
      keys: [
        { id: 'vol', slot: 0, label: 'Volume up', icon: 'emoji:🔊', color: '#2563eb', repeat: true, action: { t: 'media', media: 'volup' } },
        { id: 'right', slot: 1, label: 'Right', icon: 'emoji:➡️', color: '#15803d', repeat: true, action: { t: 'key', key: 'right' } },
        { id: 'copy', slot: 2, label: 'Copy', icon: 'emoji:📋', color: '#9b1c1c', action: { t: 'key', key: 'c', mods: ['cmd'] } },
        { id: 'lamp', slot: 5, label: 'Lamp', color: '#b8730a', action: { t: 'key', key: 'left' } },
      ],
    }],
  }],
};

const T = withServer(DECK);

// A paired tablet whose page runs on the test's clock, with a visibility the test sets.
async function held(size) {
  const opened = await pairedPage(T.browser, T.srv, size, async (context) => {
    await context.clock.install();
    await withVisibility(context);
  });
  const { page } = opened;
  await stopClock(page);
  const log = { sent: 0, done: 0 };
  page.on('request', (r) => { if (r.url().endsWith('/api/press')) log.sent++; });
  const finished = (r) => { if (r.url().endsWith('/api/press')) log.done++; };
  page.on('requestfinished', finished);
  page.on('requestfailed', finished);
  return { ...opened, log, finger: await touch(page), key: (id) => page.locator(`.grid .key[data-k="${id}"]`) };
}

// Waits until n presses have been sent and answered.
async function presses(log, n) {
  await until(() => log.sent >= n && log.done === log.sent, n + ' presses');
  assert.equal(log.sent, n);
}
// Lets the page's clock run, a tenth of a second at a time with the presses answered between.
async function hold(page, log, ms) {
  for (let t = 0; t < ms; t += 100) {
    await page.clock.runFor(Math.min(100, ms - t));
    await until(() => log.done === log.sent, 'the presses to be answered');
  }
}
// No further press is sent, however long the clock runs.
async function noMore(page, log, what) {
  const before = log.sent;
  await page.clock.runFor(2000);
  await sleep(300);
  assert.equal(log.sent, before, what);
}
const keyCalls = () => T.srv.calls().filter((c) => c.call === 'postKey' || c.call === 'postMedia');

test('a repeating key presses at touch-down, after 400 ms, then every 100 ms until the finger lifts', async () => {
  const { context, page, log, finger, key } = await held();
  const calls = keyCalls().length;
  const at = await centre(key('vol'));
  await finger.down(at.x, at.y);
  await presses(log, 1);
  assert.equal(await key('vol').evaluate((e) => e.classList.contains('down')), true, 'the key shows held');
  await hold(page, log, 399);
  assert.equal(log.sent, 1, 'nothing more before 400 ms');
  await hold(page, log, 1);
  await presses(log, 2);
  await hold(page, log, 99);
  assert.equal(log.sent, 2);
  await hold(page, log, 1);
  await presses(log, 3);
  await hold(page, log, 500);
  await presses(log, 8);
  await screenshot(page, 'deck-repeat-held-1024');
  await finger.up(at.x, at.y);
  assert.equal(await key('vol').evaluate((e) => e.classList.contains('down')), false);
  await noMore(page, log, 'lifting the finger stops it, and the lift presses nothing more');
  // Every press reached the computer as a media key.
  await until(() => keyCalls().length - calls === 8, 'the eight media key presses on the computer');
  assert.ok(keyCalls().slice(-8).every((c) => c.call === 'postMedia'));
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('an ordinary key still presses once, on the lift, and a long press on it starts editing', async () => {
  const { context, page, log, finger, key } = await held();
  const at = await centre(key('copy'));
  await finger.down(at.x, at.y);
  await page.clock.runFor(300);
  await sleep(300);
  assert.equal(log.sent, 0, 'nothing is sent at touch-down');
  await finger.up(at.x, at.y);
  await presses(log, 1);
  await noMore(page, log, 'an ordinary key does not repeat');
  const lamp = await centre(key('lamp'));
  await finger.down(lamp.x, lamp.y);
  await page.clock.runFor(800);
  await until(() => page.evaluate(() => window.ORV.S.edit), 'editing to start');
  await finger.up(lamp.x, lamp.y);
  assert.equal(log.sent, 1);
  await context.close();
});

test('a long press on a repeating key repeats it and does not start editing; the Edit chip does', async () => {
  const { context, page, log, finger, key } = await held();
  const at = await centre(key('right'));
  await finger.down(at.x, at.y);
  await hold(page, log, 1500);
  await presses(log, 13);
  assert.equal(await page.evaluate(() => window.ORV.S.edit), false);
  assert.equal(await toastText(page), '');
  await finger.up(at.x, at.y);
  await page.locator('.chip.pen[data-act="edit"]').tap();
  await page.waitForSelector('.editbar');
  // While editing, a tap on it opens its sheet and presses nothing.
  await key('right').tap();
  await page.locator('.sheet .kfields').waitFor();
  assert.equal(await page.locator('.sheet input[name="repeat"]').isChecked(), true);
  await noMore(page, log, 'editing a repeating key does not press it');
  await context.close();
});

// Each way the hold ends: after it, no press follows.
const ENDINGS = [
  ['the finger moves off the key', async ({ finger }, at, box) => {
    await finger.move(at.x + box.width * 0.3, at.y);
    await finger.move(at.x + box.width, at.y);
  }],
  ['the touch is cancelled', async ({ finger }) => { await finger.cancel(); }],
  ['the page is hidden', async ({ page }) => { await page.evaluate(() => window.orvSetHidden(true)); }],
  ['the computer stops answering', async ({ page, log }) => {
    await page.route('**/api/press', (r) => r.abort('connectionrefused'));
    await hold(page, log, 100);
  }],
];
for (const [how, end] of ENDINGS) {
  test('repeating stops when ' + how, async () => {
    const opened = await held();
    const { context, page, log, finger, key } = opened;
    const box = await key('right').boundingBox();
    const at = await centre(key('right'));
    await finger.down(at.x, at.y);
    await hold(page, log, 600);
    await presses(log, 4);
    await end(opened, at, box);
    await until(() => key('right').evaluate((e) => !e.classList.contains('down')), 'the key to show let go');
    if (how === 'the computer stops answering') {
      assert.equal(await page.locator('#status').innerText(), 'Offline');
      assert.equal(await toastText(page), 'The computer did not answer.');
    }
    await noMore(page, log, 'no press after ' + how);
    await context.close();
  });
}

test('a hold whose end never comes stops after 30 seconds', async () => {
  const { context, page, log, finger, key } = await held();
  const at = await centre(key('vol'));
  await finger.down(at.x, at.y);
  // Run to just before 30 s in whole seconds (presses beyond a few unanswered ones are skipped).
  await page.clock.runFor(400);
  for (let s = 0; s < 29; s++) {
    await page.clock.runFor(1000);
    await until(() => log.done === log.sent, 'the presses to be answered');
  }
  const late = log.sent;
  await hold(page, log, 500);
  assert.ok(log.sent > late, 'still pressing in the 30th second');
  await noMore(page, log, 'no press after 30 seconds, though the finger never lifted');
  assert.equal(await key('vol').evaluate((e) => e.classList.contains('down')), false);
  await finger.up(at.x, at.y);
  await context.close();
});

test('on a slow link only three presses wait for an answer, so none lands after the lift', async () => {
  const { context, page, log, finger, key } = await held();
  const waiting = [];
  await page.route('**/api/press', (r) => { waiting.push(r); });
  const at = await centre(key('vol'));
  await finger.down(at.x, at.y);
  for (let i = 0; i < 10; i++) await page.clock.runFor(100);
  await sleep(300);
  assert.equal(log.sent, 3, 'a second held with no answer sends three presses');
  await finger.up(at.x, at.y);
  for (const r of waiting) await r.continue();
  await until(() => log.done === 3, 'the three answers');
  await noMore(page, log, 'the answers after the lift start nothing');
  await context.close();
});

test('screenshots: a key held on the deck at iPhone and iPad sizes', async () => {
  for (const size of [{ width: 375, height: 667, mobile: true }, { width: 768, height: 1024 }]) {
    const { context, page, log, finger, key } = await held(size);
    const at = await centre(key('right'));
    await finger.down(at.x, at.y);
    await hold(page, log, 500);
    await page.clock.runFor(600);
    await screenshot(page, `deck-repeat-held-${size.width}`);
    await finger.up(at.x, at.y);
    await context.close();
  }
});
