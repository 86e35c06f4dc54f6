// The deck page draws its keys first and fetches the editor after: the keys do not wait for
// editor.js, and once it is there the grid and edit chips and the long press come, without the
// keys being drawn again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pairedPage, touch, centre, until, sleep, screenshot } from './harness.mjs';
import { withServer, fullPage } from './editor_helpers.mjs';

const DECK = { version: 1, profiles: [{ id: 'main', name: 'Main', cols: 6, rows: 3, pages: [{ keys: fullPage(18) }] }] };
const T = withServer(DECK);

// Holds every request for editor.js until released; asked() tells whether the keys were in the page
// when it was asked for.
async function holdEditor(context) {
  const hold = { asked: null, release: null };
  const released = new Promise((r) => { hold.release = r; });
  await context.route('**/editor.js', async (route) => {
    hold.asked = await route.request().frame().evaluate(() => document.querySelectorAll('.grid .key').length);
    await released;
    await route.continue();
  });
  return hold;
}

test('the keys are drawn before the editor is fetched; the editor then adds its chips and the long press', async () => {
  await T.reset();
  for (const size of [{ width: 1024, height: 768 }, { width: 375, height: 667, mobile: true }]) {
    let hold;
    // The held editor.js, asked for before the load event when the deck comes quickly, holds
    // that event back: the opening waits for the document only.
    const { context, page } = await pairedPage(T.browser, T.srv, size, async (c) => { hold = await holdEditor(c); },
      'domcontentloaded');
    // The page itself does not load the editor ahead of the deck.
    assert.doesNotMatch(await (await fetch(T.srv.local + '/')).text(), /editor\.js/);
    await until(() => hold.asked !== null, 'editor.js to be asked for');
    assert.equal(hold.asked, 18, 'the keys were in the page first');
    assert.equal(await page.locator('.chip.pen').count(), 0);
    // Before the editor is there, a long press is only a press that does not come.
    const fingers = await touch(page), at = await centre(page.locator('#grid .key[data-k="k7"]'));
    await fingers.down(at.x, at.y);
    await sleep(900);
    await fingers.up(at.x + 30, at.y);
    assert.equal(await page.locator('.editbar').count(), 0);

    // The keys stay as drawn (and a phone's scrolled keys where they were) when the editor comes.
    await page.evaluate(() => {
      document.querySelector('#grid .key').orvMark = 1;
      document.getElementById('stage').scrollTop = 40;
    });
    const scrolled = await page.locator('#stage').evaluate((e) => e.scrollTop);
    hold.release();
    await page.locator('.chip.pen[data-act="edit"]').waitFor();
    assert.deepEqual(await page.evaluate(() => [document.querySelector('#grid .key').orvMark,
      document.getElementById('stage').scrollTop]), [1, scrolled]);
    await screenshot(page, `deck-editor-arrived-${size.width}`);
    await fingers.down(at.x, at.y);
    await sleep(900);
    await fingers.up(at.x, at.y);
    await page.waitForSelector('.editbar');
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});
