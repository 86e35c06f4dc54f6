// The screen stays on while the keys show: a screen wake lock where the browser has one
// (a stand-in for it is put in the test page, since Chromium offers none to a tablet
// address over plain http), else the silent video started by a touch; let go while the
// page is hidden and after a minute offline; a switch in the layout sheet, kept on the
// device. The page's clock is the test's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  pairedPage, newTablet, watchErrors, touch, until, sleep, screenshot, withVisibility, stopClock,
} from './harness.mjs';
import { withServer, act, sheet, hideToast } from './editor_helpers.mjs';

const DECK = {
  version: 1,
  profiles: [{
    id: 'main', name: 'Main', color: '#1f4e8c', cols: 4, rows: 2,
    pages: [{ keys: [{ id: 'copy', slot: 0, label: 'Copy', icon: 'emoji:📋', action: { t: 'key', key: 'c', mods: ['cmd'] } }] }],
  }],
};
const SWITCH = 'Keep this screen on while the keys show';

const T = withServer(DECK);

// A stand-in for the browser's screen wake lock that counts what the page asks of it
// (window.orvWake: asked, held). Like a browser, it refuses a hidden page and lets go
// of its locks when the page is hidden.
async function withWakeLock(context) {
  await context.addInitScript(() => {
    const log = { asked: 0, held: 0 };
    const locks = [];
    window.orvWake = log;
    const wakeLock = {
      request(type) {
        log.asked++;
        if (type !== 'screen' || document.hidden) return Promise.reject(new DOMException('The page is hidden.', 'NotAllowedError'));
        const lock = new EventTarget();
        lock.type = 'screen';
        lock.released = false;
        lock.release = () => {
          if (!lock.released) {
            lock.released = true;
            log.held--;
            lock.dispatchEvent(new Event('release'));
          }
          return Promise.resolve();
        };
        log.held++;
        locks.push(lock);
        return Promise.resolve(lock);
      },
    };
    Object.defineProperty(Navigator.prototype, 'wakeLock', { configurable: true, get: () => wakeLock });
    document.addEventListener('visibilitychange', () => { if (document.hidden) locks.forEach((l) => l.release()); }, true);
  });
}

// A paired tablet on the test's clock, with a visibility the test sets; with the wake lock stand-in unless `video`.
async function tablet({ size, video = false } = {}) {
  const opened = await pairedPage(T.browser, T.srv, size, async (context) => {
    await context.clock.install();
    await withVisibility(context);
    if (!video) await withWakeLock(context);
    await context.addInitScript(() => {
      window.orvPlays = 0;
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function () {
        window.orvPlays++;
        return play.call(this);
      };
    });
  });
  await stopClock(opened.page);
  return opened;
}
const wake = (page) => page.evaluate(() => ({ ...window.orvWake }));
const hide = (page, hidden) => page.evaluate((h) => window.orvSetHidden(h), hidden);
// Runs the page's clock a second at a time, letting the page act between.
async function run(page, seconds) {
  for (let s = 0; s < seconds; s++) {
    await page.clock.runFor(1000);
    await sleep(20);
  }
}

test('the wake lock is held while the keys show, let go when the page is hidden, asked for again when shown', async () => {
  const { context, page } = await tablet();
  await run(page, 1);
  await until(async () => (await wake(page)).held === 1, 'the wake lock');
  await run(page, 5);
  assert.deepEqual(await wake(page), { asked: 1, held: 1 }, 'asked for once while it is held');
  await hide(page, true);
  await run(page, 3);
  assert.deepEqual(await wake(page), { asked: 1, held: 0 }, 'not asked for while hidden');
  await hide(page, false);
  await until(async () => (await wake(page)).held === 1, 'the wake lock again');
  assert.equal((await wake(page)).asked, 2);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('offline, the wake lock is kept for a minute, then let go; back online it is held again', async () => {
  const { context, page } = await tablet();
  await run(page, 1);
  await until(async () => (await wake(page)).held === 1, 'the wake lock');
  await page.route('**/api/state', (r) => r.abort('connectionrefused'));
  await run(page, 2);
  await until(async () => (await page.locator('#status').innerText()) === 'Offline', 'the page to go offline');
  await run(page, 57);
  assert.equal((await wake(page)).held, 1, 'held for the first minute offline');
  await run(page, 5);
  assert.equal((await wake(page)).held, 0, 'let go after a minute offline');
  await page.unroute('**/api/state');
  await run(page, 2);
  await until(async () => (await page.locator('#status').innerText()) === 'Connected', 'the page to be back');
  await run(page, 1);
  await until(async () => (await wake(page)).held === 1, 'the wake lock once back');
  await context.close();
});

test('the layout sheet\'s switch, on by default, keeps the choice on this device', async () => {
  const { context, page } = await tablet();
  await run(page, 1);
  await until(async () => (await wake(page)).held === 1, 'the wake lock');
  await page.locator('.chip.pen[data-act="edit"]').tap();
  await page.waitForSelector('.editbar');
  await act(page, 'layout').tap();
  const box = sheet(page).locator('input[name="awake"]');
  await box.waitFor();
  assert.equal(await box.isChecked(), true);
  assert.equal((await sheet(page).locator('label:has(input[name="awake"])').innerText()).trim(), SWITCH);
  await box.uncheck();
  assert.equal((await wake(page)).held, 0, 'let go at once');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvAwake')), '0');
  assert.equal(await page.evaluate(() => window.ORV.S.deck.awake), undefined, 'not part of the layout');
  await sheet(page).locator('[data-act="close"]').first().click();
  await run(page, 3);
  assert.deepEqual(await wake(page), { asked: 1, held: 0 });
  // Kept over a reload.
  await page.reload();
  await page.waitForSelector('.grid .key');
  await run(page, 3);
  assert.deepEqual(await wake(page), { asked: 0, held: 0 }, 'switched off, the page asks for nothing');
  await page.locator('.chip.pen[data-act="edit"]').tap();
  await page.waitForSelector('.editbar');
  await act(page, 'layout').tap();
  await box.waitFor();
  assert.equal(await box.isChecked(), false);
  await box.check();
  await until(async () => (await wake(page)).held === 1, 'the wake lock once switched on');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvAwake')), '1');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('without a wake lock, a silent video with sound, neither muted nor looping, plays from the first touch', async () => {
  const { context, page } = await tablet({ video: true });
  assert.equal(await page.evaluate(() => navigator.wakeLock), undefined, 'a tablet address over http has no wake lock');
  await run(page, 1);
  const video = page.locator('video.awake');
  await until(async () => /^data:video\/mp4;base64,/.test((await video.getAttribute('src')) || ''), 'the video to be ready');
  await run(page, 2);
  assert.deepEqual(await video.evaluate((v) => [v.paused, window.orvPlays]), [true, 0], 'nothing starts it before a touch');
  assert.deepEqual(await video.evaluate((v) => [v.muted, v.loop, v.hasAttribute('playsinline')]), [false, false, true]);
  const finger = await touch(page);
  await finger.down(700, 600);
  await finger.up(700, 600);
  await until(() => video.evaluate((v) => !v.paused && v.readyState >= 2), 'the video to play');
  // It jumps back before its end: a video that ends, or loops, lets the screen sleep.
  await video.evaluate((v) => { v.currentTime = 6; });
  await until(() => video.evaluate((v) => v.currentTime < 5 && !v.paused && !v.ended), 'the video to jump back');
  await hide(page, true);
  assert.equal(await video.evaluate((v) => v.paused), true, 'paused while hidden');
  await hide(page, false);
  await until(() => video.evaluate((v) => !v.paused), 'the video to go on without a touch once started');
  // Switched off in the layout sheet: it stops.
  await page.evaluate(() => window.ORVAwake.choose(false));
  assert.equal(await video.evaluate((v) => v.paused), true);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the pairing screen and this computer\'s own editor page keep nothing on', async () => {
  const context = await newTablet(T.browser);
  await context.clock.install();
  await withWakeLock(context);
  const page = watchErrors(await context.newPage());
  await page.goto(T.srv.tablet + '/');
  await page.waitForSelector('#pcode');
  await stopClock(page);
  await run(page, 3);
  assert.deepEqual(await wake(page), { asked: 0, held: 0 });
  assert.equal(await page.locator('video').count(), 0);
  await context.close();

  // The computer's editor page has no switch and no wake lock.
  const desk = await T.browser.newContext({ viewport: { width: 1024, height: 768 } });
  await withWakeLock(desk);
  const edit = watchErrors(await desk.newPage());
  await edit.goto(T.srv.local + '/edit');
  await edit.waitForSelector('.editbar');
  await act(edit, 'layout').click();
  await sheet(edit).locator('input[name="follow"]').waitFor();
  assert.equal(await sheet(edit).locator('input[name="awake"]').count(), 0);
  assert.deepEqual(await wake(edit), { asked: 0, held: 0 });
  assert.deepEqual(edit.orvErrors, []);
  await desk.close();
});

test('screenshots: the layout sheet with its switch at iPhone and iPad sizes', async () => {
  for (const size of [{ width: 375, height: 667, mobile: true }, { width: 1024, height: 768 }, { width: 768, height: 1024 }]) {
    const { context, page } = await tablet({ size });
    await page.locator('.chip.pen[data-act="edit"]').tap();
    await page.waitForSelector('.editbar');
    await hideToast(page);
    await act(page, 'layout').tap();
    await sheet(page).locator('input[name="awake"]').waitFor();
    await screenshot(page, `editor-sheet-layout-awake-${size.width}`);
    await context.close();
  }
});
