// The layout editor's whole-layout sheets: adding profiles (blank or ready-made),
// following the app in front, downloading and loading the layout, backups.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { until, toastText, screenshot } from './harness.mjs';
import { withServer, hideToast, editing, act, sheet, question, deckOf, status, settled, fullPage, sheetFits, PHONE, SAVED } from './editor_helpers.mjs';

const DECK = {
  version: 1,
  profiles: [{ id: 'main', name: 'Main <i>x</i>', color: '#1f4e8c', cols: 5, rows: 2, pages: [{ keys: fullPage(3) }] }],
};
const NOT_KEYS = 'That file does not contain Orvane keys.';
const today = () => {
  const d = new Date(), p = (n) => String(n).padStart(2, '0');
  return `${p(d.getDate())}-${p(d.getMonth() + 1)}-${d.getFullYear()}`;
};

const T = withServer(DECK);

test('new profiles get unique names: Work, Work 2, Work 3; ready-made ones are copied', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Main <i>x</i> ✎', 'a name holding markup shows as text');
  const { profiles: ready } = await T.srv.api('/api/starter');
  const s = sheet(page);
  for (const name of ['  Work ', 'Work', 'Work', '']) {
    await act(page, 'addprof').tap();
    await s.waitFor();
    if (name === 'Work') await screenshot(page, 'editor-sheet-addprofile');
    await s.locator('input[name="name"]').fill(name);
    await s.locator('[data-act="blank"]').click();
  }
  let d = await deckOf(page);
  assert.deepEqual(d.profiles.map((p) => p.name), ['Main <i>x</i>', 'Work', 'Work 2', 'Work 3', 'New profile']);
  const work = d.profiles[1];
  assert.deepEqual([work.color, work.cols, work.rows, work.pages], ['#2563eb', 5, 2, [{ keys: [] }]]);
  assert.notEqual(work.id, d.profiles[2].id);
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'New profile ✎');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvProf')), '4');

  // A ready-made profile: its keys counted on its first page; a deep copy with a new id.
  await act(page, 'addprof').tap();
  const buttons = s.locator('[data-act="ready"]');
  await buttons.first().waitFor();
  assert.deepEqual(await buttons.allTextContents(),
    ready.map((p) => `${p.name} (${(p.pages?.[0]?.keys || []).length} keys)`));
  await buttons.first().click();
  d = await deckOf(page);
  const copy = d.profiles[5];
  assert.equal(copy.name, ready[0].name);
  assert.deepEqual(copy.pages, ready[0].pages);
  assert.notEqual(copy.id, ready[0].id);
  await act(page, 'addprof').tap();
  await buttons.first().click();
  assert.equal((await deckOf(page)).profiles[6].name, ready[0].name + ' 2');
  await settled(page);
  assert.equal((await T.srv.api('/api/deck')).deck.profiles.length, 7);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('layout and backups: following, download, loading a file, going back to a day', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  await act(page, 'layout').tap();
  const s = sheet(page);
  await s.waitFor();
  assert.equal(await s.locator('.sh-title').textContent(), 'Layout and backups');
  // The reset above stored a backup for today.
  assert.deepEqual(await s.locator('[data-act="day"]').allTextContents(), [today()]);
  await screenshot(page, 'editor-sheet-layout');
  await s.locator('input[name="follow"]').check();
  assert.equal((await deckOf(page)).follow, true);
  assert.equal(await act(page, 'undo').isDisabled(), false);

  // The download: today's name, the layout indented by one space.
  const [download] = await Promise.all([page.waitForEvent('download'), s.locator('[data-act="download"]').click()]);
  assert.equal(download.suggestedFilename(), `Orvane keys ${today()}.json`);
  const text = readFileSync(await download.path(), 'utf8');
  assert.deepEqual(JSON.parse(text), await deckOf(page));
  assert.match(text, /^\{\n "version": 1,\n "profiles": \[\n  \{\n   "id": "main"/);

  // Files that are not layouts change nothing.
  const file = s.locator('input[name="file"]');
  for (const bad of ['not json', '{"deck": {"profiles": []}}', '{"profiles": "none"}', '[1, 2]', '{"profiles": [7]}']) {
    await file.setInputFiles({ name: 'bad.json', mimeType: 'application/json', buffer: Buffer.from(bad) });
    await until(async () => (await toastText(page)) === NOT_KEYS, NOT_KEYS + ' for ' + bad);
    assert.equal(await question(page).count(), 0);
    await hideToast(page);
  }
  // A file with the layout under "deck": the question, then the layout on the first profile's first page.
  const other = {
    version: 1, saved: 'old stamp',
    profiles: [{ id: 'o1', name: 'Loaded', cols: 3, rows: 2, pages: [{ keys: fullPage(2) }, { keys: [] }] }],
  };
  await file.setInputFiles({ name: 'mine.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify({ deck: other })) });
  await question(page).waitFor();
  assert.equal(await question(page).locator('p').textContent(),
    'Replace all your keys with the keys in “mine.json”? (Undo brings the current keys back.)');
  assert.equal(await question(page).locator('.mini.danger').textContent(), 'Replace keys');
  await question(page).locator('[data-act="yes"]').click();
  assert.equal(await sheet(page).count(), 0);
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Loaded ✎');
  await settled(page);
  const stored = (await T.srv.api('/api/deck')).deck;
  assert.equal(stored.profiles[0].name, 'Loaded');
  assert.equal(!!stored.follow, false, 'the loaded layout replaces all of it');

  // A file the computer refuses stays on screen unsaved; Undo takes it back.
  const wide = { version: 1, profiles: [{ id: 'w', name: 'Too wide', cols: 20, rows: 2, pages: [{ keys: [] }] }] };
  await act(page, 'layout').tap();
  await file.setInputFiles({ name: 'wide.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(wide)) });
  await question(page).locator('[data-act="yes"]').click();
  await until(async () => (await status(page)) === 'Not saved', 'the refusal');
  assert.equal(await toastText(page), 'Not saved: a grid can be 1–12 keys wide and 1–10 keys tall');
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Too wide ✎');
  await act(page, 'undo').tap();
  await settled(page);
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Loaded ✎');

  // Going back to today's backup: the layout as the day's last save left it.
  await act(page, 'layout').tap();
  await s.locator('[data-act="day"]').first().click();
  await question(page).waitFor();
  assert.equal(await question(page).locator('p').textContent(),
    `Replace all your keys with the keys from ${today()}? (Undo brings the current keys back.)`);
  await question(page).locator('[data-act="yes"]').click();
  assert.equal(await page.locator('.editbar .chip.on').textContent(), 'Loaded ✎');
  await settled(page);
  assert.equal(await status(page), SAVED);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('where the app in front cannot be known, the layout sheet says why under the switch', async () => {
  await T.reset();
  const why = 'In a Wayland session the desktop does not tell Orvane which app is in front, so profiles do not ' +
    'switch by themselves. They do in an X11 session.';
  T.srv.setTestbed({ frontLimit: why });
  try {
    for (const [size, name] of [[undefined, ''], [{ width: 375, height: 667, mobile: true }, '-phone'],
      [{ width: 768, height: 1024 }, '-portrait']]) {
      const { context, page } = await editing(T.browser, T.srv, size);
      await act(page, 'layout').tap();
      const s = sheet(page);
      await s.waitFor();
      const note = s.locator('label.chk + .note.warn');
      assert.equal(await note.textContent(), why);
      assert.deepEqual(await sheetFits(page), { inside: true, wide: [] });
      await screenshot(page, 'editor-sheet-layout-wayland' + name);
      assert.deepEqual(page.orvErrors, []);
      await context.close();
    }
  } finally {
    T.srv.setTestbed({});
  }
  // Where it can be known, no such note.
  const { context, page } = await editing(T.browser, T.srv);
  await act(page, 'layout').tap();
  await sheet(page).waitFor();
  assert.equal(await sheet(page).locator('.note.warn').count(), 0);
  await context.close();
});

test('the add-profile and layout sheets at phone size', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv, PHONE);
  for (const [name, a] of [['addprofile', 'addprof'], ['layout', 'layout']]) {
    await act(page, a).tap();
    await sheet(page).waitFor();
    assert.deepEqual(await sheetFits(page), { inside: true, wide: [] }, name);
    await screenshot(page, 'editor-sheet-' + name + '-phone');
    await sheet(page).locator('.x').click();
    assert.equal(await sheet(page).count(), 0);
  }
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
