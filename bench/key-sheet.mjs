#!/usr/bin/env node
// The key sheet's speed in headless Chromium against orvane-testbed, with 500 apps,
// 2 000 Home Assistant entities and 300 Hue items known to the editor:
//  1. the first opening: from the last list's answer read to the frame that shows the sheet,
//     and the suggestion lists made after it;
//  2. opening again (lists known): from the tap to the sheet built and to its frame drawn;
//  3. one keystroke in the label and in the entity field: the page's work for it, on a
//     small layout and on one of 20 MiB, which should not differ.
// The apps come from the testbed; the smart-home lists are answered in place of the computer.
//
// Usage: bench/key-sheet.mjs [build folder]   (BENCH_ROUNDS sets the openings and keystrokes measured)
import { resolve, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const build = resolve(process.argv[2] || 'build');
process.env.ORV_TESTBED = join(build, 'orvane-testbed');
const here = dirname(fileURLToPath(import.meta.url));
const { startServer, launchBrowser, pairedPage, touch, centre } = await import(join(here, '../tests/browser/harness.mjs'));
const rounds = Number(process.env.BENCH_ROUNDS || 40);

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
const ms = (v) => v.toFixed(1) + ' ms';

const APPS = Array.from({ length: 500 }, (_, i) => ({ name: 'App ' + i, path: `/Applications/App ${i}.app` }));
const ENTITIES = Array.from({ length: 2000 }, (_, i) => ({
  id: `sensor.room_${i}_temperature`, name: `Room ${i} temperature`, domain: 'sensor', state: String(20 + (i % 7)), unit: '°C',
}));
const HUE = Array.from({ length: 300 }, (_, i) => ({ id: 'light:' + i, name: 'Lamp ' + i, kind: 'light' }));
const HA_KEY = { id: 'ha', slot: 0, label: 'Room 1', icon: 'lib:bulb', action: { t: 'ha', name: 'sensor.room_1_temperature' } };

function smallDeck() {
  return { version: 1, profiles: [{ id: 'p', name: 'Main', cols: 6, rows: 3, pages: [{ keys: [HA_KEY] }] }] };
}
// About 20 MiB of embedded pictures over three profiles; the first page keeps the same key in slot 0.
function largeDeck() {
  const picture = 'img:data:image/png;base64,' + 'A'.repeat(390000), profiles = [];
  for (let p = 0; p < 3; p++) {
    const keys = [];
    for (let s = p ? 0 : 1; s < 18; s++) keys.push({ id: 'k' + s, slot: s, label: 'Picture ' + s, icon: picture, action: { t: 'key', key: 'a' } });
    if (!p) keys.unshift(HA_KEY);
    profiles.push({ id: 'p' + p, name: 'Pictures ' + (p + 1), cols: 6, rows: 3, pages: [{ keys }] });
  }
  return { version: 1, profiles };
}

// In the page: notes when the body of each list's answer has been read.
function watchLists() {
  window.benchListsIn = 0;
  const fetch0 = window.fetch;
  window.fetch = function (path) {
    return fetch0.apply(this, arguments).then((r) => {
      if (!/\/api\/(apps|connections|ha\/entities|hue\/items)$/.test(path)) return r;
      const text0 = r.text.bind(r);
      r.text = () => text0().then((t) => {
        window.benchListsIn = Math.max(window.benchListsIn, performance.now());
        return t;
      });
      return r;
    });
  };
}

async function smartHome(context) {
  await context.addInitScript(watchLists);
  await context.route('**/api/connections', (r) => r.fulfill({ json: { shortcuts: false, ha: { url: 'http://ha.test' }, hue: { ip: '192.0.2.1' } } }));
  await context.route('**/api/ha/entities', (r) => r.fulfill({ json: { entities: ENTITIES } }));
  await context.route('**/api/hue/items', (r) => r.fulfill({ json: { items: HUE } }));
}

// In the page: waits for the next tap's sheet; gives the times from the tap to the sheet
// in the document and to the end of the frame that draws it, and both moments.
function armOpening() {
  window.benchOpen = new Promise((done) => {
    let t0 = 0;
    document.addEventListener('touchend', function tap() {
      t0 = performance.now();
      document.removeEventListener('touchend', tap, true);
    }, true);
    const mo = new MutationObserver(() => {
      if (!document.querySelector('.sheet-wrap .kfields')) return;
      mo.disconnect();
      const t1 = performance.now();
      requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => {
          const t2 = performance.now();
          done({ build: t1 - t0, frame: t2 - t0, built: t1, end: t2 });
        };
        ch.port2.postMessage(0);
      });
    });
    mo.observe(document.body, { childList: true, subtree: true });
  });
}

async function tapCell(page, fingers, slot) {
  const at = await centre(page.locator(`#grid .key[data-slot="${slot}"]`));
  await fingers.down(at.x, at.y);
  await fingers.up(at.x, at.y);
}

// The page's own work for one keystroke in a field of the open sheet: the input event's handling.
function keystrokes(page, selector, n) {
  return page.evaluate(([sel, n]) => {
    const el = document.querySelector(sel), times = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      el.value = (el.value + String.fromCharCode(97 + (i % 26))).slice(-20);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      times.push(performance.now() - t0);
    }
    return times;
  }, [selector, n]);
}

async function measure(browser, deck, what) {
  const srv = await startServer({ deck, testbed: { apps: APPS } });
  try {
    const { context, page } = await pairedPage(browser, srv, undefined, smartHome);
    await page.locator('.chip.pen[data-act="edit"]').tap();
    await page.waitForSelector('.editbar');
    const fingers = await touch(page);
    const out = {};
    // The first opening fetches the lists.
    await page.evaluate(armOpening);
    await tapCell(page, fingers, 0);
    const first = await page.evaluate(() => window.benchOpen);
    const listsIn = await page.evaluate(() => window.benchListsIn);
    out.firstBuilt = first.built - listsIn;
    out.first = first.end - listsIn;
    // The suggestions are made after that frame.
    await page.waitForFunction(() => document.querySelectorAll('#orv-lists option').length > 0, null, { polling: 'raf' });
    out.suggested = (await page.evaluate(() => performance.now())) - first.end;
    out.options = await page.locator('#orv-lists option').count();
    await page.keyboard.press('Escape');
    // Later openings, lists known: a key and an empty cell in turn.
    const build = [], frame = [];
    for (let i = 0; i < rounds; i++) {
      await page.evaluate(armOpening);
      await tapCell(page, fingers, i % 2 ? 1 : 0);
      const r = await page.evaluate(() => window.benchOpen);
      build.push(r.build);
      frame.push(r.frame);
      await page.keyboard.press('Escape');
    }
    out.build = build;
    out.frame = frame;
    await tapCell(page, fingers, 0);
    await page.waitForSelector('.sheet-wrap .kfields [name="name"]');
    out.label = await keystrokes(page, '.sheet-wrap textarea[name="label"]', rounds * 5);
    out.entity = await keystrokes(page, '.sheet-wrap .kfields [name="name"]', rounds * 5);
    out.chars = await page.evaluate(() => JSON.stringify(window.ORV.S.deck).length);
    await context.close();
    console.log(`${what} (${(out.chars / 1048576).toFixed(1)} MiB, ${out.options} suggestions):`);
    console.log(`  first opening, after the last list's answer was read: the sheet built after ${ms(out.firstBuilt)}, ` +
      `its frame drawn after ${ms(out.first)}; the suggestions ready ${ms(out.suggested)} after that frame`);
    console.log(`  opening again (${rounds}×): sheet built ${ms(median(out.build))} median, ${ms(p95(out.build))} 95th ` +
      `percentile after the tap; its frame drawn ${ms(median(out.frame))} median, ${ms(p95(out.frame))} 95th percentile`);
    console.log(`  one keystroke (${rounds * 5}×): label ${ms(median(out.label))} median, ${ms(p95(out.label))} 95th percentile; ` +
      `entity field ${ms(median(out.entity))} median, ${ms(p95(out.entity))} 95th percentile`);
  } finally {
    await srv.stop();
  }
}

const browser = await launchBrowser();
try {
  await measure(browser, smallDeck(), 'small layout');
  await measure(browser, largeDeck(), 'layout full of pictures');
} finally {
  await browser.close();
}
