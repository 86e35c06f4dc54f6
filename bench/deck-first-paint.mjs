#!/usr/bin/env node
// The deck page's first paint on a tablet (1024 × 768) in headless Chromium against
// orvane-testbed, measured from outside: fresh loads of the deck (a paired device,
// a new browser context each time, so nothing is cached) beside fresh loads of a
// bare page from the same server (its one-line "not found" text page), taken in
// turns. For each load: the first contentful paint, and for the deck when its keys
// are in the page and when the editor's script has arrived. Prints the medians and
// the range, and the keys' time against the bare page's first paint.
// Given a second build folder, it runs both programs at once and takes their loads
// in turns, so that the two are measured side by side in the same sitting.
// The design target is keys in the page within 2 × the bare page's first paint.
//
// Usage: bench/deck-first-paint.mjs [build folder] [build folder to compare]
//        (BENCH_ROUNDS sets the loads of each page, 5 by default)
import { resolve, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const builds = (process.argv.length > 2 ? process.argv.slice(2, 4) : ['build']).map((b) => resolve(b));
process.env.ORV_TESTBED = join(builds[0], 'orvane-testbed');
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

// A running program with a paired device, and the loads measured on it.
async function start(build) {
  const srv = await startServer({ program: join(build, 'orvane-testbed') });
  const { key } = await srv.api('/api/pair', { code: srv.pairCode, name: 'Bench tablet' });
  if (!key) throw new Error('pairing failed');
  return { build, srv, key, deck: [], bare: [] };
}
const deckURL = (s) => s.srv.tablet + '/';
const bareURL = (s) => s.srv.tablet + '/bench-bare-page';

function report(s) {
  const keys = s.deck.map((r) => r.keys), bare = s.bare.map((r) => r.fcp);
  const editor = s.deck.map((r) => r.editor).filter((v) => v !== undefined);
  console.log(`${s.build}: deck page, ${rounds} fresh loads at 1024 × 768:`);
  console.log(`  first contentful paint ${spread(s.deck.map((r) => r.fcp))}`);
  console.log(`  keys in the page       ${spread(keys)}`);
  console.log(`  editor.js arrived      ${editor.length ? spread(editor) : 'not loaded'}`);
  console.log(`  bare page from the same server, first contentful paint ${spread(bare)}`);
  console.log(`  keys in the page: ${(median(keys) / median(bare)).toFixed(2)} × the bare page's first paint (target at most 2)`);
}

const browser = await launchBrowser();
const runs = [];
try {
  for (const build of builds) runs.push(await start(build));
  // One load of each first, not counted: the programs and the browser warm up.
  for (const s of runs) {
    await loadOnce(browser, deckURL(s), s.key, true);
    await loadOnce(browser, bareURL(s), '', false);
  }
  // Each round the programs take turns in the other order, so that neither always goes first.
  for (let i = 0; i < rounds; i++) {
    const turns = i % 2 ? runs.slice().reverse() : runs;
    for (const s of turns) s.deck.push(await loadOnce(browser, deckURL(s), s.key, true));
    for (const s of turns) s.bare.push(await loadOnce(browser, bareURL(s), '', false));
  }
  runs.forEach(report);
} finally {
  await browser.close();
  for (const s of runs) await s.srv.stop();
}
