// The key sheet's other buttons: "Try it", "Make / change in Shortcuts", the computer's
// file chooser in its own editor page; pictures shrunk in the browser; answers that
// arrive after the sheet closed; and the sheet's look at tablet and phone sizes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, sleep, toastText, watchErrors, screenshot } from './harness.mjs';
import { withServer, editing, act, sheet, deckOf, settled, cell, recordSaves, hideToast, sheetFits, PHONE } from './editor_helpers.mjs';
import { openKey, chooseKind, fieldsOf, saveKey, keyAt, asMac, withShortcuts } from './keysheet_helpers.mjs';

const DECK = {
  version: 1,
  profiles: [
    {
      id: 'main', name: 'Main', cols: 6, rows: 3,
      pages: [
        {
          keys: [
            { id: 'copy', slot: 0, label: 'Copy', icon: 'emoji:📋', color: '#2563eb', action: { t: 'key', key: 'c', mods: ['cmd'] } },
            { id: 'two', slot: 1, label: 'Two files', action: { t: 'multi', steps: [{ t: 'open', path: '/a.txt' }, { t: 'open', path: '/b.txt' }] } },
            { id: 'sofa', slot: 2, label: 'Sofa', color: '#b8730a', action: { t: 'switch', name: 'Sofa on', off: 'Sofa off', poll: 30 } },
            { id: 'tea', slot: 3, label: 'Tea', color: '#12665a', live: 'timer', secs: 240 },
            { id: 'hook', slot: 4, label: 'Webhook', icon: 'lib:globe', color: '#5b3a9e', style: 'd',
              action: { t: 'web', method: 'POST', url: 'https://hooks.example/x', text: '{"value1": "hi"}', hdr: 'X-Token: 1' } },
            { id: 'desk', slot: 5, label: 'Desk\nlamp', icon: 'lib:bulb', color: '#15803d', action: { t: 'hue', name: 'light:1' } },
            { id: 'next', slot: 6, label: 'Next', action: { t: 'page', to: 'next' } },
          ],
        },
        { keys: [] },
      ],
    },
  ],
};
const T = withServer(DECK, () => ({ testbed: { apps: [{ name: 'Safari', path: '/Applications/Safari.app' }] } }));

const calls = (name) => T.srv.calls().filter((c) => c.call === name);
async function toastIs(page, text) {
  await until(async () => (await toastText(page)) === text, `the message “${text}”`);
}

test('"Try it" runs the action as the form shows it, once, without changing the layout', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  const saves = recordSaves(page), tries = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/try')) tries.push(r.postDataJSON()); });
  const before = calls('postKey').length;
  const s = await openKey(page, 0);
  await s.locator('[data-act="try"]').click();
  await toastIs(page, 'Done — that is what the key will do');
  await fieldsOf(s).locator('[name="key"]').selectOption('v');
  await hideToast(page);
  await s.locator('[data-act="try"]').click();
  await toastIs(page, 'Done — that is what the key will do');
  assert.deepEqual(calls('postKey').slice(before).map((c) => [c.code, c.flags]), [[8, 0x100000], [9, 0x100000]]);
  assert.deepEqual(tries, [{ t: 'key', key: 'c', mods: ['cmd'] }, { t: 'key', key: 'v', mods: ['cmd'] }]);
  // What the computer refuses, and what never reaches it.
  await chooseKind(s, 'url');
  await hideToast(page);
  await s.locator('[data-act="try"]').click();
  await toastIs(page, 'no web address');
  for (const [kind, text] of [['none', 'Choose what the key does first.'], ['live', 'Live keys only show information.'],
    ['page', 'This key moves the deck — it works once saved.'], ['profile', 'This key moves the deck — it works once saved.']]) {
    await chooseKind(s, kind);
    await hideToast(page);
    await s.locator('[data-act="try"]').click();
    assert.equal(await toastText(page), text);
  }
  assert.equal(tries.length, 3);
  await context.route('**/api/try', (route) => route.abort());
  await chooseKind(s, 'media');
  await hideToast(page);
  await s.locator('[data-act="try"]').click();
  await toastIs(page, 'The computer did not answer.');
  assert.equal(await sheet(page).count(), 1);
  await page.keyboard.press('Escape');
  assert.deepEqual(await deckOf(page), (await T.srv.api('/api/deck')).deck);
  assert.deepEqual(saves, []);
  assert.equal(await act(page, 'undo').isDisabled(), true);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('"Make / change in Shortcuts" opens a known shortcut, makes a new one, and takes the list again 8 s later', async () => {
  await T.reset();
  const opened = [];
  let list = [{ name: 'Good Night', folder: 'Home' }];
  const { context, page } = await editing(T.browser, T.srv, undefined, async (c) => {
    await asMac(c);
    await withShortcuts(c, list, opened);
  });
  const s = await openKey(page, 10);
  assert.deepEqual(await page.locator('#orv-sc option').evaluateAll((os) => os.map((o) => [o.value, o.textContent])), [['Good Night', 'Home']]);
  await chooseKind(s, 'shortcut');
  const make = fieldsOf(s).locator('[data-act="make"]');
  assert.equal(await make.getAttribute('title'), 'Opens the Shortcuts app on the Mac');
  await make.click();
  assert.equal(await toastText(page), 'Type a name for the shortcut first.');
  await fieldsOf(s).locator('[name="name"]').fill('  Good Night ');
  await make.click();
  await toastIs(page, 'Opened “Good Night” in Shortcuts on the Mac.');

  // A new shortcut: the list is asked for afresh 8 seconds later and the suggestions follow it.
  const fresh = [];
  page.on('request', (r) => { if (r.url().includes('/api/shortcuts?fresh=1')) fresh.push(r.url()); });
  await page.clock.install();
  // The page's time stands still until the test moves it, however slow the machine.
  await page.clock.pauseAt(Date.now() + 1000);
  await fieldsOf(s).locator('[name="name"]').fill('good night');
  await make.click();
  await toastIs(page, 'Shortcuts opened on the Mac with a new shortcut “good night”. Add a Control Home step, then come back.');
  list.push({ name: 'good night' });
  await page.clock.runFor(7900);
  assert.deepEqual(fresh, []);
  await page.clock.runFor(200);
  await until(async () => (await page.locator('#orv-sc option').count()) === 2, 'the new suggestions');
  assert.equal(fresh.length, 1);
  assert.deepEqual(opened, [{ name: 'Good Night', do: 'edit' }, { name: 'good night', do: 'create' }]);
  await page.clock.resume();

  // Each make button takes the field beside it; a refusal shows the computer's sentence.
  await chooseKind(s, 'switch');
  await fieldsOf(s).locator('[name="off"]').fill('Lamp off');
  await fieldsOf(s).locator('.row', { has: page.locator('[name="off"]') }).locator('[data-act="make"]').click();
  await until(() => opened.length === 3, 'the third request');
  assert.deepEqual(opened[2], { name: 'Lamp off', do: 'create' });
  await context.unroute('**/api/shortcuts/open');
  await context.route('**/api/shortcuts/open', (route) => route.fulfill({ status: 500, json: { error: 'shortcuts: not allowed' } }));
  await hideToast(page);
  await fieldsOf(s).locator('[data-act="make"]').first().click();
  assert.equal(await toastText(page), 'Type a name for the shortcut first.');
  await fieldsOf(s).locator('[name="name"]').fill('Lamp');
  await fieldsOf(s).locator('[data-act="make"]').first().click();
  await toastIs(page, 'shortcuts: not allowed');
  await context.unroute('**/api/shortcuts/open');
  await context.route('**/api/shortcuts/open', (route) => route.fulfill({ status: 500, body: 'oops' }));
  await hideToast(page);
  await fieldsOf(s).locator('[data-act="make"]').first().click();
  await toastIs(page, 'Shortcuts could not be opened.');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

// The computer's own editor page, in a desktop browser.
async function localEditor() {
  const context = await T.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = watchErrors(await context.newPage());
  await page.goto(T.srv.local + '/edit');
  await page.waitForSelector('.editbar');
  return { context, page };
}

test('"Choose a file…" on the computer fills the path of the step it belongs to; a tablet gets the tip instead', async () => {
  await T.reset();
  T.srv.setTestbed({ choose: '/Users/me/second.pdf' });
  const { context, page } = await localEditor();
  const chooserMethods = [];
  page.on('request', (r) => { if (r.url().includes('/api/choose')) chooserMethods.push(r.method()); });
  await cell(page, 1).click();
  const steps = fieldsOf(sheet(page)).locator('.step');
  await steps.nth(1).locator('[data-act="choose"][data-kind="file"]').click();
  await until(async () => (await steps.nth(1).locator('[name="path"]').inputValue()) === '/Users/me/second.pdf', 'the chosen path');
  assert.equal(await steps.nth(0).locator('[name="path"]').inputValue(), '/a.txt');
  assert.deepEqual(calls('choosePath').at(-1), { call: 'choosePath', folder: false });
  // A cancelled chooser changes nothing and says nothing.
  T.srv.setTestbed({ choose: null });
  await hideToast(page);
  await steps.nth(0).locator('[data-act="choose"][data-kind="folder"]').click();
  await until(() => calls('choosePath').at(-1).folder === true, 'the folder chooser');
  await sleep(300);
  assert.equal(await steps.nth(0).locator('[name="path"]').inputValue(), '/a.txt');
  assert.equal(await toastText(page), '');
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 1).action.steps, [{ t: 'open', path: '/a.txt' }, { t: 'open', path: '/Users/me/second.pdf' }]);
  // The key's own path field, for a file or folder key.
  T.srv.setTestbed({ choose: '/Users/me/Projects' });
  await cell(page, 12).click();
  await chooseKind(sheet(page), 'open');
  await fieldsOf(sheet(page)).locator('[data-kind="folder"]').click();
  await until(async () => (await fieldsOf(sheet(page)).locator('[name="path"]').inputValue()) === '/Users/me/Projects', 'the folder');
  assert.equal(await sheet(page).locator('.pvbox .noact').count(), 0);
  // The chooser acts on the computer, so it is asked for with POST, never a plain GET.
  assert.deepEqual(chooserMethods, ['POST', 'POST', 'POST']);
  assert.deepEqual(page.orvErrors, []);
  await context.close();

  const tablet = await editing(T.browser, T.srv);
  const s = await openKey(tablet.page, 1);
  assert.equal(await s.locator('[data-act="choose"]').count(), 0);
  assert.deepEqual(await s.locator('.step .note').allTextContents(), Array(2).fill(
    'Tip: picking a file is easiest on the computer — open “Edit keys…” from the Orvane icon there.'));
  await tablet.context.close();
});

// A PNG drawn in the page: w × h pixels of one colour.
async function pngOf(page, w, h) {
  const data = await page.evaluate(([w, h]) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = '#ff0000';
    g.fillRect(0, 0, w, h);
    return c.toDataURL('image/png').split(',')[1];
  }, [w, h]);
  return { name: `red-${w}x${h}.png`, mimeType: 'image/png', buffer: Buffer.from(data, 'base64') };
}
// A key's picture decoded in the page: its size and the opacity of the given points.
function pictureOf(page, icon, points) {
  return page.evaluate(([src, points]) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      resolve({ size: [img.width, img.height], alpha: points.map(([x, y]) => g.getImageData(x, y, 1, 1).data[3]) });
    };
    img.src = src;
  }), [icon.slice(4), points]);
}

test('a picture is shrunk in the browser to 192 × 192, centred with transparent edges; one that cannot be read is refused', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  let s = await openKey(page, 0);
  await s.locator('.itabs .tab', { hasText: 'Picture' }).click();
  assert.equal(await s.locator('.ipanel .note').textContent(), 'Any picture or logo. It is shrunk to key size and kept inside your layout.');
  assert.equal(await s.locator('input[name="fill"]').count(), 0);
  // Wide: 400 × 100 becomes 192 × 48 in the middle.
  await s.locator('input[name="pic"]').setInputFiles(await pngOf(page, 400, 100));
  await toastIs(page, 'Picture added');
  await s.locator('input[name="fill"]').check();
  assert.equal(await s.locator('.pvbox img.full').count(), 1);
  assert.equal(await saveKey(page), '');
  let k = keyAt(await deckOf(page), 0);
  assert.match(k.icon, /^img:data:image\/png;base64,/);
  assert.equal(k.fill, true);
  assert.deepEqual(await pictureOf(page, k.icon, [[96, 60], [96, 96], [1, 96], [96, 131], [190, 110]]),
    { size: [192, 192], alpha: [0, 255, 255, 0, 255] });
  // Small and tall: 16 × 32 is enlarged to 96 × 192.
  s = await openKey(page, 12);
  await s.locator('.itabs .tab', { hasText: 'Picture' }).click();
  await s.locator('input[name="pic"]').setInputFiles(await pngOf(page, 16, 32));
  await toastIs(page, 'Picture added');
  assert.equal(await saveKey(page), '');
  k = keyAt(await deckOf(page), 12);
  assert.deepEqual(await pictureOf(page, k.icon, [[47, 10], [49, 0], [96, 191], [143, 96], [145, 96]]),
    { size: [192, 192], alpha: [0, 255, 255, 255, 0] });
  // Not a picture: the toast, and the previous icon stays.
  const wide = keyAt(await deckOf(page), 0).icon;
  s = await openKey(page, 0);
  await hideToast(page);
  await s.locator('input[name="pic"]').setInputFiles({ name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
  await toastIs(page, 'That picture could not be opened.');
  assert.equal(await s.locator('input[name="fill"]').isChecked(), true);
  assert.equal(await saveKey(page), '');
  assert.equal(keyAt(await deckOf(page), 0).icon, wide);
  await settled(page);
  assert.equal(keyAt((await T.srv.api('/api/deck')).deck, 0).icon, wide);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('answers that arrive after the sheet closed change nothing', async () => {
  await T.reset();
  // The lists: a sheet asked for while editing ends does not open afterwards.
  const held = [];
  const tablet = await editing(T.browser, T.srv, undefined, (c) => c.route('**/api/apps', (route) => {
    held.push(route);
  }));
  await cell(tablet.page, 0).tap();
  await until(() => held.length === 1, 'the app list request');
  await act(tablet.page, 'done').tap();
  await held[0].continue();
  await sleep(300);
  assert.equal(await sheet(tablet.page).count(), 0);
  assert.deepEqual(tablet.page.orvErrors, []);
  await tablet.context.close();

  // A path chosen on the computer after the sheet was closed.
  T.srv.setTestbed({ choose: '/late.txt' });
  const { context, page } = await localEditor();
  const saves = recordSaves(page), chooser = [];
  await context.route('**/api/choose*', (route) => { chooser.push(route); });
  await cell(page, 1).click();
  await fieldsOf(sheet(page)).locator('.step').nth(1).locator('[data-kind="file"]').click();
  await until(() => chooser.length === 1, 'the chooser request');
  assert.equal(chooser[0].request().method(), 'POST');
  await page.keyboard.press('Escape');
  await chooser[0].continue();
  await sleep(300);
  await cell(page, 1).click();
  assert.equal(await fieldsOf(sheet(page)).locator('.step').nth(1).locator('[name="path"]').inputValue(), '/b.txt');
  assert.deepEqual(saves, []);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the key sheet of several kinds fits and looks finished at tablet and phone sizes', async () => {
  await T.reset();
  for (const [size, name] of [[undefined, 'tablet'], [PHONE, 'phone']]) {
    const { context, page } = await editing(T.browser, T.srv, size, asMac);
    // [slot, screenshot name, what to show: the top of the sheet or the fields of what it does]
    const SHOTS = [[0, 'emoji', 'top'], [1, 'multi', 'fields'], [2, 'switch', 'fields'], [3, 'timer', 'fields'],
      [4, 'web', 'top'], [4, 'web-fields', 'fields'], [5, 'hue', 'fields'], [5, 'iconset', 'icons'], [12, 'new', 'top']];
    for (const [slot, shot, where] of SHOTS) {
      const s = await openKey(page, slot);
      if (where === 'icons') await s.locator('.itabs .tab', { hasText: 'Icon set' }).click();
      if (where !== 'top') await s.locator(where === 'icons' ? '.itabs' : 'select[name="what"]').evaluate((e) => e.scrollIntoView());
      assert.deepEqual(await sheetFits(page), { inside: true, wide: [] }, shot + ' ' + name);
      await screenshot(page, `keysheet-${shot}-${name}`);
      await page.keyboard.press('Escape');
    }
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});
