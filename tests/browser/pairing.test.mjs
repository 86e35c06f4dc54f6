// Pairing a tablet with the computer: by the QR link, by the typed code, and losing the pairing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, launchBrowser, newTablet, pairedPage, watchErrors, until, toastText, screenshot,
} from './harness.mjs';

let srv, browser;
before(async () => {
  srv = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await srv?.stop();
});

async function devices() {
  return (await srv.api('/api/setup')).devices || [];
}

test('a pairing link pairs the tablet, stores the key and clears the address', async () => {
  const context = await newTablet(browser);
  const page = watchErrors(await context.newPage());
  const before = (await devices()).length;
  await page.goto(srv.tablet + '/#c=' + srv.pairCode);
  await page.waitForSelector('.grid .key');
  assert.equal(new URL(page.url()).hash, '');
  const key = await page.evaluate(() => localStorage.getItem('orvKey'));
  assert.match(key, /^[0-9a-f]{32}$/);
  assert.equal(await toastText(page), 'Connected — this device can now use the deck');
  const list = await devices();
  assert.equal(list.length, before + 1);
  assert.equal(list[list.length - 1].name, 'iPad');
  // The key is sent with every request: a reload opens the deck straight away.
  await page.reload();
  await page.waitForSelector('.grid .key');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('pairing links that are refused or not pairing links at all', async () => {
  const context = await newTablet(browser);
  const page = watchErrors(await context.newPage());
  // Upper-case letters: not a pairing link, so the page just loads and the unpaired tablet is asked to pair.
  await page.goto(srv.tablet + '/#c=0123456789ABCDEF');
  await page.waitForSelector('.center h1');
  assert.equal(new URL(page.url()).hash, '#c=0123456789ABCDEF');
  assert.match(await page.textContent('.center'), /click the Orvane icon in the menu bar or system tray/);
  // An old code: the computer's sentence on the pairing screen, nothing stored.
  await page.goto(srv.tablet + '/#c=ffffffffffffffff');
  await until(async () => /not valid any more/.test(await page.textContent('.center p')), 'the refusal');
  assert.ok(!(await page.evaluate(() => localStorage.getItem('orvKey'))));
  assert.equal(await page.textContent('.center h1'), 'Connect to your computer');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('typing the six-digit code', async () => {
  const context = await newTablet(browser, { width: 390, height: 800, mobile: true });
  const page = watchErrors(await context.newPage());
  await page.goto(srv.tablet + '/');
  const field = page.locator('#pcode');
  await field.waitFor();
  await screenshot(page, 'pairing-phone');
  await field.pressSequentially('12a3-45');
  assert.equal(await field.inputValue(), '123 45');
  // Five digits: refused on the page, no request.
  const before = (await devices()).length;
  await page.tap('#pbtn');
  assert.equal(await toastText(page), 'The code has 6 digits.');
  // A wrong code: the computer's sentence in the toast, the field kept.
  await field.press('End');
  await field.pressSequentially('9');
  assert.equal(await field.inputValue(), '123 459');
  await page.tap('#pbtn');
  await until(async () => /That code is not right/.test(await toastText(page)), 'the wrong-code toast');
  assert.equal(await field.inputValue(), '123 459');
  assert.equal(await page.isEnabled('#pbtn'), true);
  // The right code, sent with Return.
  await field.fill('');
  await field.pressSequentially('1234567');
  assert.equal(await field.inputValue(), '123 456');
  await field.press('Enter');
  await page.waitForSelector('.grid .key');
  assert.match(await page.evaluate(() => localStorage.getItem('orvKey')), /^[0-9a-f]{32}$/);
  const list = await devices();
  assert.equal(list.length, before + 1);
  assert.equal(list[list.length - 1].name, 'iPhone');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a tablet removed on the computer goes back to the pairing screen', async () => {
  const { context, page, key } = await pairedPage(browser, srv);
  await srv.api('/api/devices/remove', { id: key.slice(0, 8) });
  await page.waitForSelector('.center', { timeout: 10000 });
  assert.equal(await page.textContent('.center p'),
    'This device was removed on the computer. Scan the QR code again to reconnect.');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvKey')), '');
  // Reloading keeps it on the pairing screen, now with the general text.
  await page.reload();
  await page.waitForSelector('.center');
  assert.match(await page.textContent('.center p'), /scan the QR code with this device’s camera/);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the computer itself opens the deck without pairing', async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
  const page = watchErrors(await context.newPage());
  await page.goto(srv.local + '/');
  await page.waitForSelector('.grid .key');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvKey')), null);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
