// The layout editor's bars and stage: taps that open the key sheet, drags that move
// keys, swipes that turn pages, the page and profile buttons, and the computer's own
// editor page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { watchErrors, touch, centre, sleep, screenshot } from './harness.mjs';
import {
  withServer, editing, act, question, sheet, deckOf, cell, recordSaves, settled, probeKeySheet, PHONE,
} from './editor_helpers.mjs';

const DECK = {
  version: 1,
  profiles: [
    {
      id: 'main', name: 'Main', color: '#1f4e8c', cols: 6, rows: 3,
      pages: [
        {
          keys: [
            { id: 'a', slot: 0, label: 'Alpha', color: '#2563eb', home: { g: 0, r: 1, c: 1 }, action: { t: 'key', key: 'a' } },
            { id: 'b', slot: 2, label: 'Bravo', color: '#15803d', home: { g: 1, r: 0, c: 0 }, action: { t: 'key', key: 'b' } },
            { id: 'c', slot: 3, label: 'Charlie', color: '#a21caf', home: { g: 0, r: 2, c: 2 }, action: { t: 'key', key: 'c' } },
            { id: 'd', slot: 7, label: 'Delta <b>bold</b>', icon: 'lib:star' },
          ],
        },
        { keys: [{ id: 'e', slot: 0, label: 'Echo', action: { t: 'key', key: 'e' } }] },
      ],
    },
    { id: 'calls', name: 'Video calls', cols: 4, rows: 3, pages: [{ keys: [] }] },
  ],
};
const keysOn = (deck, g = 0) => Object.fromEntries(deck.profiles[0].pages[g].keys.map((k) => [k.id, k]));

const T = withServer(DECK);

test('taps open the key sheet for their slot; drags move and swap keys; swipes turn pages', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv, undefined, probeKeySheet);
  const fingers = await touch(page);
  const slots = () => page.evaluate(() => window.orvKeySheet.slice());
  // A label holding markup shows as text.
  assert.equal(await page.locator('#grid .key[data-k="d"] .lb').textContent(), 'Delta <b>bold</b>');

  const empty = await centre(cell(page, 1));
  await fingers.down(empty.x, empty.y);
  await fingers.move(empty.x + 5, empty.y + 5);
  await fingers.up(empty.x + 5, empty.y + 5);
  await cell(page, 0).tap();
  assert.deepEqual(await slots(), [1, 0]);
  // 12 to 60 pixels away opens nothing.
  await fingers.swipe(empty.x, empty.y, empty.x + 30, empty.y, 3);
  assert.deepEqual(await slots(), [1, 0]);

  // Alpha dragged onto Bravo: the two swap and lose their home; Charlie keeps his.
  const saves = recordSaves(page);
  const a = await centre(cell(page, 0)), b = await centre(cell(page, 2));
  await fingers.down(a.x, a.y);
  for (let i = 1; i <= 6; i++) await fingers.move(a.x + ((b.x - a.x) * i) / 6, a.y + ((b.y - a.y) * i) / 6);
  assert.equal(await page.locator('body > .key.ghost').count(), 1);
  assert.equal(await cell(page, 0).evaluate((e) => e.classList.contains('lifted')), true);
  assert.equal(await cell(page, 2).evaluate((e) => e.classList.contains('over')), true);
  await screenshot(page, 'editor-drag');
  // The page's time stands still over the two moves, so both fall within the
  // pause before saving however slow the machine is.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  await fingers.up(b.x, b.y);
  assert.equal(await page.locator('.ghost').count(), 0);
  let keys = keysOn(await deckOf(page));
  assert.deepEqual([keys.a.slot, keys.b.slot, keys.a.home, keys.b.home], [2, 0, undefined, undefined]);
  assert.deepEqual(keys.c.home, { g: 0, r: 2, c: 2 });
  assert.deepEqual(await slots(), [1, 0], 'a drag opens no sheet');

  // Charlie dragged onto an empty cell moves there.
  const c = await centre(cell(page, 3)), to = await centre(cell(page, 11));
  await fingers.swipe(c.x, c.y, to.x, to.y, 6);
  keys = keysOn(await deckOf(page));
  assert.deepEqual([keys.c.slot, keys.c.home], [11, undefined]);
  await page.clock.resume();
  await settled(page);
  assert.equal(saves.length, 1, 'the two moves within the pause are saved together');
  assert.deepEqual(keysOn((await T.srv.api('/api/deck')).deck).c.slot, 11);

  // A drag that ends outside any cell changes nothing.
  const d = await centre(cell(page, 7)), bar = await centre(page.locator('.editnav .pgl'));
  await fingers.swipe(d.x, d.y, bar.x, bar.y, 6);
  assert.equal(keysOn(await deckOf(page)).d.slot, 7);
  await sleep(500);
  assert.equal(saves.length, 1);

  // A sideways swipe from an empty cell turns the page; one that starts on a key drags it instead.
  const e1 = await centre(cell(page, 5));
  await fingers.swipe(e1.x, e1.y, e1.x - 200, e1.y + 20);
  assert.equal(await page.locator('.pgl').textContent(), 'Page 2 of 2');
  await fingers.swipe(e1.x - 200, e1.y + 20, e1.x, e1.y);
  assert.equal(await page.locator('.pgl').textContent(), 'Page 1 of 2');
  const k = await centre(cell(page, 7));
  await fingers.swipe(k.x, k.y, k.x - 200, k.y, 6);
  assert.equal(await page.locator('.pgl').textContent(), 'Page 1 of 2');
  assert.deepEqual(await slots(), [1, 0]);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a key dropped onto the key listed first on the page swaps places with it', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  const fingers = await touch(page);
  // Alpha comes first in the page's list of keys; Charlie is dropped onto it.
  assert.equal(DECK.profiles[0].pages[0].keys[0].id, 'a');
  const c = await centre(cell(page, 3)), a = await centre(cell(page, 0));
  await fingers.swipe(c.x, c.y, a.x, a.y, 6);
  const keys = keysOn(await deckOf(page));
  assert.deepEqual([keys.c.slot, keys.a.slot, keys.c.home, keys.a.home], [0, 3, undefined, undefined]);
  await settled(page);
  const stored = keysOn((await T.srv.api('/api/deck')).deck);
  assert.deepEqual([stored.c.slot, stored.a.slot], [0, 3]);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the bottom bar turns, adds and deletes pages; the chips pick profiles', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  const label = () => page.locator('.pgl').textContent();
  assert.equal(await act(page, 'undo').isDisabled(), true);
  await act(page, 'prev').tap();
  assert.equal(await label(), 'Page 2 of 2');
  await act(page, 'next').tap();
  assert.equal(await label(), 'Page 1 of 2');
  // "+ Page" inserts an empty page right after the current one and goes to it.
  await act(page, 'addpage').tap();
  assert.equal(await label(), 'Page 2 of 3');
  assert.deepEqual((await deckOf(page)).profiles[0].pages.map((p) => p.keys.length), [4, 0, 1]);
  // An empty page goes at once, to the page before it.
  await act(page, 'delpage').tap();
  assert.equal(await question(page).count(), 0);
  assert.equal(await label(), 'Page 1 of 2');
  // A page with keys asks first; Cancel keeps it.
  await act(page, 'delpage').tap();
  assert.equal(await question(page).locator('p').textContent(),
    'Delete page 1 and its 4 keys? (Undo brings it back.)');
  assert.equal(await question(page).locator('.mini.danger').textContent(), 'Delete page');
  await screenshot(page, 'editor-question');
  await question(page).locator('[data-act="no"]').click();
  assert.equal(await label(), 'Page 1 of 2');
  await act(page, 'next').tap();
  await act(page, 'delpage').tap();
  assert.equal(await question(page).locator('p').textContent(), 'Delete page 2 and its 1 key? (Undo brings it back.)');
  await question(page).locator('[data-act="yes"]').click();
  assert.equal(await label(), 'Page 1 of 1');
  assert.equal(await act(page, 'delpage').count(), 0);
  assert.equal(await act(page, 'prev').isDisabled(), true);
  // Another profile's chip picks it and remembers it; the active chip opens its sheet.
  await page.locator('.editbar .chip[data-prof="1"]').tap();
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Video calls ✎');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvProf')), '1');
  assert.equal(await act(page, 'grid').textContent(), '▦ Grid 4 × 3');
  await page.locator('.editbar .chip.on').tap();
  await sheet(page).waitFor();
  assert.equal(await sheet(page).locator('.sh-title').textContent(), 'Profile: Video calls');
  await page.keyboard.press('Escape');
  assert.equal(await sheet(page).count(), 0);
  // Undo puts the deleted page back.
  await page.locator('.editbar .chip[data-prof="0"]').tap();
  await act(page, 'undo').tap();
  assert.equal(await label(), 'Page 1 of 2');
  await settled(page);
  assert.deepEqual((await T.srv.api('/api/deck')).deck.profiles[0].pages.map((p) => p.keys.length), [4, 1]);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the editing bars at tablet and phone sizes', async () => {
  await T.reset();
  for (const [name, size] of [['tablet', undefined], ['phone', PHONE]]) {
    const { context, page } = await editing(T.browser, T.srv, size);
    const shown = (sel) => page.locator(sel).isVisible();
    const wide = name === 'tablet';
    assert.equal(await shown('.editbar .savest'), wide);
    assert.equal(await shown('.editnav .hint'), wide);
    assert.equal(await act(page, 'grid').innerText(), wide ? '▦ Grid 6 × 3' : '▦');
    assert.equal(await act(page, 'layout').innerText(), wide ? '⚙ Layout' : '⚙');
    assert.equal(await act(page, 'pagestyle').innerText(), '🎨 Page style: Classic');
    // Nothing in the bars is cut off or pushed out of the screen (the chip row scrolls).
    const out = await page.evaluate(() => [...document.querySelectorAll('.editbar > :not(.chips), .editnav > *')]
      .filter((e) => e.offsetParent && (e.getBoundingClientRect().right > innerWidth + 0.5 || e.scrollWidth > e.clientWidth + 1))
      .map((e) => e.textContent));
    assert.deepEqual(out, []);
    await screenshot(page, 'editor-bars-' + name);
    await context.close();
  }
});

test('the computer\'s editor page opens in editing with "Setup" and takes the mouse', async () => {
  await T.reset();
  const context = await T.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await probeKeySheet(context);
  const page = watchErrors(await context.newPage());
  await page.goto(T.srv.local + '/edit');
  await page.waitForSelector('.editbar');
  const last = page.locator('.editbar > :last-child');
  assert.equal(await last.textContent(), 'Setup');
  assert.equal(await last.getAttribute('href'), '/setup');
  assert.equal(await act(page, 'done').count(), 0);
  // A mouse drag moves a key; a click on an empty cell asks for the key sheet.
  const a = await centre(cell(page, 0)), to = await centre(cell(page, 5));
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
  assert.equal(keysOn(await deckOf(page)).a.slot, 5);
  await cell(page, 1).click();
  assert.deepEqual(await page.evaluate(() => window.orvKeySheet), [1]);
  await screenshot(page, 'editor-local');
  // The link leads to the setup page.
  await last.click();
  await page.waitForURL('**/setup');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
