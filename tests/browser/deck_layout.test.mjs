// The deck page with a layout of its own: pages, packing, timers, switches and readings,
// key styles, and following the app in front on the computer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, startFakeHA, launchBrowser, pairedPage, touch, until, toastText, screenshot, watchFlashes, flashes,
} from './harness.mjs';

const DECK = {
  version: 1,
  follow: true,
  profiles: [
    {
      id: 'main', name: 'Main', color: '#1f4e8c', cols: 6, rows: 3,
      pages: [
        {
          keys: [
            { id: 'tea', slot: 0, label: 'Tea', live: 'timer', secs: 90, color: '#0e7490' },
            { id: 'egg', slot: 1, label: 'Egg', live: 'timer', secs: 1, color: '#0e7490' },
            { id: 'lamp', slot: 2, label: 'Lamp', icon: 'lib:bulb', color: '#5b3a9e', action: { t: 'switch', via: 'ha', name: 'light.lamp' } },
            { id: 'plug', slot: 3, label: 'Plug', icon: 'lib:power', color: '#5b3a9e', action: { t: 'switch', name: 'Plug on' } },
            { id: 'temp', slot: 4, label: 'Temperature', live: 'ha', sc: 'sensor.temp', color: '#1b2433' },
            { id: 'bat', slot: 5, label: 'Battery', live: 'battery', color: '#1b2433' },
            { id: 'nx', slot: 6, label: 'Next page', icon: 'lib:right', action: { t: 'page', to: 'next' } },
            { id: 'go', slot: 7, label: 'Office', icon: 'lib:home', action: { t: 'profile', to: 'office' } },
            { id: 'neon', slot: 8, label: 'Neon', icon: 'lib:star', color: '#000000', style: 'd', action: { t: 'key', key: 'a' } },
            { id: 'odd', slot: 9, label: 'Odd icon', icon: 'lib:no-such-icon', action: { t: 'key', key: 'a' } },
            { id: 'far', slot: 30, label: 'Far away', action: { t: 'key', key: 'a' } },
          ],
        },
        { keys: [{ id: 'two', slot: 0, label: 'Page two' }] },
        { keys: [{ id: 'three', slot: 0, label: 'Page three' }] },
      ],
    },
    {
      id: 'calls', name: 'Calls', cols: 4, rows: 3, apps: ['Safari', 'com.example.mail'],
      pages: [{ keys: [{ id: 'mic', slot: 0, label: 'Mic', icon: 'lib:mic', color: '#12665a', action: { t: 'key', key: 'a' } }] }],
    },
    {
      id: 'office', name: 'Office', color: '#b8730a', cols: 6, rows: 3,
      pages: [{
        style: 'a',
        keys: [
          { id: 'save', slot: 0, label: 'Save', icon: 'lib:save', color: '#2563eb', action: { t: 'key', key: 's', mods: ['cmd'] } },
          { id: 'tile', slot: 1, label: 'Tile', icon: 'lib:search', color: '#15803d', style: 'g', action: { t: 'key', key: 'f' } },
          { id: 'plain', slot: 2, label: 'Plain', icon: 'emoji:🙂', color: '#9b1c1c', style: 'plain', action: { t: 'key', key: 'p' } },
        ],
      }],
    },
  ],
};

let srv, ha, browser;
before(async () => {
  ha = await startFakeHA('secret-token');
  srv = await startServer({
    deck: DECK,
    settings: { ha: { url: ha.url, token: 'secret-token' } },
    testbed: { battery: -1, front: { name: 'Finder', id: 'com.apple.finder' } },
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await srv?.stop();
  await ha?.stop();
});

const keyAt = (page, id) => page.locator(`.grid .key[data-k="${id}"]`);
const active = (page) => page.locator('.chip.on').textContent();
const dotIndex = (page) => page.locator('.dots i').evaluateAll((ds) => ds.findIndex((d) => d.classList.contains('on')));

test('arrows, swipes and page keys turn pages and cross into the next profile', async () => {
  const { context, page } = await pairedPage(browser, srv);
  const fingers = await touch(page);
  assert.equal(await page.locator('.dots i').count(), 3);
  await page.locator('.arrow[data-dir="1"]').tap();
  assert.equal(await dotIndex(page), 1);
  assert.equal(await keyAt(page, 'two').count(), 1);
  const s = await page.locator('#stage').boundingBox();
  const y = s.y + s.height / 2;
  await fingers.swipe(s.x + s.width - 50, y, s.x + 50, y);
  assert.equal(await dotIndex(page), 2);
  assert.equal(await toastText(page), '');
  // Forward from the last page: the next profile's first page, with its name as a toast.
  await page.locator('.arrow[data-dir="1"]').tap();
  assert.equal(await active(page), 'Calls');
  assert.equal(await toastText(page), 'Calls');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvProf')), '1');
  assert.equal(await page.locator('.nav .arrow').count(), 0);
  // Back from there: the previous profile's last page.
  await fingers.swipe(s.x + 50, y, s.x + s.width - 50, y);
  assert.equal(await active(page), 'Main');
  assert.equal(await dotIndex(page), 2);
  assert.equal(await toastText(page), 'Main · page 3');
  // A page key and a profile key act on the tablet alone.
  await page.locator('.arrow[data-dir="-1"]').tap();
  await page.locator('.arrow[data-dir="-1"]').tap();
  assert.equal(await dotIndex(page), 0);
  await keyAt(page, 'nx').tap();
  assert.equal(await dotIndex(page), 1);
  await page.locator('.arrow[data-dir="-1"]').tap();
  await keyAt(page, 'go').tap();
  assert.equal(await active(page), 'Office');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvProf')), '2');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('one profile: pages wrap, and a single page does not turn', async () => {
  const three = { version: 1, profiles: [{ id: 'p', name: 'Only', cols: 3, rows: 2, pages: [
    { keys: [{ id: 'a', slot: 0, label: 'A' }] }, { keys: [{ id: 'b', slot: 0, label: 'B' }] },
    { keys: [{ id: 'c', slot: 0, label: 'C' }] }] }] };
  const one = { version: 1, profiles: [{ id: 'p', name: 'Only', cols: 3, rows: 2, pages: [{ keys: [{ id: 'a', slot: 0, label: 'A' }] }] }] };
  for (const [deck, pages] of [[three, 3], [one, 1]]) {
    const s2 = await startServer({ deck });
    try {
      const { context, page } = await pairedPage(browser, s2);
      const fingers = await touch(page);
      const s = await page.locator('#stage').boundingBox();
      const y = s.y + s.height / 2;
      if (pages === 3) {
        await fingers.swipe(s.x + 50, y, s.x + s.width - 50, y);
        assert.equal(await dotIndex(page), 2);
        await fingers.swipe(s.x + s.width - 50, y, s.x + 50, y);
        assert.equal(await dotIndex(page), 0);
      } else {
        await fingers.swipe(s.x + s.width - 50, y, s.x + 50, y);
        assert.equal(await keyAt(page, 'a').count(), 1);
        assert.equal(await page.locator('.grid').evaluate((g) => g.className), 'grid');
      }
      assert.equal(await toastText(page), '');
      assert.deepEqual(page.orvErrors, []);
      await context.close();
    } finally {
      await s2.stop();
    }
  }
});

test('packing: keys outside the grid, phone widths and narrow profiles', async () => {
  const tablet = await pairedPage(browser, srv);
  assert.equal(await keyAt(tablet.page, 'far').count(), 0);
  assert.equal(await tablet.page.locator('.grid .key').count(), 18);
  await tablet.context.close();

  const phone = await pairedPage(browser, srv, { width: 390, height: 800, mobile: true });
  const { page } = phone;
  const cols = () => page.locator('#grid').evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
  assert.equal(await cols(), 3);
  assert.equal(await keyAt(page, 'far').count(), 1);
  assert.equal(await page.locator('.grid .key').count(), DECK.profiles[0].pages[0].keys.length);
  await screenshot(page, 'deck-phone-own-layout');
  // 400 to 559 pixels: four columns.
  await page.setViewportSize({ width: 470, height: 800 });
  await until(async () => (await cols()) === 4, 'four columns');
  // A four-column profile is never packed.
  await page.locator('.chip', { hasText: 'Calls' }).tap();
  assert.equal(await page.locator('#stage').evaluate((e) => e.classList.contains('packed')), false);
  assert.equal(await page.locator('.grid .key').count(), 12);
  assert.deepEqual(page.orvErrors, []);
  await phone.context.close();
});

test('a countdown timer starts, pauses, rings and starts again', async () => {
  const { context, page } = await pairedPage(browser, srv);
  await page.evaluate(() => { navigator.vibrate = (p) => { window.vibrated = p; return true; }; });
  const tea = keyAt(page, 'tea'), egg = keyAt(page, 'egg');
  const text = (k) => k.locator('.big').innerText();
  assert.equal(await text(tea), '1:30');
  await tea.tap();
  await until(async () => /^1:[0-2]\d$/.test(await text(tea)), 'the timer to run', 5000);
  await tea.tap();
  const paused = await text(tea);
  await page.waitForTimeout(1500);
  assert.equal(await text(tea), paused);

  assert.equal(await text(egg), '0:01');
  await egg.tap();
  await until(async () => (await text(egg)) === 'Done', 'the timer to end', 5000);
  assert.equal(await egg.evaluate((e) => e.classList.contains('ring')), true);
  assert.equal(await toastText(page), 'Timer finished');
  assert.deepEqual(await page.evaluate(() => window.vibrated), [300, 150, 300]);
  await egg.tap();
  assert.equal(await text(egg), '0:01');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('switch marks and readings follow the computer; pressing switches', async () => {
  // The state polls wait until the marks before the first answer are seen.
  let answer;
  const held = new Promise((r) => { answer = r; });
  const { context, page } = await pairedPage(browser, srv, undefined,
    (c) => c.route('**/api/state', async (route) => { await held; await route.continue(); }));
  const lamp = keyAt(page, 'lamp'), plug = keyAt(page, 'plug'), temp = keyAt(page, 'temp');
  const cls = (k) => k.evaluate((e) => e.className);
  await watchFlashes(page);
  assert.match(await cls(lamp), /\bswk\b/);
  assert.match(await cls(plug), /\bswk\b/);
  assert.doesNotMatch(await cls(lamp), /\b(on|off)\b/);
  answer();
  // The computer reads Home Assistant in the background; the poll brings the state and the reading.
  await until(async () => /\bon\b/.test(await cls(lamp)), 'the lamp to show on', 20000);
  await until(async () => /21\.5/.test(await temp.locator('.big').innerText()), 'the temperature', 20000);
  assert.equal(await keyAt(page, 'bat').locator('.big').innerText(), '—');
  // Pressing the lamp switches it over in Home Assistant.
  await lamp.tap();
  await until(async () => /\boff\b/.test(await cls(lamp)), 'the lamp to show off');
  await until(async () => (await flashes(page)).includes('lamp:ok'), 'the ok flash');
  assert.ok(ha.services.some((s) => s.id === 'light.lamp'));
  // A switch through Apple Shortcuts cannot work here: red flash, the sentence, the error mark.
  await plug.tap();
  await until(async () => (await toastText(page)).length > 0 && /\bswerr\b/.test(await cls(plug)), 'the plug error');
  assert.notEqual(await toastText(page), 'That key did not work.');
  await until(async () => (await flashes(page)).includes('plug:err'), 'the error flash');
  // Pressing a reading asks again.
  await temp.tap();
  assert.equal(await toastText(page), 'Asking sensor.temp…');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('key styles and icons', async () => {
  const { context, page } = await pairedPage(browser, srv);
  const neon = keyAt(page, 'neon');
  assert.match(await neon.evaluate((e) => e.className), /\bst-d\b/);
  assert.equal(await neon.evaluate((e) => e.style.getPropertyValue('--kc')), '#3ba4ff');
  assert.equal(await neon.locator('.ic.lib svg').count(), 1);
  // An unknown library icon draws no icon but keeps the label.
  assert.equal(await keyAt(page, 'odd').locator('.ic').count(), 0);
  assert.equal(await keyAt(page, 'odd').locator('.lb').textContent(), 'Odd icon');
  await page.locator('.chip', { hasText: 'Office' }).tap();
  const save = keyAt(page, 'save'), tile = keyAt(page, 'tile'), plain = keyAt(page, 'plain');
  assert.match(await save.evaluate((e) => e.className), /\bst-a\b/);
  assert.equal(await save.evaluate((e) => e.style.getPropertyValue('--kc')), '#2b72ff');
  assert.match(await save.evaluate((e) => e.style.getPropertyValue('--kt')), /^rgb\(/);
  assert.equal(await tile.locator('.tile .ic.lib').count(), 1);
  assert.equal(await tile.locator(':scope > .lb').textContent(), 'Tile');
  assert.doesNotMatch(await plain.evaluate((e) => e.className), /\bst-/);
  assert.equal(await plain.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(155, 28, 28)');
  await screenshot(page, 'deck-tablet-styles');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the profile follows the app in front, but a hand-picked one stays', async () => {
  const { context, page } = await pairedPage(browser, srv);
  const front = (name, id) => srv.setTestbed({ battery: -1, front: { name, id } });
  const waitPolls = () => page.waitForTimeout(3500);
  try {
    await waitPolls();
    assert.equal(await active(page), 'Main');
    front('Safari', 'com.apple.Safari');
    await until(async () => (await active(page)) === 'Calls', 'following Safari');
    assert.equal(await page.evaluate(() => localStorage.getItem('orvProf')), null);
    await page.locator('.chip', { hasText: 'Main' }).tap();
    await waitPolls();
    assert.equal(await active(page), 'Main');
    front('Safari Technology Preview', 'com.apple.SafariTechnologyPreview');
    await until(async () => (await active(page)) === 'Calls', 'following a longer name');
    await page.locator('.chip', { hasText: 'Main' }).tap();
    front('Safarix', 'com.example.safarix');
    await waitPolls();
    assert.equal(await active(page), 'Main');
    front('Post', 'COM.EXAMPLE.MAIL');
    await until(async () => (await active(page)) === 'Calls', 'following by identifier');
  } finally {
    front('Finder', 'com.apple.finder');
  }
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
