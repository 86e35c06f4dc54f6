// The setup page on the computer: QR link and codes, devices, smart-home connection.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  startServer, startFakeHA, launchBrowser, watchErrors, until, screenshot, tabletRequest,
} from './harness.mjs';

let srv, ha, browser;
before(async () => {
  ha = await startFakeHA('good-token');
  srv = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await srv?.stop();
  await ha?.stop();
});

async function openSetup(width = 1100, height = 1300) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = watchErrors(await context.newPage());
  await page.goto(srv.local + '/setup');
  await until(async () => /^Version /.test(await page.textContent('#ver')), 'the settings to load');
  return { context, page };
}

// Decodes the QR image the page shows.
async function qrText(page) {
  const src = await page.getAttribute('#qr', 'src');
  const png = Buffer.from(await (await fetch(srv.local + src)).arrayBuffer());
  const dir = mkdtempSync(join(tmpdir(), 'orv-qr-'));
  try {
    writeFileSync(join(dir, 'qr.png'), png);
    return execFileSync('zbarimg', ['--quiet', '--raw', join(dir, 'qr.png')], { encoding: 'utf8' }).trim();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the QR code carries the chosen address and the pair code; the short code is spaced', async () => {
  const { context, page } = await openSetup();
  const setup = await srv.api('/api/setup');
  const urls = setup.urls || [];
  assert.equal(await page.textContent('#scode'), '123 456');
  if (urls.length === 0) {
    assert.equal(await page.locator('#urls option').first().textContent(), 'No network found — connect to Wi-Fi');
    assert.equal(await page.textContent('#url'), '…');
  } else {
    const chosen = urls[urls.length - 1];
    await page.selectOption('#urls', chosen);
    assert.equal(await page.textContent('#url'), chosen);
    assert.equal(await qrText(page), chosen + '/#c=' + srv.pairCode);
    // The choice survives the four-second refresh.
    await page.waitForTimeout(4500);
    assert.equal(await page.inputValue('#urls'), chosen);
    assert.equal(await qrText(page), chosen + '/#c=' + srv.pairCode);
  }
  // The permission card and the word on Apple Home are for macOS only; this computer reports another system.
  assert.equal(await page.isVisible('#permCard'), false);
  assert.equal(await page.isVisible('#appleHome'), false);
  // The feature request opens a mail to us with the version and system.
  const href = await page.getAttribute('#feature', 'href');
  assert.match(href, /^mailto:support@orvane\.app\?subject=Feature%20request%20-%20Orvane%20/);
  assert.match(decodeURIComponent(href), /body=My idea for Orvane:\n\n$/);
  await screenshot(page, 'setup');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('new code asks first; devices are listed and removed', async () => {
  const { context, page } = await openSetup();
  assert.equal(await page.textContent('#devices'), 'No devices yet — scan the QR code.');
  const pair = await (await fetch(srv.local + '/api/pair', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code: srv.pairCode, name: 'Kitchen <iPad>' }),
  })).json();
  assert.ok(pair.key);
  await until(async () => (await page.locator('#devices tr').count()) === 1 &&
    /Kitchen <iPad>/.test(await page.textContent('#devices')), 'the new device', 8000);
  assert.match(await page.textContent('#devices .small'), /^added \d\d\/\d\d\/\d{4}, \d{1,2}:\d\d\s(am|pm)$/i);
  assert.doesNotMatch(await page.textContent('#devices'), /last used/);
  // Once the tablet used its key, the row shows when.
  assert.equal((await tabletRequest(srv, '/api/state', pair.key)).status, 200);
  await until(async () => /· last used just now$/.test(await page.textContent('#devices .small')), 'the last use', 8000);
  assert.match(await page.getAttribute('#devices .when', 'title'), /^\d\d\/\d\d\/\d{4}, \d{1,2}:\d\d:\d\d (am|pm)$/i);

  // Cancelling the question changes nothing; confirming makes new codes.
  page.once('dialog', (d) => d.dismiss());
  await page.click('#newCode');
  await page.waitForTimeout(300);
  assert.equal(await page.textContent('#scode'), '123 456');
  page.once('dialog', (d) => {
    assert.equal(d.message(), 'Make a new QR code and typing code? Devices already connected stay connected.');
    d.accept();
  });
  await page.click('#newCode');
  await until(async () => (await page.textContent('#scode')) !== '123 456', 'the new code');
  assert.match(await page.textContent('#scode'), /^\d{3} \d{3}$/);

  await page.click('#devices button:has-text("Remove")');
  await until(async () => (await page.textContent('#devices')) === 'No devices yet — scan the QR code.', 'the removal');
  assert.deepEqual((await srv.api('/api/setup')).devices, []);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('refreshes leave the address list, its choice and the device rows in place; the list fits its longest address', async () => {
  const context = await browser.newContext({ viewport: { width: 1100, height: 1300 } });
  // This computer's answer, with two network addresses (the longer first) and as a Mac.
  const long = `http://192.168.100.200:${srv.port}`, short = `http://10.0.0.5:${srv.port}`;
  let refreshes = 0;
  await context.route('**/api/setup', async (route) => {
    refreshes++;
    const r = await route.fetch();
    route.fulfill({ response: r, json: { ...(await r.json()), urls: [long, short], os: 'mac' } });
  });
  const page = watchErrors(await context.newPage());
  await page.goto(srv.local + '/setup');
  await until(async () => /^Version /.test(await page.textContent('#ver')), 'the settings to load');
  assert.equal(await page.isVisible('#appleHome'), true);
  assert.equal(await page.textContent('#url'), long);
  const { pairCode } = await srv.api('/api/setup');  // an earlier test made a new one
  const pair = await (await fetch(srv.local + '/api/pair', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code: pairCode, name: 'Desk' }),
  })).json();
  assert.ok(pair.key);
  await until(async () => /Desk/.test(await page.textContent('#devices')), 'the device', 8000);

  await page.selectOption('#urls', short);
  assert.equal(await qrText(page), short + '/#c=' + pairCode);
  await page.evaluate(() => {
    for (const el of document.querySelectorAll('#urls option, #devices tr')) el.orvKept = true;
  });
  const seen = refreshes;
  await until(() => refreshes >= seen + 2, 'two refreshes', 12000);
  assert.equal(await page.inputValue('#urls'), short);
  assert.equal(await page.textContent('#url'), short);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#urls option, #devices tr')].map((e) => !!e.orvKept)),
    [true, true, true]);

  // The list is as wide as its longest address (the page's own look, with nothing squeezing it).
  assert.ok(await page.evaluate(() => {
    const list = document.getElementById('urls'), free = list.cloneNode(true);
    free.style.cssText = 'position:absolute;visibility:hidden;width:auto;max-width:none;flex:none';
    document.body.appendChild(free);
    const need = free.getBoundingClientRect().width;
    free.remove();
    return list.getBoundingClientRect().width >= need - 0.5;
  }));
  await screenshot(page, 'setup-addresses');

  // A change is shown: the removed device's row goes.
  await srv.api('/api/devices/remove', { id: (await srv.api('/api/setup')).devices.find((d) => d.name === 'Desk').id });
  await until(async () => !/Desk/.test(await page.textContent('#devices')), 'the removal', 8000);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('connecting Home Assistant, a refused token, and disconnecting', async () => {
  const { context, page } = await openSetup();
  assert.equal(await page.textContent('#haBadge'), 'Not connected');
  assert.equal(await page.isVisible('#haDisconnect'), false);
  await page.fill('#haUrl', ha.url);
  await page.fill('#haToken', 'wrong-token');
  await page.click('#haConnect');
  await until(async () => /\bbad\b/.test(await page.getAttribute('#haMsg', 'class')), 'the refusal');
  assert.equal(await page.textContent('#haMsg'),
    'Home Assistant did not accept the access token. Make a new long-lived access token and connect again.');
  assert.equal(await page.inputValue('#haToken'), 'wrong-token');
  assert.equal(await page.textContent('#haBadge'), 'Not connected');

  await page.fill('#haToken', 'good-token');
  await page.click('#haConnect');
  await until(async () => /\bgood\b/.test(await page.getAttribute('#haMsg', 'class')), 'the connection');
  assert.match(await page.textContent('#haMsg'), /^Connected — \d+ devices found\. Make keys in Edit keys\.$/);
  assert.equal(await page.inputValue('#haToken'), '');
  assert.equal(await page.inputValue('#haUrl'), ha.url);
  await until(async () => (await page.textContent('#haBadge')) === 'Connected', 'the badge');
  assert.equal(await page.isVisible('#haDisconnect'), true);

  await page.click('#haDisconnect');
  await until(async () => (await page.textContent('#haBadge')) === 'Not connected', 'the disconnection');
  assert.equal(await page.inputValue('#haUrl'), ha.url);
  assert.equal(await page.textContent('#haMsg'), '');
  assert.equal(await page.isVisible('#haDisconnect'), false);
  await screenshot(page, 'setup-smart-home');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a narrow window shows one column', async () => {
  const { context, page } = await openSetup(420, 1200);
  const scan = await page.locator('section.card').first().boundingBox();
  const how = await page.locator('section.card').nth(1).boundingBox();
  assert.ok(how.y > scan.y + scan.height - 1);
  await screenshot(page, 'setup-narrow');
  await context.close();
});

// Pairs a device through the QR code as a tablet would; gives its public id.
async function pairDevice(name) {
  const { pairCode } = await srv.api('/api/setup');
  const pair = await (await fetch(srv.local + '/api/pair', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ code: pairCode, name }),
  })).json();
  assert.ok(pair.key);
  return pair.key.slice(0, 8);
}
async function removeDevices() {
  for (const d of (await srv.api('/api/setup')).devices) await srv.api('/api/devices/remove', { id: d.id });
}
const names = (page) => page.locator('#devices button.name b').allTextContents();

test('a device is renamed by tapping its name; an empty name is refused; Escape leaves it as it was', async () => {
  await removeDevices();
  const first = await pairDevice('iPad');
  await pairDevice('iPad');
  const { context, page } = await openSetup(375, 667);
  await until(async () => (await names(page)).length === 2, 'the two devices');
  assert.deepEqual(await names(page), ['iPad', 'iPad']);

  await page.locator('#devices button.name').first().click();
  const field = page.locator('#devices .rename input');
  assert.equal(await field.inputValue(), 'iPad');
  assert.equal(await field.evaluate((el) => el === document.activeElement), true);
  await field.fill('Kitchen iPad');
  await page.locator('#devices .rename').scrollIntoViewIfNeeded();
  const card = await page.locator('#devices').locator('xpath=ancestor::section').boundingBox();
  for (const box of [await field.boundingBox(), await page.locator('#devices [data-cancel]').boundingBox()]) {
    assert.ok(box.x + box.width <= card.x + card.width, 'the name field fits its card');
  }
  await screenshot(page, 'setup-rename-phone');
  await field.press('Enter');
  await until(async () => (await names(page))[0] === 'Kitchen iPad', 'the new name');
  assert.equal(await page.locator('#devices .rename').count(), 0);
  const stored = (await srv.api('/api/setup')).devices;
  assert.deepEqual(stored.map((d) => [d.id, d.name]), [[first, 'Kitchen iPad'], [stored[1].id, 'iPad']]);

  // An empty name: the computer's sentence, and the field stays open with what was typed.
  await page.locator('#devices button.name').nth(1).click();
  await field.fill('   ');
  await page.click('#devices .rename button[type=submit]');
  await until(async () => (await page.textContent('#renameMsg')) !== '', 'the refusal');
  assert.equal(await page.textContent('#renameMsg'), 'Type a name for the device.');
  assert.equal(await field.inputValue(), '   ');
  await field.fill('Half typed');
  await field.press('Escape');
  assert.equal(await page.locator('#devices .rename').count(), 0);
  assert.deepEqual(await names(page), ['Kitchen iPad', 'iPad']);
  assert.equal((await srv.api('/api/setup')).devices[1].name, 'iPad');

  // Cancel closes it too.
  await page.locator('#devices button.name').nth(1).click();
  await page.click('#devices [data-cancel]');
  assert.equal(await page.locator('#devices .rename').count(), 0);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the refresh leaves an open name field as it is', async () => {
  await removeDevices();
  await pairDevice('Desk');
  const context = await browser.newContext({ viewport: { width: 1100, height: 1300 } });
  const page = watchErrors(await context.newPage());
  await page.clock.install();
  await page.goto(srv.local + '/setup');
  await until(async () => (await names(page)).length === 1, 'the device');
  await page.locator('#devices button.name').click();
  await page.locator('#devices .rename input').fill('Desk by the window');
  // Another device pairs meanwhile; two refreshes come and go.
  await pairDevice('Phone');
  const loads = [];
  page.on('response', (r) => { if (r.url().endsWith('/api/setup')) loads.push(r); });
  await page.clock.runFor(8500);
  await until(() => loads.length >= 2, 'two refreshes');
  assert.equal(await page.locator('#devices .rename input').inputValue(), 'Desk by the window');
  assert.equal(await page.locator('#devices tr').count(), 1);
  await page.locator('#devices').scrollIntoViewIfNeeded();
  await screenshot(page, 'setup-rename-desktop');
  await page.locator('#devices .rename input').press('Enter');
  await until(async () => (await names(page)).join() === 'Desk by the window,Phone', 'the new name and the new device');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('"last used" reads as a relative time, with the exact time on hover', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const now = new Date(2026, 2, 4, 15, 0, 0);
  const at = (d, h, m, sec = 0) => new Date(2026, 2, d, h, m, sec).toISOString();
  const devices = [
    ['Just now', at(4, 14, 59, 30), 'just now'],
    ['One minute', at(4, 14, 59, 0), '1 minute ago'],
    ['Minutes', at(4, 14, 58, 0), '2 minutes ago'],
    ['Hours', at(4, 11, 45), '3 hours ago'],
    ['Late yesterday', at(3, 23, 50), 'yesterday'],
    ['Days', at(1, 9, 0), '3 days ago'],
    ['Long ago', new Date(2026, 1, 1, 8, 5).toISOString(), 'on 01/02/2026'],
    ['Clock ahead', at(4, 15, 3), 'just now'],
  ].map(([name, seen, shown], i) => ({ id: 'd000000' + i, name, added: at(1, 8, 0), seen, shown }));
  await context.route('**/api/setup', async (route) => {
    const r = await route.fetch();
    route.fulfill({ response: r, json: { ...(await r.json()), devices: devices.map(({ shown, ...d }) => d) } });
  });
  const page = watchErrors(await context.newPage());
  await page.clock.install({ time: now });
  await page.goto(srv.local + '/setup');
  await until(async () => (await page.locator('#devices .when').count()) === devices.length, 'the devices');
  const whens = await page.locator('#devices .when').allTextContents();
  assert.deepEqual(whens, devices.map((d) => d.shown));
  assert.match(await page.locator('#devices .when').nth(2).getAttribute('title'), /^04\/03\/2026, 2:58:00 pm$/i);
  assert.match(await page.locator('#devices .small').nth(2).textContent(),
    /^added 01\/03\/2026, 8:00\sam · last used 2 minutes ago$/i);
  for (const [name, width, height] of [['desktop', 1280, 800], ['tablet', 768, 1024], ['phone', 375, 667]]) {
    await page.setViewportSize({ width, height });
    await page.locator('#devices').scrollIntoViewIfNeeded();
    // Nothing in the list is wider than its card.
    assert.ok(await page.evaluate(() => {
      const card = document.getElementById('devices').closest('.card').getBoundingClientRect();
      return [...document.querySelectorAll('#devices button, #devices .small')]
        .every((e) => e.getBoundingClientRect().right <= card.right + 0.5);
    }), name);
    await screenshot(page, 'setup-devices-' + name);
  }

  // Time passes: the next refresh says so.
  await page.clock.fastForward('05:00');
  await until(async () => (await page.locator('#devices .when').nth(2).textContent()) === '7 minutes ago', 'the later time');
  await page.clock.fastForward('12:00:00');
  await until(async () => (await page.locator('#devices .when').first().textContent()) === 'yesterday', 'the next day');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
