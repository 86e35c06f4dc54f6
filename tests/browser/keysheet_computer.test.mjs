// The key sheet on a computer that is not a Mac: on / off keys switched only by what can work
// there, and modifier boxes named for the keys they press; on a Mac both stay as they were.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeHA } from './harness.mjs';
import { withServer, editing, deckOf, settled } from './editor_helpers.mjs';
import { openKey, chooseKind, fieldsOf, saveKey, keyAt, asMac, optionValues } from './keysheet_helpers.mjs';

const SOFA = { t: 'switch', name: 'Sofa on', off: 'Sofa off', poll: 30 };
const MODS = [['cmd', 'shift'], ['ctrl'], ['cmd', 'ctrl', 'alt'], ['option'], undefined];
const DECK = {
  version: 1,
  profiles: [{
    id: 'main', name: 'Main', cols: 6, rows: 3,
    pages: [{
      keys: [
        { id: 'sofa', slot: 0, label: 'Sofa', action: SOFA },
        ...MODS.map((mods, i) => ({ id: 'm' + i, slot: 6 + i, label: 'Keys ' + i, action: { t: 'key', key: 'z', ...(mods ? { mods } : {}) } })),
      ],
    }],
  }],
};
const NONE_CONNECTED = 'On / off keys work through Home Assistant or Philips Hue, and neither is connected yet: ' +
  'on the computer, open Orvane’s setup page → Smart home.';

let fakeHA;
after(() => fakeHA?.stop());
const T = withServer(DECK, async () => {
  fakeHA = await startFakeHA('token-1');
  return { settings: { ha: { url: fakeHA.url, token: 'token-1' } } };
});

// The smart home the page is told of, in place of the computer's answer.
const hueOnly = async (c) => {
  await c.route('**/api/connections', (r) => r.fulfill({ json: { hue: { ip: '192.168.1.40' } } }));
  await c.route('**/api/hue/items', (r) => r.fulfill({ json: { items: [{ id: 'light:1', name: 'Lamp', kind: 'light' }] } }));
};
const noneConnected = (c) => c.route('**/api/connections', (r) => r.fulfill({ json: {} }));

test('a new on / off key offers only what can switch it: elsewhere than on a Mac the smart home connected', async () => {
  await T.reset();
  const CASES = [
    // computer, the page's set-up, the ways offered, the one chosen first, the warning, what saving without a device says
    ['Linux, Home Assistant connected', undefined, ['ha', 'hue'], 'ha', [], 'Choose the Home Assistant device.'],
    ['Linux, Hue paired', hueOnly, ['ha', 'hue'], 'hue', [], 'Choose the Hue light, room or scene.'],
    ['Linux, nothing connected', noneConnected, ['ha', 'hue'], 'ha', [NONE_CONNECTED], 'Choose the Home Assistant device.'],
    ['Mac', asMac, ['', 'ha', 'hue'], '', [], 'Type the name of the shortcut.'],
  ];
  for (const [what, prepare, ways, first, warnings, refusal] of CASES) {
    const { context, page } = await editing(T.browser, T.srv, undefined, prepare);
    const s = await openKey(page, 3);
    await chooseKind(s, 'switch');
    const via = fieldsOf(s).locator('select[name="via"]');
    assert.deepEqual(await optionValues(via), ways, what);
    assert.equal(await via.inputValue(), first, what);
    assert.deepEqual(await fieldsOf(s).locator('.note.warn').allTextContents(), warnings, what);
    assert.equal(await fieldsOf(s).locator('[data-act="make"]').count(), first ? 0 : 3, what);
    assert.equal(await saveKey(page), refusal, what);
    assert.deepEqual(page.orvErrors, [], what);
    await context.close();
  }
});

test('a stored Shortcuts on / off key still shows and saves as it is on Linux', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  let s = await openKey(page, 0);
  const via = fieldsOf(s).locator('select[name="via"]');
  assert.deepEqual(await optionValues(via), ['', 'ha', 'hue']);
  assert.equal(await via.inputValue(), '');
  assert.deepEqual(await fieldsOf(s).locator('input[name="name"], input[name="off"]').evaluateAll((fs) => fs.map((f) => f.value)),
    ['Sofa on', 'Sofa off']);
  assert.equal(await saveKey(page), '');
  await settled(page);
  assert.deepEqual(keyAt((await T.srv.api('/api/deck')).deck, 0).action, SOFA);
  // Another way chosen and then the first again: still offered while the sheet is open.
  s = await openKey(page, 0);
  await fieldsOf(s).locator('select[name="via"]').selectOption('ha');
  assert.deepEqual(await optionValues(fieldsOf(s).locator('select[name="via"]')), ['', 'ha', 'hue']);
  await page.keyboard.press('Escape');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the modifier boxes name the keys they press on Linux; stored names come back unchanged; a Mac keeps its words', async () => {
  await T.reset();
  const ticked = (s) => fieldsOf(s).locator('label.chk:has([name="mod"])').evaluateAll((ls) => ls.filter((l) => l.querySelector('input').checked)
    .map((l) => l.textContent));
  for (const [computer, prepare, words, shown] of [
    ['Linux', undefined, ['Ctrl', 'Alt', 'Shift'], [['Ctrl', 'Shift'], ['Ctrl'], ['Ctrl', 'Alt'], ['Alt'], []]],
    ['Mac', asMac, ['⌘ Command', '⌃ Control', '⌥ Option', '⇧ Shift'],
      [['⌘ Command', '⇧ Shift'], ['⌃ Control'], ['⌘ Command', '⌃ Control', '⌥ Option'], ['⌥ Option'], []]],
  ]) {
    await T.reset();
    const { context, page } = await editing(T.browser, T.srv, undefined, prepare);
    for (let i = 0; i < MODS.length; i++) {
      const s = await openKey(page, 6 + i);
      assert.deepEqual(await fieldsOf(s).locator('label.chk:has([name="mod"])').allTextContents(), words, computer);
      assert.deepEqual(await ticked(s), shown[i], `${computer} ${MODS[i]}`);
      assert.equal(await saveKey(page), '');
      assert.deepEqual(keyAt(await deckOf(page), 6 + i).action.mods, MODS[i], `${computer} ${MODS[i]} saved`);
    }
    if (computer === 'Linux') {
      // Unticking Ctrl takes both names it stands for; a new tick stores "ctrl".
      let s = await openKey(page, 8);
      await fieldsOf(s).locator('label.chk', { hasText: 'Ctrl' }).locator('input').uncheck();
      await saveKey(page);
      assert.deepEqual(keyAt(await deckOf(page), 8).action.mods, ['alt']);
      s = await openKey(page, 10);
      for (const word of ['Ctrl', 'Shift']) await fieldsOf(s).locator('label.chk', { hasText: word }).locator('input').check();
      await saveKey(page);
      assert.deepEqual(keyAt(await deckOf(page), 10).action.mods, ['ctrl', 'shift']);
    }
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});
