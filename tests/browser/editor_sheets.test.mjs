// The layout editor's sheets for one profile: the grid size with the resize that
// puts keys back, the profile sheet, the page style; and how sheets and questions close.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, toastText, screenshot } from './harness.mjs';
import { withServer, editing, act, sheet, question, deckOf, settled, fullPage, sheetFits, PHONE } from './editor_helpers.mjs';

const picture = 'img:data:image/png;base64,iVBORw0KGgo=';
const DECK = {
  version: 1,
  profiles: [
    { id: 'full', name: 'Full', color: '#1f4e8c', cols: 6, rows: 3, pages: [{ style: 'a', keys: fullPage(18) }] },
    {
      id: 'spare', name: 'Spare', cols: 6, rows: 3,
      pages: [
        {
          keys: [
            { id: 'pic', slot: 0, label: 'Picture', icon: picture, fill: true },
            { id: 'x', slot: 1, label: 'Own style', style: 'd', live: 'clock' },
            { id: 'y', slot: 4, label: 'Lamp', action: { t: 'switch', via: 'ha', name: 'light.lamp' } },
          ],
        },
        { keys: [] },
      ],
    },
  ],
};
// Each page's keys as id@slot in slot order (a page's keys may come in any order).
const slotsOf = (P) => P.pages.map((pg) => pg.keys.slice().sort((a, b) => a.slot - b.slot).map((k) => k.id + '@' + k.slot));

const T = withServer(DECK, () => ({ testbed: { front: { name: 'Finder', id: 'com.apple.finder' } } }));

async function useSize(page, cols, rows, all) {
  await act(page, 'grid').tap();
  const s = sheet(page);
  await s.locator('select[name="cols"]').selectOption(String(cols));
  await s.locator('select[name="rows"]').selectOption(String(rows));
  if (all) await s.locator('input[name="all"]').check();
  await s.locator('[data-act="use"]').click();
  assert.equal(await sheet(page).count(), 0);
}

test('a full 6 × 3 page resized to 4 × 3 and back puts every key back; a page left empty stays', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  await act(page, 'grid').tap();
  const s = sheet(page);
  assert.equal(await s.locator('.sh-title').textContent(), 'Grid size');
  assert.match(await s.locator('.sh-body > p').first().textContent(), /^How many keys fit on one page of “Full”\. Bigger grids/);
  assert.deepEqual(await s.locator('.gp').allInnerTexts(), ['3 × 2\nSmall phone', '4 × 3\nPhone', '5 × 3\nLarge phone',
    '6 × 3\nSmall tablet', '6 × 4\niPad', '8 × 4\nLarge iPad', '8 × 5\nBig screen', '10 × 6\nLots of keys']);
  assert.equal(await s.locator('.gp.on').innerText(), '6 × 3\nSmall tablet');
  assert.equal(await s.locator('.gp.on .mg i').count(), 18);
  assert.equal(await s.locator('label.chk').innerText(), 'Use this size for all 2 profiles');
  await screenshot(page, 'editor-sheet-grid');
  // A preset sets both lists; the lists mark the preset of their size.
  await s.locator('.gp[data-c="4"][data-r="3"]').click();
  assert.deepEqual([await s.locator('select[name="cols"]').inputValue(), await s.locator('select[name="rows"]').inputValue()], ['4', '3']);
  await s.locator('select[name="rows"]').selectOption('4');
  assert.equal(await s.locator('.gp.on').count(), 0);
  await s.locator('select[name="cols"]').selectOption('6');
  assert.equal(await s.locator('.gp.on').innerText(), '6 × 4\niPad');
  await s.locator('[data-act="close"]').last().click();

  await useSize(page, 4, 3);
  let P = (await deckOf(page)).profiles[0];
  assert.deepEqual([P.cols, P.rows], [4, 3]);
  assert.deepEqual(slotsOf(P), [
    ['k0@0', 'k1@1', 'k2@2', 'k3@3', 'k6@4', 'k7@5', 'k8@6', 'k9@7', 'k12@8', 'k13@9', 'k14@10', 'k15@11'],
    ['k4@0', 'k5@1', 'k10@2', 'k11@3', 'k16@4', 'k17@5'],
  ]);
  assert.deepEqual(P.pages.map((pg) => pg.style), ['a', 'a'], 'the new page takes the style its keys came from');
  assert.deepEqual(P.pages[1].keys[0].home, { g: 0, r: 0, c: 4 });
  assert.equal(await act(page, 'grid').textContent(), '▦ Grid 4 × 3');

  await useSize(page, 6, 3);
  P = (await deckOf(page)).profiles[0];
  assert.deepEqual(slotsOf(P), [DECK.profiles[0].pages[0].keys.map((k) => k.id + '@' + k.slot)]);
  assert.equal(P.pages[0].style, 'a');

  // Both profiles at once: the page the user left empty stays, even last.
  await useSize(page, 3, 2, true);
  const d = await deckOf(page);
  assert.equal(d.profiles[0].pages.length, 3);
  assert.deepEqual(slotsOf(d.profiles[1]), [['pic@0', 'x@1', 'y@2'], []]);
  await useSize(page, 6, 3, true);
  await settled(page);
  const stored = (await T.srv.api('/api/deck')).deck;
  assert.deepEqual(stored.profiles.map(slotsOf), DECK.profiles.map(slotsOf));
  assert.ok(stored.profiles[0].pages[0].keys.every((k) => k.home), 'keys keep their home until moved by hand');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the grid chip opens the grid-size sheet outside editing too', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  await act(page, 'done').tap();
  await page.locator('.chip.pen[data-act="grid"]').tap();
  await sheet(page).locator('.gp', { hasText: 'Lots of keys' }).click();
  await sheet(page).locator('[data-act="use"]').click();
  assert.equal(await page.locator('.editbar').count(), 0);
  await until(async () => (await T.srv.api('/api/deck')).deck.profiles[0].cols === 10, 'the new size to be saved');
  assert.equal(await page.locator('.chip.pen[data-act="grid"]').textContent(), '▦10 × 6');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the profile sheet keeps its changes until "Save"; move, duplicate and delete act at once', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  await until(() => page.evaluate(() => window.ORV.S.frontName === 'Finder'), 'the app in front');
  await page.locator('.editbar .chip.on').tap();
  const s = sheet(page);
  await s.waitFor();
  assert.equal(await s.locator('.sh-title').textContent(), 'Profile: Full');
  assert.equal(await s.locator('.sw.on').getAttribute('data-c'), '#1f4e8c');
  assert.equal(await s.locator('.tags').textContent(), 'None');
  assert.equal(await s.locator('[data-act="left"]').isDisabled(), true);
  assert.equal(await s.locator('.lbl', { hasText: 'Smart home' }).count(), 0);
  await s.locator('input[name="name"]').fill('  Studio  ');
  await s.locator('.sw[data-c="#0e7490"]').click();
  await s.locator('select[name="cols"]').selectOption('4');
  for (const app of ['Safari', ' Safari ', '']) {
    await s.locator('input[name="app"]').fill(app);
    await s.locator('[data-act="addapp"]').click();
  }
  await s.locator('[data-act="addfront"]').click();
  await s.locator('[data-act="addfront"]').click();
  const tags = () => s.locator('.tag').evaluateAll((ts) => ts.map((t) => t.firstChild.textContent));
  assert.deepEqual(await tags(), ['Safari', 'Finder']);
  assert.equal(await s.locator('[data-act="addfront"]').textContent(), 'Add the app in front now (Finder)');
  await s.locator('.tag button').first().click();
  assert.deepEqual(await tags(), ['Finder']);
  await screenshot(page, 'editor-sheet-profile');
  // Cancel drops it all.
  await s.locator('.sh-foot [data-act="close"]').click();
  assert.equal((await deckOf(page)).profiles[0].name, 'Full');
  assert.equal(await act(page, 'undo').isDisabled(), true);

  await page.locator('.editbar .chip.on').tap();
  await s.locator('input[name="name"]').fill('  Studio  ');
  await s.locator('.sw.custom input').evaluate((i) => {
    i.value = '#ff8800';
    i.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal(await s.locator('.sw.on').count(), 0);
  await s.locator('input[name="app"]').fill('Photoshop');
  await s.locator('[data-act="addapp"]').click();
  await s.locator('select[name="cols"]').selectOption('4');
  await s.locator('[data-act="save"]').click();
  let P = (await deckOf(page)).profiles[0];
  assert.deepEqual([P.name, P.color, P.apps, P.cols, P.pages.length], ['Studio', '#ff8800', ['Photoshop'], 4, 2]);
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Studio ✎');

  // A profile without colour shows the first swatch and stores it.
  await page.locator('.editbar .chip[data-prof="1"]').tap();
  await page.locator('.editbar .chip.on').tap();
  assert.equal(await s.locator('.sw.on').getAttribute('data-c'), '#1f4e8c');
  assert.equal(await s.locator('.lbl', { hasText: 'Smart home' }).count(), 1);
  await s.locator('input[name="name"]').fill('   ');
  await s.locator('[data-act="save"]').click();
  P = (await deckOf(page)).profiles[1];
  assert.deepEqual([P.name, P.color], ['Profile', '#1f4e8c']);

  // Move left: it stays current and its place is remembered.
  await page.locator('.editbar .chip.on').tap();
  await s.locator('[data-act="left"]').click();
  assert.deepEqual((await deckOf(page)).profiles.map((p) => p.name), ['Profile', 'Studio']);
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Profile ✎');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvProf')), '0');
  // Duplicate: a copy with a new id right after it, current.
  await page.locator('.editbar .chip.on').tap();
  await s.locator('[data-act="dup"]').click();
  let d = await deckOf(page);
  assert.deepEqual(d.profiles.map((p) => p.name), ['Profile', 'Profile copy', 'Studio']);
  assert.match(d.profiles[1].id, /^p[0-9a-z]{1,7}$/);
  assert.deepEqual(d.profiles[1].pages, d.profiles[0].pages);
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Profile copy ✎');
  // Delete: the question first; Escape closes the question, then the sheet.
  await page.locator('.editbar .chip.on').tap();
  await s.locator('[data-act="del"]').click();
  assert.equal(await question(page).locator('p').textContent(),
    'Delete the profile “Profile copy” and all its keys? (Undo brings it back.)');
  await page.mouse.click(3, 3);
  assert.equal(await question(page).count(), 1, 'a tap beside it does not close it');
  await page.keyboard.press('Escape');
  assert.equal(await question(page).count(), 0);
  assert.equal(await sheet(page).count(), 1);
  await s.locator('[data-act="del"]').click();
  await question(page).locator('[data-act="yes"]').click();
  assert.equal(await sheet(page).count(), 0);
  d = await deckOf(page);
  assert.deepEqual(d.profiles.map((p) => p.name), ['Profile', 'Studio']);
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Profile ✎');
  await settled(page);
  assert.deepEqual((await T.srv.api('/api/deck')).deck.profiles.map((p) => p.name), ['Profile', 'Studio']);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the page-style sheet shows each style on the page\'s own keys and sets it', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  await act(page, 'pagestyle').tap();
  const s = sheet(page);
  assert.equal(await s.locator('.note').textContent(),
    'Choose how the keys on page 1 look. Other pages keep their own style. Keys that show a whole picture keep their picture.');
  assert.deepEqual(await s.locator('.stp b').allTextContents(), ['Classic', 'Pro Keys', 'Neon', 'App tiles']);
  assert.equal(await s.locator('.stp.on b').textContent(), 'Pro Keys');
  assert.deepEqual(await s.locator('.stp').first().locator('.key').evaluateAll((ks) => ks.map((k) => k.dataset.k)),
    ['k0', 'k1', 'k2']);
  assert.equal(await s.locator('.stp').nth(2).locator('.key.st-d').count(), 3);
  assert.equal(await s.locator('.noact').count(), 0);
  await screenshot(page, 'editor-sheet-pagestyle');
  await s.locator('.stp', { hasText: 'Neon' }).click();
  assert.equal(await sheet(page).count(), 0);
  assert.equal(await toastText(page), 'Page 1: Neon');
  assert.equal((await deckOf(page)).profiles[0].pages[0].style, 'd');
  await act(page, 'pagestyle').tap();
  await s.locator('.stp', { hasText: 'Classic' }).click();
  assert.equal('style' in (await deckOf(page)).profiles[0].pages[0], false);

  // The picture key is skipped and the key with a style of its own is drawn without it; demo keys fill up.
  await page.locator('.editbar .chip[data-prof="1"]').tap();
  await act(page, 'pagestyle').tap();
  assert.equal(await s.locator('.note').textContent(), 'Choose how the keys on page 1 look. Other pages keep their ' +
    'own style. 1 key has a style of its own and keeps it (change that in the key itself). Keys that show a whole ' +
    'picture keep their picture.');
  // (The on / off key shows the lamp; whether it is lit depends on when the computer last answered.)
  assert.deepEqual(await s.locator('.stp').nth(1).locator('.key').evaluateAll((ks) => ks.map((k) => k.dataset.k + ' ' +
    k.className.replace(/ (on|off|busy|swerr)\b/g, ''))), ['x key st-a', 'y key st-a swk', 'demo-save key st-a']);
  await s.locator('[data-act="close"]').last().click();
  await act(page, 'next').tap();
  await act(page, 'pagestyle').tap();
  assert.deepEqual(await s.locator('.stp').first().locator('.lb').allTextContents(), ['Save', 'Find', 'Play']);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the grid, profile and page-style sheets at phone size', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv, PHONE);
  for (const [name, open] of [['grid', () => act(page, 'grid').tap()], ['profile', () => page.locator('.editbar .chip.on').tap()],
    ['pagestyle', () => act(page, 'pagestyle').tap()]]) {
    await open();
    await sheet(page).waitFor();
    assert.deepEqual(await sheetFits(page), { inside: true, wide: [] }, name);
    await screenshot(page, 'editor-sheet-' + name + '-phone');
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
