#!/usr/bin/env node
// The deck page's first paint on a tablet (1024 × 768) in headless Chromium against
// orvane-testbed, measured from outside: fresh loads of the deck (a paired device,
// a new browser context each time, so nothing is cached) beside fresh loads of a
// bare page from the same server (its one-line "not found" text page), taken in
// turns. For each load: the first contentful paint, and for the deck when its keys
// are in the page and when the editor's script has arrived. Prints the medians and
// the range, and the keys' time against the bare page's first paint.
// The design target is keys in the page within 2 × the bare page's first paint.
//
// Usage: bench/deck-first-paint.mjs [build folder]   (BENCH_ROUNDS sets the loads of each page)
import { resolve, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const build = resolve(process.argv[2] || 'build');
process.env.ORV_TESTBED = join(build, 'orvane-testbed');
const here = dirname(fileURLToPath(import.meta.url));
const { startServer, launchBrowser, newTablet, until } = await import(join(here, '../tests/browser/harness.mjs'));
const rounds = Number(process.env.BENCH_ROUNDS || 5);

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (v) => (v === undefined ? '—' : Math.round(v) + ' ms');
const spread = (xs) => `median ${ms(median(xs))} (${ms(Math.min(...xs))}–${ms(Math.max(...xs))})`;

// In the page, from its first moment: when the first key enters the page, and the first contentful paint.
function watchLoad() {
  window.benchLoad = {};
  new MutationObserver((changes, observer) => {
    if (!document.querySelector('.grid .key')) return;
    window.benchLoad.keys = performance.now();
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.name === 'first-contentful-paint') window.benchLoad.fcp = e.startTime;
  }).observe({ type: 'paint', buffered: true });
}

// One fresh load of a page; gives its first contentful paint and, for the deck, the keys' time
// and when editor.js finished arriving (absent when it was not asked for within a second).
async function loadOnce(browser, url, key, deck) {
  const context = await newTablet(browser);
  try {
    if (key) await context.addInitScript((k) => localStorage.setItem('orvKey', k), key);
    await context.addInitScript(watchLoad);
    const page = await context.newPage();
    await page.goto(url);
    await until(() => page.evaluate((d) => window.benchLoad.fcp !== undefined && (!d || window.benchLoad.keys !== undefined), deck),
      'the page to paint', 30000);
    if (deck) await page.waitForTimeout(1000);
    return await page.evaluate(() => {
      const editor = performance.getEntriesByType('resource').find((e) => /\/editor\.js$/.test(e.name));
      return { ...window.benchLoad, editor: editor && editor.responseEnd };
    });
  } finally {
    await context.close();
  }
}

const srv = await startServer();
const browser = await launchBrowser();
try {
  const { key } = await srv.api('/api/pair', { code: srv.pairCode, name: 'Bench tablet' });
  if (!key) throw new Error('pairing failed');
  // One load of each first, not counted: the server and the browser warm up.
  await loadOnce(browser, srv.tablet + '/', key, true);
  await loadOnce(browser, srv.tablet + '/bench-bare-page', '', false);
  const deck = [], bare = [];
  for (let i = 0; i < rounds; i++) {
    deck.push(await loadOnce(browser, srv.tablet + '/', key, true));
    bare.push(await loadOnce(browser, srv.tablet + '/bench-bare-page', '', false));
  }
  const keys = deck.map((r) => r.keys), bareFcp = bare.map((r) => r.fcp);
  const editor = deck.map((r) => r.editor).filter((v) => v !== undefined);
  console.log(`deck page, ${rounds} fresh loads at 1024 × 768:`);
  console.log(`  first contentful paint ${spread(deck.map((r) => r.fcp))}`);
  console.log(`  keys in the page       ${spread(keys)}`);
  console.log(`  editor.js arrived      ${editor.length ? spread(editor) : 'not loaded'}`);
  console.log(`bare page from the same server, ${rounds} fresh loads:`);
  console.log(`  first contentful paint ${spread(bareFcp)}`);
  const ratio = median(keys) / median(bareFcp);
  console.log(`keys in the page: ${ratio.toFixed(2)} × the bare page's first paint (target at most 2)`);
} finally {
  await browser.close();
  await srv.stop();
}
