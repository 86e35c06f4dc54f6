// Shared steps of the key sheet's tests.
import assert from 'node:assert/strict';
import { TABLET_HOST, toastText } from './harness.mjs';
import { sheet, cell, hideToast } from './editor_helpers.mjs';

// Opens the key sheet of a cell of the current page and gives it once its fields are
// drawn and, a frame later, the suggestion lists are up to date.
export async function openKey(page, slot) {
  await cell(page, slot).tap();
  const s = sheet(page);
  await s.locator('.kfields').waitFor();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
  return s;
}

export const kindList = (s) => s.locator('select[name="what"]');
export const chooseKind = (s, kind) => kindList(s).selectOption(kind);
export const fieldsOf = (s) => s.locator('.kfields');
// The option values of a list in the sheet.
export const optionValues = (sel) => sel.locator('option').evaluateAll((os) => os.map((o) => o.value));

// "Save": gives the toast when the sheet stayed open, else ''.
export async function saveKey(page) {
  await hideToast(page);
  await sheet(page).locator('.sh-foot [data-act="save"]').click();
  if (await sheet(page).count()) {
    const t = await toastText(page);
    assert.notEqual(t, '', 'a sheet kept open says why');
    return t;
  }
  return '';
}

// The key in a slot of a layout's page.
export function keyAt(deck, slot, prof = 0, pg = 0) {
  return deck.profiles[prof].pages[pg].keys.find((k) => (k.slot || 0) === slot);
}

// The page sees a Mac: the layout reply names the system "mac".
export async function asMac(context) {
  await context.route('**/api/deck', async (route) => {
    const r = await fetch(route.request().url().replace(TABLET_HOST, '127.0.0.1'));
    await route.fulfill({ json: { ...(await r.json()), os: 'mac' } });
  });
}

// Apple Shortcuts as a Mac lists them; every request to open one is recorded in `opened`.
export async function withShortcuts(context, list, opened = []) {
  await context.route('**/api/shortcuts*', (route) => route.fulfill({ json: { supported: true, shortcuts: list } }));
  await context.route('**/api/shortcuts/open', (route) => {
    opened.push(route.request().postDataJSON());
    return route.fulfill({ json: { ok: true } });
  });
  return opened;
}
