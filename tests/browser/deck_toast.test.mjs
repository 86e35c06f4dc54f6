// Where the toast shows and how long: clear of the bottom bar and of a sheet's foot, gone 3.2 s after
// the latest message, and the editing message gone as soon as editing ends. The page's clock is
// driven by the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pairedPage, touch, centre, toastText, screenshot } from './harness.mjs';
import { withServer, act, sheet, fullPage } from './editor_helpers.mjs';
import { chooseKind } from './keysheet_helpers.mjs';
import { SIZES } from './fit_helpers.mjs';

const DECK = {
  version: 1,
  profiles: [{ id: 'main', name: 'Main', cols: 6, rows: 3, pages: [{ keys: fullPage(12) }, { keys: fullPage(2) }] }],
};
const EDITING = 'Editing — tap a key to change it, drag to move it. Tap Done when finished.';

const T = withServer(DECK);

// Whether the toast lies on the screen and above or below each bar given, over none of them.
async function clearOf(page, bars) {
  const t = await page.locator('#toast').boundingBox(), height = page.viewportSize().height;
  const boxes = await page.locator(bars).evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  return t.y >= 0 && t.y + t.height <= height && boxes.length > 0 &&
    boxes.every((b) => t.y + t.height <= b.top + 0.5 || t.y >= b.bottom - 0.5);
}

test('toasts keep clear of the bottom bar and a sheet\'s foot; they go 3.2 s after the latest; "Done" ends the editing one', async () => {
  await T.reset();
  for (const [name, size] of SIZES) {
    const { context, page } = await pairedPage(T.browser, T.srv, size, (c) => c.clock.install());
    await page.locator('.chip.pen[data-act="edit"]').waitFor();
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));  // from here the test moves time

    // On the deck, over the page dots.
    await page.evaluate(() => window.ORV.toast('That key did not work.'));
    assert.ok(await clearOf(page, '#app .nav'), `${name}: the deck's toast`);
    await page.clock.runFor(3100);
    assert.equal(await toastText(page), 'That key did not work.');
    await page.evaluate(() => window.ORV.toast('Calls'));
    await page.clock.runFor(3100);
    assert.equal(await toastText(page), 'Calls', 'a new message shows its own 3.2 s');
    await page.clock.runFor(150);
    assert.equal(await toastText(page), '');

    // A long press starts editing with its message, above the editing bar; "Done" soon after takes it away.
    const fingers = await touch(page), at = await centre(page.locator('#grid .key[data-k="k0"]'));
    await fingers.down(at.x, at.y);
    await page.clock.runFor(750);
    await fingers.up(at.x, at.y);
    assert.equal(await toastText(page), EDITING);
    assert.ok(await clearOf(page, '.editnav'), `${name}: the editing toast`);
    await screenshot(page, `toast-editing-${name}`);
    await page.clock.runFor(500);
    await act(page, 'done').tap();
    await page.waitForSelector('.chip.pen');
    assert.equal(await toastText(page), '', `${name}: the editing message outlived editing`);

    // In the key sheet, above its foot.
    await page.locator('.chip.pen[data-act="edit"]').tap();
    await page.clock.runFor(3300);
    await page.locator('#grid .key[data-slot="0"]').tap();
    await sheet(page).locator('.kfields').waitFor();
    await chooseKind(sheet(page), 'url');
    await sheet(page).locator('[data-act="save"]').click();
    assert.equal(await toastText(page), 'Type the web address.');
    assert.ok(await clearOf(page, '.sh-foot'), `${name}: the sheet's toast`);
    await screenshot(page, `toast-sheet-${name}`);
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});
