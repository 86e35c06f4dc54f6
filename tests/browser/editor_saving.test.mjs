// The layout editor's saving: one save for quick changes, one more for changes made
// during a save, "Done" waiting for them, conflicts, refusals, an unreachable
// computer, and Undo with its bound for large layouts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, toastText, screenshot, countRequests, requestsSent } from './harness.mjs';
import {
  withServer, editing, act, status, recordSaves, holdSaves, settled, fullPage, SAVED, PHONE,
} from './editor_helpers.mjs';

const DECK = {
  version: 1,
  profiles: [
    { id: 'main', name: 'Main', color: '#1f4e8c', cols: 6, rows: 3, pages: [{ keys: fullPage(4) }] },
    { id: 'other', name: 'Other', cols: 4, rows: 3, pages: [{ keys: [] }] },
  ],
};
const pagesOf = (deck) => deck.profiles[0].pages.length;
const SAVE = '/api/deck/save';

const T = withServer(DECK);

// Stops the page's clock a second ahead of its time, so that changes made now fall
// within one pause before saving however slow the machine is.
async function stopClock(page) {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
}

test('quick changes are saved once; a change during a save is saved once more after it', async () => {
  const stamp = await T.reset();
  const { context, page } = await editing(T.browser, T.srv, undefined, countRequests);
  assert.equal(await status(page), SAVED);
  const saves = recordSaves(page);
  const hold = await holdSaves(page);
  await page.clock.install();
  await stopClock(page);
  for (let i = 0; i < 3; i++) await act(page, 'addpage').tap();
  assert.equal(await status(page), 'Saving…');
  await page.clock.runFor(349);
  assert.equal(await requestsSent(page, SAVE), 0, 'no save before the pause after the last change');
  await page.clock.resume();
  await hold.release(1);
  await settled(page);
  assert.equal(saves.length, 1);
  assert.equal(pagesOf(saves[0].deck), 4);
  assert.equal(saves[0].base, stamp);

  // Three changes while the next save is held: exactly one more save, with all of them.
  await act(page, 'addpage').tap();
  await until(() => hold.count() === 2, 'the second save');
  await stopClock(page);
  for (let i = 0; i < 3; i++) await act(page, 'addpage').tap();
  await page.clock.runFor(1000);
  assert.equal(await requestsSent(page, SAVE), 2, 'the pause has ended, and its save waits for the one under way');
  await page.clock.resume();
  assert.equal(saves.length, 2);
  await hold.release(2);
  await hold.release(3);
  await settled(page);
  assert.equal(saves.length, 3);
  assert.equal(pagesOf(saves[2].deck), 8);
  // Each save carried the stamp the one before it got, so none of them conflicted.
  assert.equal(pagesOf((await T.srv.api('/api/deck')).deck), 8);
  assert.ok(saves.every((b) => !('force' in b)));
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('"Done" during a save leaves editing once that save and the one queued behind it are answered', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv, undefined, countRequests);
  const hold = await holdSaves(page);
  await act(page, 'addpage').tap();
  await until(() => hold.count() === 1, 'the first save');
  await page.clock.install();
  await stopClock(page);
  await act(page, 'addpage').tap();
  await act(page, 'done').tap();
  await page.clock.runFor(1000);
  assert.equal(await requestsSent(page, SAVE), 1, 'the second save waits for the first');
  await page.clock.resume();
  assert.equal(hold.count(), 1);
  assert.equal(await page.locator('.editbar').count(), 1);
  await hold.release(1);
  await until(() => hold.count() === 2, 'the second save');
  assert.equal(await page.locator('.editbar').count(), 1);
  await hold.release(2);
  await page.waitForSelector('.editbar', { state: 'detached' });
  assert.equal(pagesOf((await T.srv.api('/api/deck')).deck), 3);
  // Without a save pending, "Done" leaves at once; Undo steps do not survive leaving.
  await page.locator('.chip.pen[data-act="edit"]').tap();
  assert.equal(await act(page, 'undo').isDisabled(), true);
  await act(page, 'done').tap();
  await page.waitForSelector('.editbar', { state: 'detached' });
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a conflict loads the latest layout, drops the change and empties Undo', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  const { deck } = await T.srv.api('/api/deck');
  deck.profiles[0].pages[0].keys[0].label = 'From elsewhere';
  assert.equal((await T.srv.api('/api/deck/save', { deck, base: deck.saved })).ok, true);
  await act(page, 'addpage').tap();
  await until(async () => (await toastText(page)) ===
    'The keys were changed on another device. Loading the latest layout.', 'the conflict toast');
  await until(async () => (await status(page)) === SAVED, 'the latest layout');
  assert.equal(await page.locator('#grid .key[data-k="k0"] .lb').textContent(), 'From elsewhere');
  assert.equal(await page.locator('.pgl').textContent(), 'Page 1 of 1');
  assert.equal(await act(page, 'undo').isDisabled(), true);
  assert.equal(await page.evaluate(() => window.ORV.S.saved), (await T.srv.api('/api/deck')).deck.saved);
  // The next change saves on top of the latest layout.
  await act(page, 'addpage').tap();
  await settled(page);
  const now = (await T.srv.api('/api/deck')).deck;
  assert.equal(pagesOf(now), 2);
  assert.equal(now.profiles[0].pages[0].keys[0].label, 'From elsewhere');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a refused or unanswered save keeps the change on screen, and the next change saves it', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  const answers = [
    [{ status: 400, body: { error: 'Not saved: at most 30 pages in a profile' } }, 'Not saved',
      'Not saved: at most 30 pages in a profile'],
    [{ status: 500, body: {} }, 'Not saved', 'Could not save the change.'],
    ['abort', 'Not saved — computer not reachable', 'The computer did not answer, so the change was not saved.'],
  ];
  let pages = 1;
  for (const [answer, want, said] of answers) {
    await page.route('**/api/deck/save', (r) => (answer === 'abort' ? r.abort('failed')
      : r.fulfill({ status: answer.status, contentType: 'application/json', body: JSON.stringify(answer.body) })),
    { times: 1 });
    await act(page, 'addpage').tap();
    pages++;
    await until(async () => (await status(page)) === want, want);
    assert.equal(await toastText(page), said);
    assert.equal(await page.locator('.pgl').textContent(), `Page ${pages} of ${pages}`);
    if (answer === 'abort') await screenshot(page, 'editor-not-reachable');
  }
  assert.equal(pagesOf((await T.srv.api('/api/deck')).deck), 1);
  await act(page, 'addpage').tap();
  await settled(page);
  assert.equal(pagesOf((await T.srv.api('/api/deck')).deck), 5);
  // Undo steps back one change at a time, and saves each step.
  await act(page, 'undo').tap();
  await act(page, 'undo').tap();
  await settled(page);
  assert.equal(pagesOf((await T.srv.api('/api/deck')).deck), 3);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a layout of pictures keeps the Undo steps its size allows', async () => {
  const picture = 'img:data:image/png;base64,' + 'A'.repeat(390000);
  const cases = [
    {
      // 36 pictures of 390 000 characters: about 14 million characters, so three steps.
      pictures(d) {
        d.profiles[0].pages[0].keys = fullPage(18, { icon: picture });
        d.profiles[1].pages[0].keys = fullPage(12, { icon: picture });
        d.profiles.push({ id: 'third', name: 'Third', cols: 6, rows: 1, pages: [{ keys: fullPage(6, { icon: picture }) }] });
      },
      changes: 5, kept: 3,
    },
    {
      // 5 pictures: about 2 million characters, room for 20 steps, so each of a dozen changes keeps its step.
      pictures(d) { d.profiles[0].pages[0].keys = fullPage(5, { icon: picture }); },
      changes: 12, kept: 12,
    },
  ];
  for (const { pictures, changes, kept } of cases) {
    const layout = structuredClone(DECK);
    pictures(layout);
    const { deck } = await T.srv.api('/api/deck');
    assert.equal((await T.srv.api('/api/deck/save', { deck: layout, base: deck.saved })).ok, true);
    const { context, page } = await editing(T.browser, T.srv, PHONE);
    for (let i = 0; i < changes; i++) await act(page, 'addpage').tap();
    assert.equal(await page.locator('.pgl').textContent(), `Page ${changes + 1} of ${changes + 1}`);
    let undone = 0;
    while (!(await act(page, 'undo').isDisabled())) {
      await act(page, 'undo').tap();
      undone++;
    }
    assert.equal(undone, kept);
    const left = changes + 1 - kept;
    assert.equal(await page.locator('.pgl').textContent(), `Page ${left} of ${left}`);
    await settled(page);
    assert.equal(pagesOf((await T.srv.api('/api/deck')).deck), left);
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
  await T.reset();
});

test('a large layout is saved whole: no character is lost where the request is cut into slices', async () => {
  // Runs of emoji (two UTF-16 units each) long enough to cross the slices of the request,
  // shifted by one unit in the second round so that a slice ends inside an emoji.
  const icon = 'emoji:' + '😀'.repeat(90000);
  for (const label of ['x', 'xy']) {
    const deck = structuredClone(DECK);
    deck.profiles[0].pages[0].keys = fullPage(6, { icon }).map((k, i) => (i ? k : { ...k, label }));
    const { deck: now } = await T.srv.api('/api/deck');
    assert.equal((await T.srv.api('/api/deck/save', { deck, base: now.saved })).ok, true);
    const { context, page } = await editing(T.browser, T.srv);
    await act(page, 'addpage').tap();
    await settled(page);
    const stored = (await T.srv.api('/api/deck')).deck;
    assert.equal(pagesOf(stored), 2);
    assert.deepEqual(stored.profiles[0].pages[0].keys.map((k) => k.icon === icon), [true, true, true, true, true, true]);
    assert.equal(stored.profiles[0].pages[0].keys[0].label, label);
    await context.close();
  }
  await T.reset();
});
