#!/usr/bin/env node
// The layout editor's speed in headless Chromium against orvane-testbed:
//  1. redrawing a full 10 × 6 page while editing (and, for comparison, on the deck
//     page): the main thread's time per redraw and the drawing's own time;
//  2. a change on a layout of 20 MiB of pictures: the longest stretch the page is
//     busy while the change is made and saved, against the JSON copy of the layout
//     made in it, and how many Undo steps the editor keeps for it.
//
// Usage: bench/editor-speed.mjs [build folder]   (BENCH_ROUNDS sets the redraws measured)
import { resolve, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const build = resolve(process.argv[2] || 'build');
process.env.ORV_TESTBED = join(build, 'orvane-testbed');
const here = dirname(fileURLToPath(import.meta.url));
const { startServer, launchBrowser, pairedPage, touch, centre, until } = await import(join(here, '../tests/browser/harness.mjs'));
const rounds = Number(process.env.BENCH_ROUNDS || 200);

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
const ms = (v) => v.toFixed(1) + ' ms';

// A full 10 × 6 page of varied keys: icons, emoji, live values, switches, the four styles.
function fullDeck() {
  const icons = ['lib:save', 'lib:search', 'lib:play', 'emoji:📋', 'lib:mic', 'emoji:🔒'];
  const styles = ['', 'a', 'd', 'g', 'plain'];
  const keys = [];
  for (let s = 0; s < 60; s++) {
    const k = { id: 'k' + s, slot: s, label: 'Key ' + s + (s % 7 ? '' : '\nsecond line'), color: '#2563eb' };
    if (s % 10 === 9) k.live = ['clock', 'cpu', 'date'][s % 3];
    else k.icon = icons[s % icons.length];
    if (s % 11 === 0) k.action = { t: 'switch', name: 'Lamp' };
    else if (!k.live) k.action = { t: 'key', key: 'a' };
    if (styles[s % 5]) k.style = styles[s % 5];
    keys.push(k);
  }
  return { version: 1, profiles: [{ id: 'big', name: 'Lots of keys', cols: 10, rows: 6, pages: [{ keys }, { keys: [] }] }] };
}

// About 20 MiB of embedded pictures spread over three profiles.
function picturesDeck() {
  const picture = 'img:data:image/png;base64,' + 'A'.repeat(390000);
  const profiles = [];
  for (let p = 0; p < 3; p++) {
    const keys = [];
    for (let s = 0; s < 18; s++) keys.push({ id: 'k' + s, slot: s, label: 'Picture ' + s, icon: picture, action: { t: 'key', key: 'a' } });
    profiles.push({ id: 'p' + p, name: 'Pictures ' + (p + 1), cols: 6, rows: 3, pages: [{ keys }] });
  }
  return { version: 1, profiles };
}

async function editingPage(browser, srv, size) {
  const { context, page } = await pairedPage(browser, srv, size);
  await page.locator('.chip.pen[data-act="edit"]').tap();
  await page.waitForSelector('.editbar');
  return { context, page };
}

// Redraws the page `rounds` times, one a frame; gives the median and 95th percentile of
// one redraw's script, style and layout, and the main thread's whole time per redraw
// (script, parsing, style, layout and painting) from the browser's own counters.
async function measureRedraws(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const times = await page.evaluate((n) => new Promise((done) => {
    const t = [];
    (function frame() {
      if (t.length === n) return done(t);
      const t0 = performance.now();
      window.ORV.render();
      void document.body.offsetHeight;
      t.push(performance.now() - t0);
      requestAnimationFrame(frame);
    })();
  }), rounds);
  const after = await metrics();
  const per = (name) => ((after[name] - before[name]) * 1000) / rounds;
  return { median: median(times), p95: p95(times), task: per('TaskDuration'), script: per('ScriptDuration') };
}

async function redraws(browser) {
  const srv = await startServer({ deck: fullDeck() });
  try {
    const { context, page } = await pairedPage(browser, srv);
    const deck = await measureRedraws(context, page);
    await page.locator('.chip.pen[data-act="edit"]').tap();
    await page.waitForSelector('.editbar');
    const cells = await page.locator('#grid .key').count();
    const edit = await measureRedraws(context, page);
    await context.close();
    for (const [what, r] of [['while editing', edit], ['deck page, for comparison', deck]]) {
      console.log(`10 × 6 redraw ${what} (${cells} cells, ${rounds} redraws): main thread per redraw ${ms(r.task)} ` +
        `(script ${ms(r.script)}); drawing, style and layout median ${ms(r.median)}, 95th percentile ${ms(r.p95)}`);
    }
  } finally {
    await srv.stop();
  }
}

// Watches the page's main thread: the longest stretch it was busy (the longest wait
// between two messages it sends itself), the longest JSON copy of a large layout made
// meanwhile, and the longest gap between two frames.
function watchMainThread() {
  const w = { busy: 0, copy: 0, frame: 0, stop: false };
  window.benchWatch = w;
  const ch = new MessageChannel();
  let last = performance.now();
  ch.port1.onmessage = () => {
    const now = performance.now();
    w.busy = Math.max(w.busy, now - last);
    last = now;
    if (!w.stop) ch.port2.postMessage(0);
  };
  ch.port2.postMessage(0);
  let lastFrame = performance.now();
  (function frame() {
    const now = performance.now();
    w.frame = Math.max(w.frame, now - lastFrame);
    lastFrame = now;
    if (!w.stop) requestAnimationFrame(frame);
  })();
  const stringify = JSON.stringify;
  JSON.stringify = function (v, r, sp) {
    const t0 = performance.now(), text = stringify(v, r, sp);
    if (text.length > 1e6) w.copy = Math.max(w.copy, performance.now() - t0);
    return text;
  };
}

async function bigChange(browser) {
  const srv = await startServer({ deck: picturesDeck() });
  try {
    const { context, page } = await editingPage(browser, srv);
    const chars = await page.evaluate(() => JSON.stringify(window.ORV.S.deck).length);
    await page.evaluate(watchMainThread);
    const fingers = await touch(page);
    const rows = [];
    // Three changes, each followed until saved: "+ Page" goes to the new, empty page.
    for (let i = 2; i <= 4; i++) {
      await new Promise((r) => setTimeout(r, 1000));
      await page.evaluate(() => Object.assign(window.benchWatch, { busy: 0, copy: 0, frame: 0 }));
      const add = await centre(page.locator('[data-act="addpage"]'));
      const t0 = Date.now();
      await fingers.down(add.x, add.y);
      await fingers.up(add.x, add.y);
      await until(async () => (await page.locator('.savest').textContent()) === 'All changes saved' &&
        (await page.locator('.pgl').textContent()) === `Page ${i} of ${i}`, 'the change to be saved', 60000);
      rows.push({ saved: Date.now() - t0, ...(await page.evaluate(() => ({ ...window.benchWatch }))) });
    }
    await page.evaluate(() => { window.benchWatch.stop = true; });
    // Undo steps kept for this size: change twice more, then undo until there is nothing left.
    for (let i = 0; i < 2; i++) await page.locator('[data-act="addpage"]').tap();
    let steps = 0;
    while (!(await page.locator('[data-act="undo"]').isDisabled())) {
      await page.locator('[data-act="undo"]').tap();
      steps++;
    }
    await context.close();
    console.log(`change on a ${(chars / 1048576).toFixed(1)} MiB layout, from the tap until saved (three changes):`);
    for (const r of rows) {
      console.log(`  longest busy stretch ${ms(r.busy)}, of which the JSON copy ${ms(r.copy)}: ${ms(r.busy - r.copy)} ` +
        `beyond it; longest frame gap ${ms(r.frame)}; saved after ${r.saved} ms`);
    }
    console.log(`  Undo steps kept: ${steps} (bound ${Math.max(3, Math.min(60, Math.floor(40000000 / chars)))})`);
  } finally {
    await srv.stop();
  }
}

const browser = await launchBrowser();
try {
  await redraws(browser);
  await bigChange(browser);
} finally {
  await browser.close();
}
