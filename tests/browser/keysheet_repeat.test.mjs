// "Repeat while held" in the key sheet: offered for a single key or a media key only,
// stored as the key member "repeat" when ticked and left out otherwise, so keys saved
// before it read as they did.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot } from './harness.mjs';
import { withServer, editing, sheet, deckOf, settled, hideToast, status, SAVED } from './editor_helpers.mjs';
import { openKey, kindList, chooseKind, fieldsOf, saveKey, keyAt, optionValues } from './keysheet_helpers.mjs';

const OLD_KEY = { id: 'old', slot: 2, label: 'Copy', icon: 'emoji:📋', color: '#2563eb', action: { t: 'key', key: 'c', mods: ['cmd'] } };
const DECK = {
  version: 1,
  profiles: [{
    id: 'main', name: 'Main', cols: 4, rows: 2,
    pages: [{
      keys: [
        { id: 'vol', slot: 0, label: 'Volume up', icon: 'emoji:🔊', color: '#2563eb', repeat: true, action: { t: 'media', media: 'volup' } },
        { id: 'right', slot: 1, label: 'Right', action: { t: 'key', key: 'right' } },
        OLD_KEY,
      ],
    }],
  }],
};
const T = withServer(DECK);
const box = (s) => fieldsOf(s).locator('input[name="repeat"]');
const stored = async (slot) => keyAt((await T.srv.api('/api/deck')).deck, slot);

test('the box shows for a single key or a media key only, not in the steps of a multi-step key', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  const s = await openKey(page, 5);
  for (const kind of await optionValues(kindList(s))) {
    await chooseKind(s, kind);
    assert.equal(await box(s).count(), kind === 'key' || kind === 'media' ? 1 : 0, kind);
  }
  await chooseKind(s, 'multi');
  await fieldsOf(s).locator('[data-act="stepadd"]').click();
  assert.equal(await fieldsOf(s).locator('select[name="step"]').last().inputValue(), 'key');
  assert.equal(await box(s).count(), 0, 'a step is never repeated by itself');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('ticked it is stored as repeat: true; unticked, or another kind, the member is left out', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  // A repeating key opens with the box ticked; unticked and saved, it loses the member.
  let s = await openKey(page, 0);
  assert.equal(await box(s).isChecked(), true);
  await box(s).uncheck();
  assert.equal(await saveKey(page), '');
  // An arrow key ticked and saved.
  s = await openKey(page, 1);
  assert.equal(await box(s).isChecked(), false);
  await box(s).check();
  assert.equal(await saveKey(page), '');
  await settled(page);
  assert.equal('repeat' in await stored(0), false);
  assert.equal((await stored(1)).repeat, true);
  // Another kind drops it, and the computer takes the layout; coming back, the box starts unticked.
  s = await openKey(page, 1);
  await chooseKind(s, 'url');
  await s.locator('input[name="url"]').fill('https://example.com');
  await chooseKind(s, 'media');
  assert.equal(await box(s).isChecked(), false);
  await chooseKind(s, 'url');
  await s.locator('input[name="url"]').fill('https://example.com');
  assert.equal(await saveKey(page), '');
  await settled(page);
  assert.equal(await status(page), SAVED);
  assert.deepEqual(await stored(1), { id: 'right', slot: 1, label: 'Right', action: { t: 'url', url: 'https://example.com' } });
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a key saved before the box existed is saved again unchanged', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  await openKey(page, 2);
  assert.equal(await box(sheet(page)).isChecked(), false);
  assert.equal(await saveKey(page), '');
  await settled(page);
  assert.deepEqual(keyAt(await deckOf(page), 2), OLD_KEY);
  assert.deepEqual(await stored(2), OLD_KEY);
  await context.close();
});

test('screenshots: the key sheet with its box at iPhone and iPad sizes', async () => {
  await T.reset();
  for (const size of [{ width: 375, height: 667, mobile: true }, { width: 1024, height: 768 }, { width: 768, height: 1024 }]) {
    const { context, page } = await editing(T.browser, T.srv, size);
    const s = await openKey(page, 0);
    await box(s).scrollIntoViewIfNeeded();
    await hideToast(page);
    await screenshot(page, `keysheet-repeat-${size.width}`);
    await context.close();
  }
});
