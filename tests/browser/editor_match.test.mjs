// Matching a profile's smart-home keys to this home's devices, from the profile sheet:
// Home Assistant through a stand-in server, Hue through stand-in answers of the computer.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeHA, until, toastText } from './harness.mjs';
import { withServer, editing, act, sheet, deckOf, settled } from './editor_helpers.mjs';

const ha = (id, label, name, extra = {}) => ({ id, slot: 0, label, action: { t: 'ha', name }, ...extra });
const KEYS = [
  { id: 'lr', label: 'Living Room', action: { t: 'switch', via: 'ha', name: 'light.living_room' } },
  ha('sofa', 'Sofa', 'light.living_room'),
  ha('garage', 'Garage door', 'lock.garage'),
  ha('kitchen', 'Kitchen', 'light.kitchen'),
  { id: 'temp', label: 'Outside\ntemperature', live: 'ha', sc: 'sensor.outdoor_temp' },
  { id: 'desk', label: 'Desk lamp', action: { t: 'hue', name: 'light:9' } },
  ha('bed1', 'Bedroom', 'light.bed_old'),
  ha('bed2', 'Bedroom light', 'light.bedroom_x'),
  { id: 'plain', label: 'Copy', action: { t: 'key', key: 'c', mods: ['cmd'] } },
].map((k, i) => ({ ...k, slot: i }));
const DECK = {
  version: 1,
  profiles: [
    { id: 'home', name: 'Home', cols: 6, rows: 3, pages: [{ keys: KEYS }] },
    { id: 'work', name: 'Work', cols: 6, rows: 3, pages: [{ keys: [{ id: 'w', slot: 0, label: 'Word', action: { t: 'key', key: 'w' } }] }] },
  ],
};
const state = (id, name, s = 'on') => [id, { entity_id: id, state: s, attributes: { friendly_name: name } }];
const HUE_ITEMS = [{ id: 'group:2', name: 'Desk area', kind: 'room' }, { id: 'light:1', name: 'Desk lamp', kind: 'light' }];

let fakeHA;
after(() => fakeHA?.stop());
const T = withServer(DECK, async () => {
  fakeHA = await startFakeHA('secret-token');
  fakeHA.states = Object.fromEntries([
    state('cover.garage_door', 'Garage door', 'closed'),
    state('light.living_room_lamp', 'Living room lamp'),
    state('light.kitchen', 'Kitchen'),
    state('light.bedroom', 'Bedroom'),
    state('sensor.outside_temperature', 'Outside Temperature', '4.5'),
    state('switch.coffee', 'Coffee machine'),
  ]);
  return { settings: { ha: { url: fakeHA.url, token: 'secret-token' } } };
});

// The computer answers as if a Hue bridge were paired, with the items above.
async function withHue(context) {
  await context.route('**/api/connections', async (route) => {
    const r = await (await fetch(T.srv.local + '/api/connections')).json();
    await route.fulfill({ json: { ...r, hue: { ip: '192.0.2.9' } } });
  });
  await context.route('**/api/hue/items', (route) => route.fulfill({ json: { items: HUE_ITEMS } }));
}

async function match(page) {
  await page.locator('.editbar .chip.on').tap();
  await sheet(page).locator('[data-act="match"]').click();
  assert.equal(await sheet(page).count(), 0);
}

test('keys are pointed at the most similar device of a kind they may use, one device per key', async () => {
  const { context, page } = await editing(T.browser, T.srv, undefined, withHue);
  await page.locator('.editbar .chip.on').tap();
  await sheet(page).waitFor();
  assert.equal(await sheet(page).locator('.lbl', { hasText: 'Smart home' }).count(), 1);
  await sheet(page).locator('.x').click();
  await match(page);
  await until(async () => (await toastText(page)).startsWith('Matched'), 'the matching');
  assert.equal(await toastText(page), 'Matched 5 keys, 1 already worked. No match for: Garage door, Bedroom light' +
    ' — tap those keys to choose.');
  const keys = Object.fromEntries((await deckOf(page)).profiles[0].pages[0].keys.map((k) => [k.id, k]));
  const device = (k) => (k.live ? k.sc : k.action.name);
  assert.deepEqual(Object.fromEntries(Object.entries(keys).filter(([, k]) => k.live || k.action.t !== 'key')
    .map(([id, k]) => [id, device(k)])), {
    lr: 'light.living_room_lamp', // a whole word in common, of a kind a light key may use
    sofa: 'light.living_room_lamp', // no word in common, but the same old device as "Living Room"
    garage: 'lock.garage', // the cover has the same name but a lock is never pointed at a cover
    kitchen: 'light.kitchen', // already works
    temp: 'sensor.outside_temperature',
    desk: 'light:1', // a Hue light key is pointed at a light, not at the room of the same name
    bed1: 'light.bedroom', // first of two equal matches with different old devices
    bed2: 'light.bedroom_x',
  });
  assert.equal(keys.lr.action.via, 'ha');
  assert.equal(keys.lr.action.t, 'switch');
  // One change: one Undo puts every key back.
  await act(page, 'undo').tap();
  assert.deepEqual((await deckOf(page)).profiles[0].pages[0].keys, KEYS);
  await settled(page);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('without any smart-home connection matching changes nothing and says where to connect', async () => {
  const { context, page } = await editing(T.browser, T.srv);
  const saved = await T.srv.api('/api/connect/remove', { what: 'ha' });
  assert.equal(saved.status, 200);
  await match(page);
  await until(async () => (await toastText(page)) !== '' && !(await toastText(page)).startsWith('Editing'), 'the toast');
  assert.equal(await toastText(page),
    'Connect Home Assistant or the Hue Bridge first: on the computer, open the setup page → Smart home.');
  assert.equal(await act(page, 'undo').isDisabled(), true);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
