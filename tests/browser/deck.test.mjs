// The deck page with the starter layout: drawing, pressing keys, turning profiles.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, launchBrowser, pairedPage, touch, centre, until, toastText, screenshot, watchFlashes, flashes, countRequests,
  requestsSent,
} from './harness.mjs';

let srv, browser;
before(async () => {
  srv = await startServer({ testbed: { battery: 64, front: { name: 'Finder', id: 'com.apple.finder' } } });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await srv?.stop();
});

const keyAt = (page, id) => page.locator(`.grid .key[data-k="${id}"]`);

test('the starter layout is drawn with its chips, keys, labels and emoji', async () => {
  const asked = [];
  const { context, page, key } = await pairedPage(browser, srv, undefined, (c) => c.on('request', (r) => asked.push(r.url())));
  assert.deepEqual(await page.locator('.chips .chip').allTextContents(), ['General', 'Video calls', 'Office']);
  assert.equal(await page.locator('.chip.on').textContent(), 'General');
  assert.equal(await page.locator('.chip.on').evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(31, 78, 140)');
  // The editor is loaded: the grid and edit chips follow the profiles.
  assert.equal(await page.locator('.chip.pen').count(), 2);
  assert.equal(await page.locator('.grid .key[data-k]').count(), 18);
  assert.equal(await page.locator('.grid .key.empty').count(), 0);
  assert.equal(await keyAt(page, 'k6').locator('.lb').textContent(), 'Copy');
  assert.equal(await keyAt(page, 'k6').locator('.ic').textContent(), '📋');
  assert.equal(await keyAt(page, 'k10').locator('.lb').innerText(), 'Mission\nControl');
  // The app icons are asked for with the device key; this computer has no Safari, so its key keeps the label alone.
  assert.ok(asked.includes(srv.tablet + '/api/icon?path=%2FApplications%2FSafari.app&key=' + key));
  await until(async () => (await keyAt(page, 'k0').locator('.ic').count()) === 0, 'the missing icon to go');
  assert.equal(await keyAt(page, 'k0').locator('.lb').textContent(), 'Safari');
  // Keys are square and laid out six across.
  const a = await keyAt(page, 'k0').boundingBox(), b = await keyAt(page, 'k5').boundingBox();
  assert.equal(a.width, a.height);
  assert.ok(b.x > a.x && Math.abs(b.y - a.y) < 1);
  // Live values: the tablet's clock, the computer's CPU and, after a poll, the status.
  assert.match(await keyAt(page, 'k5').locator('.big').innerText(), /^([1-9]|1[0-2]):[0-5]\d (am|pm)$/);
  await until(async () => /^\d+%$/.test(await keyAt(page, 'k11').locator('.big').innerText()), 'the CPU value');
  assert.equal(await page.locator('#status').innerText(), 'Connected');
  assert.equal(await page.locator('.nav .arrow').count(), 0);
  await screenshot(page, 'deck-tablet');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the page asks the computer for its state every 1.5 seconds', async () => {
  // The page's clock stands still from the start and moves only as far as the test
  // moves it, so the count does not depend on how busy the machine is.
  const { context, page } = await pairedPage(browser, srv, undefined, async (c) => {
    await countRequests(c);
    await c.clock.install();
    await c.clock.pauseAt(Date.now() + 1000);
  });
  const polls = () => requestsSent(page, '/api/state');
  assert.equal(await polls(), 0);
  await page.clock.runFor(1499);
  assert.equal(await polls(), 0);
  await page.clock.runFor(1);
  assert.equal(await polls(), 1);
  // Five beats in 7.5 seconds; a page that polled every 3 seconds would send two.
  await page.clock.runFor(6000);
  assert.equal(await polls(), 5);
  await until(() => page.evaluate(() => window.orvRequests['/api/state'].handled.length === 5), 'the five answers');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a pressed key reaches the computer and flashes; a failing key shows the sentence', async () => {
  const { context, page } = await pairedPage(browser, srv);
  const copy = keyAt(page, 'k6');
  await watchFlashes(page);
  const before = srv.calls().length;
  await copy.tap();
  // Copy is Command+C: key code 8 with the Command flag.
  await until(() => srv.calls().slice(before).some((c) => c.call === 'postKey' && c.code === 8 && c.flags === 0x100000),
    'the key press on the computer');
  await until(async () => (await flashes(page)).includes('k6:ok'), 'the ok flash');
  await until(() => copy.evaluate((e) => !e.classList.contains('ok')), 'the flash to end');

  srv.setTestbed({ inputAllowed: false });
  const expected = (await srv.api('/api/press', { p: 'home', g: 0, k: 'k6' })).error;
  assert.ok(expected);
  await copy.tap();
  await until(async () => (await toastText(page)) === expected, 'the error toast');
  await until(async () => (await flashes(page)).includes('k6:err'), 'the error flash');
  srv.setTestbed({ battery: 64 });
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('swipes, chips and the stored profile', async () => {
  const { context, page } = await pairedPage(browser, srv);
  const fingers = await touch(page);
  const stage = await page.locator('#stage').boundingBox();
  const midY = stage.y + stage.height / 2;
  // Each starter profile has one page, so a swipe to the left goes to the next profile.
  await fingers.swipe(stage.x + stage.width - 40, midY, stage.x + 40, midY);
  assert.equal(await page.locator('.chip.on').textContent(), 'Video calls');
  assert.equal(await toastText(page), 'Video calls');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvProf')), '1');
  // A swipe that starts on a key turns too, and does not press it.
  const before = srv.calls().length;
  const k0 = await centre(keyAt(page, 'k0'));
  await fingers.swipe(k0.x, k0.y, k0.x + 250, k0.y + 20);
  assert.equal(await page.locator('.chip.on').textContent(), 'General');
  // Going back from the first profile wraps to the last.
  await fingers.swipe(stage.x + 40, midY, stage.x + stage.width - 40, midY);
  assert.equal(await page.locator('.chip.on').textContent(), 'Office');
  // Mostly downward movement is no swipe.
  await fingers.swipe(stage.x + 300, stage.y + 20, stage.x + 400, stage.y + 200);
  assert.equal(await page.locator('.chip.on').textContent(), 'Office');
  await page.waitForTimeout(500);
  assert.equal(srv.calls().slice(before).filter((c) => c.call === 'postKey' || c.call === 'openAppPath').length, 0);
  // A chip picks its profile, and the choice survives a reload.
  await page.locator('.chip', { hasText: 'Video calls' }).tap();
  assert.equal(await page.locator('.chip.on').textContent(), 'Video calls');
  await page.reload();
  await page.waitForSelector('.grid .key');
  assert.equal(await page.locator('.chip.on').textContent(), 'Video calls');
  // Slots without keys are empty cells.
  assert.equal(await page.locator('.grid .key.empty').count(), 6);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a portrait phone packs the six-column page into three columns', async () => {
  const { context, page } = await pairedPage(browser, srv, { width: 390, height: 800, mobile: true });
  assert.equal(await page.locator('#stage').evaluate((e) => e.clientWidth), 370);
  assert.equal(await page.locator('#stage').evaluate((e) => e.classList.contains('packed')), true);
  const cols = await page.locator('#grid').evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
  assert.equal(cols, 3);
  assert.equal(await page.locator('.grid .key[data-k]').count(), 18);
  assert.equal(await page.locator('.grid .key[data-slot]').count(), 0);
  // The narrow top bar shows the connection dot without its word.
  assert.equal(await page.locator('#status span').isVisible(), false);
  await screenshot(page, 'deck-phone');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
