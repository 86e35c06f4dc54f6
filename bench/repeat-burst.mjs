#!/usr/bin/env node
// Keys that repeat while held, against orvane-testbed on loopback: while 5
// tablets each hold a volume key (a press every 100 ms, for 10 s, each on its
// own kept-alive connection, from a separate process), a sixth tablet presses
// an ordinary key on its idle kept-alive connection every 25 ms. The same
// sixth tablet is measured without the burst just before, in the same run;
// quiet and burst phases alternate for a few rounds so that other load on the
// machine falls on both alike.
//
// Prints the press answer times (median, 99th percentile) without and with
// the burst, and the held keys' own answer times. Fails when a press failed or
// was not carried out (the fake platform records every key it posts), or when
// the burst takes the press path past its budget: in the median round, the
// 99th percentile at most 1.5 times and the median at most 1.25 times the
// figures without the burst.
//
// Usage: bench/repeat-burst.mjs [build folder]   (BURST_ROUNDS sets the rounds, 3 by default)
import { fork } from 'node:child_process';
import { resolve, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ask, tabletOf } from './tablet-client.mjs';

const HOLDERS = 5, REPEAT_MS = 100, BURST_SECONDS = 10, MEASURE_MS = 25;
const BUDGET = { median: 1.25, p99: 1.5 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Presses every `every` ms (from the start of one press to the next) for the
// time given; gives the answer times and the failures.
async function pressEvery(tablet, press, every, ms) {
  const times = [], failures = [];
  const end = performance.now() + ms;
  let next = performance.now();
  while (next < end) {
    const r = await ask(tablet, 'POST', '/api/press', press);
    times.push(r.ms);
    if (r.status !== 200) failures.push(r.status + ' ' + r.text.slice(0, 80));
    next += every;
    const wait = next - performance.now();
    if (wait > 0) await sleep(wait);
    else next = performance.now();
  }
  return { times, failures };
}

// ---- The holders' process: HOLDERS tablets each pressing every REPEAT_MS.
if (process.argv[2] === '--holders') {
  const { port, keys, press } = JSON.parse(process.argv[3]);
  const tablets = keys.map((key, i) => tabletOf(port, 'holder-' + i, key));
  process.on('message', async (seconds) => {
    if (seconds === 'stop') {
      tablets.forEach((t) => t.agent.destroy());
      process.disconnect();
      return;
    }
    // Each holder starts at its own moment within the first repeat, as fingers do.
    const runs = tablets.map(async (t, i) => {
      await sleep((REPEAT_MS * i) / tablets.length);
      return pressEvery(t, press, REPEAT_MS, seconds * 1000);
    });
    const results = await Promise.all(runs);
    process.send({
      times: results.flatMap((r) => r.times), failures: results.flatMap((r) => r.failures),
    });
  });
} else {
  await main();
}

async function main() {
  const build = resolve(process.argv[2] || 'build');
  process.env.ORV_TESTBED = join(build, 'orvane-testbed');
  const here = dirname(fileURLToPath(import.meta.url));
  const { startServer } = await import(join(here, '../tests/browser/harness.mjs'));
  const rounds = Number(process.env.BURST_ROUNDS || 3);

  const srv = await startServer();
  let holders;
  try {
    // The volume key repeats while held; the layout is saved the way the editor saves it.
    const { deck } = await (await fetch(srv.local + '/api/deck')).json();
    const profile = deck.profiles[0];
    const volume = profile.pages.flatMap((p, g) => p.keys.map((k) => ({ k, g })))
      .find(({ k }) => k.action && k.action.t === 'media' && k.action.media === 'volup');
    const ordinary = profile.pages[0].keys.find((k) => k.action && k.action.t === 'key');
    if (!volume || !ordinary) throw new Error('the starter layout has no volume key or no key press');
    volume.k.repeat = true;
    const saved = await srv.api('/api/deck/save', { deck, base: deck.saved });
    if (!saved.ok) throw new Error('saving the layout failed: ' + JSON.stringify(saved));
    const held = { p: profile.id, g: volume.g, k: volume.k.id };
    const pressed = { p: profile.id, g: 0, k: ordinary.id };

    const pair = async (name) => {
      const t = tabletOf(srv.port, name);
      const r = await ask(t, 'POST', '/api/pair', { code: srv.pairCode, name });
      t.key = JSON.parse(r.text).key;
      if (!t.key) throw new Error('pairing failed: ' + r.text);
      t.agent.destroy();
      return t.key;
    };
    const measured = tabletOf(srv.port, 'measured', await pair('measured'));
    const holderKeys = [];
    for (let i = 0; i < HOLDERS; i++) holderKeys.push(await pair('holder ' + i));
    const calls = (name) => srv.calls().filter((c) => c.call === name).length;

    holders = fork(fileURLToPath(import.meta.url), ['--holders', JSON.stringify({ port: srv.port, keys: holderKeys, press: held })]);
    const burst = (seconds) => new Promise((done) => {
      holders.once('message', done);
      holders.send(seconds);
    });

    // Warm-up: the connections open, the handler threads start.
    await pressEvery(measured, pressed, MEASURE_MS, 1000);
    await burst(1);
    await sleep(500);
    const keysBefore = calls('postKey'), mediaBefore = calls('postMedia');

    const quiet = [], loaded = [], heldTimes = [], failures = [], ratios = [];
    let measuredPresses = 0;
    for (let round = 1; round <= rounds; round++) {
      const q = await pressEvery(measured, pressed, MEASURE_MS, BURST_SECONDS * 1000);
      const [b, h] = await Promise.all([
        pressEvery(measured, pressed, MEASURE_MS, BURST_SECONDS * 1000), burst(BURST_SECONDS)]);
      quiet.push(...q.times);
      loaded.push(...b.times);
      heldTimes.push(...h.times);
      failures.push(...q.failures, ...b.failures, ...h.failures);
      measuredPresses += q.times.length + b.times.length;
      const fq = figures(q.times), fb = figures(b.times);
      ratios.push({ median: fb.median / fq.median, p99: fb.p99 / fq.p99 });
      console.log(`round ${round}:       without burst ${spread(q.times)}; with burst ${spread(b.times)}; ` +
        `ratio ${ratios[ratios.length - 1].median.toFixed(2)} / ${ratios[ratios.length - 1].p99.toFixed(2)}`);
    }
    holders.send('stop');
    await sleep(300);

    // Every answered press was carried out: one key or media key posted each.
    const keysPosted = calls('postKey') - keysBefore, mediaPosted = calls('postMedia') - mediaBefore;
    // Other load on the machine changes from moment to moment: each round compares
    // two phases side by side, and the median round counts.
    const middle = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const ratio = { median: middle(ratios.map((r) => r.median)), p99: middle(ratios.map((r) => r.p99)) };
    console.log(`holders:       ${HOLDERS} tablets pressing a held volume key every ${REPEAT_MS} ms, ${BURST_SECONDS} s a round, ${rounds} rounds`);
    console.log(`measured:      one tablet pressing a key every ${MEASURE_MS} ms on its idle kept-alive connection`);
    console.log(`presses:       ${measuredPresses} measured, ${heldTimes.length} held, ${failures.length} failed`);
    for (const f of new Set(failures)) console.log(`  ${failures.filter((x) => x === f).length} × ${f}`);
    console.log(`posted:        ${keysPosted} keys for ${measuredPresses} presses, ${mediaPosted} media keys for ${heldTimes.length} held presses`);
    console.log(`without burst: ${spread(quiet)}`);
    console.log(`with burst:    ${spread(loaded)}`);
    console.log(`held keys:     ${spread(heldTimes)}`);
    console.log(`median round:  ratio of medians ${ratio.median.toFixed(2)} (budget ${BUDGET.median}), ` +
      `of 99th percentiles ${ratio.p99.toFixed(2)} (budget ${BUDGET.p99})`);
    const carried = keysPosted === measuredPresses && mediaPosted === heldTimes.length;
    const passed = failures.length === 0 && carried && ratio.median <= BUDGET.median && ratio.p99 <= BUDGET.p99;
    console.log(passed ? 'repeat-burst: passed' : 'repeat-burst: FAILED');
    process.exitCode = passed ? 0 : 1;
    measured.agent.destroy();
  } finally {
    if (holders && holders.connected) holders.kill();
    await srv.stop();
  }
}

function figures(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(s.length * q))];
  return { median: at(0.5), p99: at(0.99), longest: s[s.length - 1] };
}

function spread(xs) {
  const f = figures(xs);
  return `median ${f.median.toFixed(2)} ms, 99th percentile ${f.p99.toFixed(2)} ms (${xs.length})`;
}
