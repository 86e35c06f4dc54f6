// The setup page in a narrow window and a tablet's: nothing wider than the window or its card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, watchErrors, until, screenshot } from './harness.mjs';

let srv, browser;
before(async () => {
  srv = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await srv?.stop();
});

test('the setup page fits 375, 768 and 1024 pixels: rows wrap, nothing leaves its card', async () => {
  for (const [width, height] of [[375, 667], [768, 1024], [1024, 768]]) {
    const context = await browser.newContext({ viewport: { width, height } });
    const page = watchErrors(await context.newPage());
    await page.goto(srv.local + '/setup');
    await until(async () => /^Version /.test(await page.textContent('#ver')), 'the settings to load');
    const fit = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      // Every element without elements inside, within the padding of its card.
      out: [...document.querySelectorAll('.card *')].filter((e) => {
        const card = e.closest('.card').getBoundingClientRect(), b = e.getBoundingClientRect();
        return !e.children.length && b.width > 0 && (b.left < card.left + 19.5 || b.right > card.right - 19.5);
      }).map((e) => e.id || e.textContent.trim().slice(0, 30)),
    }));
    assert.deepEqual(fit, { page: width, out: [] }, `${width} pixels`);
    // Where the two feature-request buttons do not fit side by side, the second goes under the first.
    const [ask, copy] = await Promise.all(['#feature', '#copyMail'].map((s) => page.locator(s).boundingBox()));
    assert.ok(copy.y >= ask.y + ask.height || copy.x >= ask.x + ask.width, `${width}: ${JSON.stringify([ask, copy])}`);
    await page.locator('#copyMail').scrollIntoViewIfNeeded();
    await screenshot(page, `setup-${width}`);
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});
