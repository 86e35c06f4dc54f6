// Shared steps of the layout editor's page tests.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, pairedPage, until, sleep, TABLET_HOST } from './harness.mjs';

export const PHONE = { width: 390, height: 844, mobile: true };
export const SAVED = 'All changes saved';

// One orvane-testbed started with the layout given and a browser, for the tests of a file.
// more() gives further options of startServer (settings, testbed), once the file's other
// stand-ins run. reset() stores the starting layout again and gives its stamp.
export function withServer(deck, more = () => ({})) {
  const t = {
    async reset() {
      const now = (await t.srv.api('/api/deck')).deck;
      const r = await t.srv.api('/api/deck/save', { deck, base: now.saved });
      assert.equal(r.ok, true);
      return r.saved;
    },
  };
  before(async () => {
    t.srv = await startServer({ deck, ...(await more()) });
    t.browser = await launchBrowser();
  });
  after(async () => {
    await t.browser?.close();
    await t.srv?.stop();
  });
  return t;
}

// A paired tablet page in editing, started with the "Edit" chip (its message hidden).
export async function editing(browser, srv, size, prepare) {
  const opened = await pairedPage(browser, srv, size, prepare);
  await opened.page.locator('.chip.pen[data-act="edit"]').tap();
  await opened.page.waitForSelector('.editbar');
  await hideToast(opened.page);
  return opened;
}

export const act = (page, name) => page.locator(`[data-act="${name}"]`);
export const sheet = (page) => page.locator('.sheet-wrap:not(.ask) .sheet');
export const question = (page) => page.locator('.sheet-wrap.ask .sheet');
export const status = (page) => page.locator('.editbar .savest').textContent();
export const deckOf = (page) => page.evaluate(() => window.ORV.S.deck);
export const cell = (page, slot) => page.locator(`#grid .key[data-slot="${slot}"]`);
// Hides the message on screen, so a screenshot or the next message is not mixed up with it.
export const hideToast = (page) => page.evaluate(() => {
  const t = document.getElementById('toast');
  t.style.transition = 'none';
  t.classList.remove('show');
  void t.offsetWidth;
  t.style.transition = '';
});

// Every save request the page sends, as its parsed body, in order.
export function recordSaves(page) {
  const bodies = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/api/deck/save')) bodies.push(JSON.parse(r.postData()));
  });
  return bodies;
}

// Holds every save request until released, so a test can act while a save is under way.
export async function holdSaves(page) {
  const held = [];
  await page.route('**/api/deck/save', (route) => new Promise((resolve) => {
    held.push(() => resolve(route.continue()));
  }));
  return {
    count: () => held.length,
    async release(n) {
      await until(() => held.length >= n, 'save number ' + n);
      held[n - 1]();
    },
  };
}

// Waits until every change is saved: no save pending, the status says so.
export async function settled(page) {
  await until(async () => (await status(page)) === SAVED, 'the saves to settle');
  await sleep(400);
  await until(async () => (await status(page)) === SAVED, 'the saves to settle');
}

// Serves the editor with a probe in place of the key sheet: every slot that asks
// for the key sheet is recorded in window.orvKeySheet.
export async function probeKeySheet(context) {
  await context.addInitScript(() => { window.orvKeySheet = []; });
  await context.route('**/editor.js', async (route) => {
    const served = await (await fetch(route.request().url().replace(TABLET_HOST, '127.0.0.1'))).text();
    const probed = served.replace(/\}\)\(\);\s*$/,
      'openKeySheet = function (slot) { window.orvKeySheet.push(slot); };\n})();\n');
    if (probed === served) throw new Error('the served editor does not end as expected');
    await route.fulfill({ contentType: 'text/javascript; charset=utf-8', body: probed });
  });
}

// Full rows of keys on one page: slot n holds key "k<n>" labelled "K<n>".
export function fullPage(count, extra = {}) {
  const keys = [];
  for (let s = 0; s < count; s++) keys.push({ id: 'k' + s, slot: s, label: 'K' + s, action: { t: 'key', key: 'a' }, ...extra });
  return keys;
}

// What in the open sheet reaches past its right edge or cuts its own text off (class
// names), and whether the sheet lies within the screen. Keys drawn in the sheet (samples,
// previews) are the deck's drawing, which the deck's own tests check.
export async function sheetFits(page) {
  const { width, height } = page.viewportSize();
  const box = await sheet(page).boundingBox();
  const wide = await sheet(page).evaluate((s) => [...s.querySelectorAll('.sh-body *')]
    .filter((e) => !e.closest('.key'))
    .filter((e) => e.getBoundingClientRect().right > s.getBoundingClientRect().right + 0.5 ||
      (e.tagName !== 'INPUT' && e.scrollWidth > e.clientWidth + 1))
    .map((e) => e.className || e.tagName));
  return { inside: box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, wide };
}
