// The deck page's top bar and its hand-over to the layout editor, seen through a recording stand-in
// for the editor: the grid and edit chips, the long press, touches and taps while editing, the
// computer's own editor page, narrow screens and the scrolling chip row.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, launchBrowser, pairedPage, watchErrors, touch, centre, until, toastText, sleep, screenshot, withEditor,
} from './harness.mjs';

const names = ['Main', 'Video calls', 'Photo editing', 'Music studio', 'Writing', 'Spreadsheets', 'Games', 'Last one'];
const DECK = {
  version: 1,
  profiles: names.map((name, i) => ({
    id: 'p' + i, name, cols: 6, rows: 3,
    pages: [{
      keys: i ? [] : [
        { id: 'a', slot: 0, label: 'Letter A', action: { t: 'key', key: 'a' } },
        { id: 'bare', slot: 1, label: 'Bare' },
      ],
    }],
  })),
};
const EDITING_TOAST = 'Editing — tap a key to change it, drag to move it. Tap Done when finished.';

const calls = (page) => page.evaluate(() => window.orvEditorCalls.slice());
// The point handed to the editor's down is the page point of the touch or click.
async function near(page, at) {
  const p = await page.evaluate(() => window.orvEditorDown);
  assert.ok(Math.abs(p.x - at.x) <= 1 && Math.abs(p.y - at.y) <= 1, JSON.stringify(p));
}
const keyAt = (page, id) => page.locator(`.grid .key[data-k="${id}"]`);

let srv, browser;
before(async () => {
  srv = await startServer({ deck: DECK });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await srv?.stop();
});

test('the grid and edit chips hand over to the editor', async () => {
  const { context, page } = await pairedPage(browser, srv, undefined, withEditor);
  const pens = page.locator('.chip.pen');
  assert.deepEqual(await pens.allTextContents(), ['▦6 × 3', '✎ Edit']);
  assert.deepEqual(await pens.evaluateAll((els) => els.map((e) => e.title)), ['Grid size', 'Edit keys']);
  await screenshot(page, 'deck-editor-chips');
  // The grid chip opens the grid-size sheet without editing.
  await pens.first().tap();
  assert.deepEqual(await calls(page), ['grid']);
  assert.equal(await page.locator('.editbar').count(), 0);
  // The edit chip starts editing: the editor's bars, "+" on empty cells, the badge on keys without action.
  await pens.nth(1).tap();
  assert.deepEqual(await calls(page), ['grid', 'enter']);
  assert.equal(await toastText(page), EDITING_TOAST);
  assert.equal(await page.locator('.editbar #done').count(), 1);
  assert.equal(await page.locator('.editnav .pgl').count(), 1);
  assert.equal(await page.locator('.grid .key.empty .plus').count(), 16);
  assert.equal(await keyAt(page, 'bare').locator('.noact').textContent(), 'no action');
  assert.equal(await keyAt(page, 'a').locator('.noact').count(), 0);

  // While editing, touches on the stage go to the editor and press nothing.
  const fingers = await touch(page);
  const a = await centre(keyAt(page, 'a'));
  const before = srv.calls().length;
  await page.evaluate(() => { window.orvEditorCalls.length = 0; });
  await fingers.down(a.x, a.y);
  await fingers.move(a.x + 40, a.y);
  await fingers.up(a.x + 40, a.y);
  assert.deepEqual(await calls(page), ['down touchstart', 'move touchmove', 'up touchend']);
  await near(page, a);
  // A tap that did not move is first offered to the bars; the stand-in takes only "Done".
  await page.evaluate(() => { window.orvEditorCalls.length = 0; });
  await keyAt(page, 'a').tap();
  assert.deepEqual(await calls(page), ['down touchstart', 'click', 'up touchend']);

  // A layout saved elsewhere while editing only marks the page stale; once editing ends the poll reloads it.
  const { deck } = await srv.api('/api/deck');
  deck.profiles[0].pages[0].keys[0].label = 'Changed';
  assert.equal((await srv.api('/api/deck/save', { deck, base: deck.saved })).ok, true);
  await until(() => page.evaluate(() => window.ORV.S.stale), 'the stale mark');
  assert.equal(await keyAt(page, 'a').locator('.lb').textContent(), 'Letter A');
  await page.locator('#done').tap();
  assert.equal(await page.locator('.editbar').count(), 0);
  assert.equal(await page.locator('.grid .key .plus').count(), 0);
  await until(async () => (await keyAt(page, 'a').locator('.lb').textContent()) === 'Changed', 'the reload');
  assert.equal(await page.evaluate(() => window.ORV.S.stale), false);
  assert.equal(srv.calls().slice(before).filter((c) => c.call === 'postKey').length, 0);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a long press starts editing; a short one presses; a moving finger does neither', async () => {
  const { context, page } = await pairedPage(browser, srv, undefined, withEditor);
  const fingers = await touch(page);
  const a = await centre(keyAt(page, 'a'));
  const presses = () => srv.calls().filter((c) => c.call === 'postKey').length;

  // A finger that wanders more than 12 pixels away and stays: no press and no editing.
  await fingers.down(a.x, a.y);
  await fingers.move(a.x, a.y + 20);
  await sleep(1000);
  await fingers.up(a.x, a.y + 20);
  assert.deepEqual(await calls(page), []);

  // A short tap presses the key.
  const before = presses();
  await fingers.down(a.x, a.y);
  await fingers.up(a.x, a.y);
  await until(() => presses() === before + 1, 'the key press');

  // Held for 700 ms: the press is cancelled and editing starts; the release does nothing more.
  await fingers.down(a.x, a.y);
  await fingers.move(a.x + 8, a.y + 8);
  await until(async () => (await calls(page)).includes('enter'), 'editing to start', 3000);
  assert.equal(await keyAt(page, 'a').evaluate((e) => e.classList.contains('down')), false);
  assert.equal(await toastText(page), EDITING_TOAST);
  await fingers.up(a.x + 8, a.y + 8);
  await sleep(300);
  assert.deepEqual(await calls(page), ['enter']);
  assert.equal(presses(), before + 1);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the computer\'s own editor page opens straight into editing and hands the mouse to the editor', async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
  await withEditor(context);
  const page = watchErrors(await context.newPage());
  await page.goto(srv.local + '/edit');
  await page.waitForSelector('.editbar');
  assert.equal(await page.title(), 'Orvane — edit keys');
  assert.deepEqual(await calls(page), ['enter']);
  const a = await centre(page.locator('.grid .key[data-k="a"]'));
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x + 30, a.y, { steps: 3 });
  await page.mouse.up();
  const got = await calls(page);
  assert.equal(got[1], 'down mousedown');
  await near(page, a);
  assert.ok(got.includes('move mousemove'));
  assert.equal(got[got.length - 1], 'up mouseup');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the active chip is scrolled into view; narrow screens show the symbols alone', async () => {
  const { context, page } = await pairedPage(browser, srv, { width: 420, height: 700 }, withEditor);
  assert.equal(await page.locator('.chip.pen span').first().isVisible(), false);
  assert.deepEqual(await page.locator('.chip.pen').evaluateAll((els) => els.map((e) => e.innerText)), ['▦', '✎']);
  assert.equal(await page.locator('#status span').isVisible(), false);
  assert.equal(await page.locator('#status i').isVisible(), true);
  await screenshot(page, 'deck-narrow-bar');
  const offset = () => page.evaluate(() => {
    const row = document.querySelector('.chips'), chip = row.querySelector('.chip.on');
    return Math.round(chip.getBoundingClientRect().left - row.getBoundingClientRect().left);
  });
  assert.equal(await offset(), 0);
  // Two profiles on, the chip lies partly beyond the row's right edge, so the row scrolls.
  const fingers = await touch(page);
  const s = await page.locator('#stage').boundingBox();
  for (let i = 0; i < 2; i++) await fingers.swipe(s.x + s.width - 40, s.y + 30, s.x + 40, s.y + 30);
  assert.equal(await page.locator('.chip.on').textContent(), 'Photo editing');
  assert.ok(await page.locator('.chips').evaluate((e) => e.scrollLeft > 0));
  assert.equal(await offset(), 12);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
