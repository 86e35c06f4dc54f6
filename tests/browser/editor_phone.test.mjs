// Editing on a phone and a tablet: page-style samples whose words stay whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot } from './harness.mjs';
import { withServer, editing, act, sheet } from './editor_helpers.mjs';
import { labelFaults } from './fit_helpers.mjs';

// Keys as a new layout has them: long words, two-word labels, icons, live values.
const LABELS = ['Safari', 'Mail', 'Calendar', 'Notes', 'Finder', 'Time', 'Copy', 'Paste', 'Undo', 'Screenshot',
  'Mission Control', 'CPU', 'Previous', 'Play / Pause', 'Next', 'Volume −', 'Volume +', 'Lock screen'];
const ICONS = ['', '', '', '', '', '', 'emoji:📋', 'emoji:📥', 'emoji:↩️', 'emoji:📸', 'emoji:🪟', '', 'emoji:⏮️',
  'emoji:⏯️', 'emoji:⏭️', 'emoji:🔉', 'emoji:🔊', 'emoji:🔒'];
const KEYS = LABELS.map((label, slot) => {
  const k = { id: 'k' + slot, slot, label, color: slot < 6 ? '#1b2433' : slot < 12 ? '#1f4e8c' : '#5b3a9e' };
  if (ICONS[slot]) k.icon = ICONS[slot];
  if (label === 'Time') k.live = 'clock';
  else if (label === 'CPU') k.live = 'cpu';
  else k.action = { t: 'key', key: 'a' };
  return k;
});
const NAMES = ['General', 'Video calls', 'Office', 'Photo editing', 'Music'];
const DECK = {
  version: 1,
  profiles: NAMES.map((name, i) => ({
    id: 'p' + i, name, cols: 6, rows: 3, pages: i ? [{ keys: KEYS.slice(0, 6) }] : [{ keys: KEYS }, { keys: [] }],
  })),
};
const SE = { width: 375, height: 667, mobile: true };
const SIZES = [['phone', SE], ['tablet', { width: 1024, height: 768 }], ['tablet-upright', { width: 768, height: 1024 }]];

const T = withServer(DECK);
test('the page-style samples keep their words whole', async () => {
  await T.reset();
  for (const [name, size] of SIZES) {
    const { context, page } = await editing(T.browser, T.srv, size);
    // Samples of the keys with the longest words.
    await page.evaluate(() => {
      const keys = window.ORV.S.deck.profiles[0].pages[0].keys;
      for (const k of keys) if (k.slot < 3) k.label = ['Screenshot', 'Calendar', 'Battery'][k.slot];
    });
    await act(page, 'pagestyle').tap();
    await sheet(page).waitFor();
    // Each label whole, or cut short with "…" where even the smallest letters do not fit: never broken.
    const shown = await sheet(page).locator('.stp .lb').allTextContents();
    assert.equal(shown.length, 12);
    shown.forEach((t, i) => {
      const word = ['Screenshot', 'Calendar', 'Battery'][i % 3];
      assert.ok(t === word || (t.endsWith('…') && word.startsWith(t.slice(0, -1))), `${name}: ${t}`);
    });
    assert.ok(shown.includes('Calendar') && shown.includes('Battery'), `${name}: ${shown}`);
    assert.deepEqual(await labelFaults(page, '.stp .lb'), [], name);
    await screenshot(page, `editor-sheet-pagestyle-${name}`);
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});
