// The key sheet on a computer that is not a Mac: modifier boxes named for the keys they press;
// on a Mac they stay as they were.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeHA } from './harness.mjs';
import { withServer, editing, deckOf } from './editor_helpers.mjs';
import { openKey, fieldsOf, saveKey, keyAt, asMac } from './keysheet_helpers.mjs';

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

let fakeHA;
after(() => fakeHA?.stop());
const T = withServer(DECK, async () => {
  fakeHA = await startFakeHA('token-1');
  return { settings: { ha: { url: fakeHA.url, token: 'token-1' } } };
});

test('the modifier boxes name the keys they press on Linux; stored names come back unchanged; a Mac keeps its words', async () => {
  await T.reset();
  const ticked = (s) => fieldsOf(s).locator('label.chk').evaluateAll((ls) => ls.filter((l) => l.querySelector('input').checked)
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
      assert.deepEqual(await fieldsOf(s).locator('label.chk').allTextContents(), words, computer);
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
