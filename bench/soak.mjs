#!/usr/bin/env node
// Soak: 20 tablets poll the computer's state every 100 ms and press a key now
// and then, for a bounded time, against orvane-testbed on loopback. Prints the
// requests, errors and answer times, and the program's resident memory,
// threads and open descriptors before the tablets come, at their highest, and
// after they have gone. Fails when a request failed, or when threads,
// descriptors or memory are not back at their start level afterwards.
//
// Usage: bench/soak.mjs [build folder]   (SOAK_SECONDS sets the length, 60 by default)
import http from 'node:http';
import { readFileSync, readdirSync } from 'node:fs';
import { resolve, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const build = resolve(process.argv[2] || 'build');
process.env.ORV_TESTBED = join(build, 'orvane-testbed');
const here = dirname(fileURLToPath(import.meta.url));
const { startServer, sleep } = await import(join(here, '../tests/browser/harness.mjs'));
const { ask } = await import(join(here, 'tablet-client.mjs'));

const TABLETS = 20, POLL_MS = 100, PRESS_MS = 1000;
const seconds = Number(process.env.SOAK_SECONDS || 60);
// Memory the allocator may keep after a burst of work without it being a leak.
const MEMORY_SLACK = 4 << 20;

function usage(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)[1]);
  return { rss: field('VmRSS') * 1024, threads: field('Threads'), fds: readdirSync(`/proc/${pid}/fd`).length };
}
const mib = (bytes) => (bytes / (1 << 20)).toFixed(1) + ' MiB';

const srv = await startServer();
try {
  const tablets = [];
  for (let i = 0; i < TABLETS; i++) {
    const t = { port: srv.port, host: `tablet-${i}:${srv.port}`, agent: new http.Agent({ keepAlive: true, maxSockets: 1 }) };
    const paired = await ask(t, 'POST', '/api/pair', { code: srv.pairCode, name: 'Soak ' + i });
    t.key = JSON.parse(paired.text).key;
    if (!t.key) throw new Error('pairing failed: ' + paired.text);
    tablets.push(t);
  }
  // A key whose action presses keys on the computer (the fake platform records it).
  const { deck } = JSON.parse((await ask(tablets[0], 'GET', '/api/deck')).text);
  const profile = deck.profiles[0];
  const key = profile.pages[0].keys.find((k) => k.action && k.action.t === 'key');
  const press = { p: profile.id, g: 0, k: key.id };

  // The program as it is before the tablets come: their pairing connections
  // closed, the threads past their linger.
  for (const t of tablets) {
    t.agent.destroy();
    t.agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  }
  await sleep(3000);
  const start = usage(srv.pid), peak = { ...start };
  const times = { poll: [], press: [] };
  let polls = 0, presses = 0, errors = 0;
  const failures = new Map();
  const timed = async (tablet, method, path, body) => {
    const t0 = performance.now();
    const r = await ask(tablet, method, path, body);
    times[body ? 'press' : 'poll'].push(performance.now() - t0);
    if (r.status !== 200) {
      errors++;
      const why = r.status + ' ' + r.text.slice(0, 80);
      failures.set(why, (failures.get(why) || 0) + 1);
    }
  };
  const pending = new Set();
  const send = (p) => { pending.add(p); p.finally(() => pending.delete(p)); };
  const timers = [];
  tablets.forEach((t, i) => {
    timers.push(setInterval(() => { polls++; send(timed(t, 'GET', '/api/state')); }, POLL_MS));
    setTimeout(() => timers.push(setInterval(() => { presses++; send(timed(t, 'POST', '/api/press', press)); }, PRESS_MS)),
      (PRESS_MS * i) / TABLETS);
  });
  const sampler = setInterval(() => {
    const u = usage(srv.pid);
    for (const k of Object.keys(peak)) peak[k] = Math.max(peak[k], u[k]);
  }, 250);
  await sleep(seconds * 1000);
  timers.forEach(clearInterval);
  while (pending.size) await Promise.all([...pending]);
  clearInterval(sampler);
  tablets.forEach((t) => t.agent.destroy());

  // The tablets have gone: threads end after their linger, connections close.
  let end = usage(srv.pid);
  for (let waited = 0; waited < 15000 && (end.threads > start.threads || end.fds > start.fds); waited += 250) {
    await sleep(250);
    end = usage(srv.pid);
  }
  const spread = (xs) => {
    xs.sort((a, b) => a - b);
    const at = (q) => xs[Math.min(xs.length - 1, Math.floor(xs.length * q))].toFixed(1) + ' ms';
    return `median ${at(0.5)}, 99th percentile ${at(0.99)}, longest ${at(1)}`;
  };
  console.log(`tablets:      ${TABLETS}, polling every ${POLL_MS} ms, pressing every ${PRESS_MS} ms, for ${seconds} s`);
  console.log(`requests:     ${polls} polls, ${presses} presses, ${errors} errors`);
  for (const [why, n] of failures) console.log(`  ${n} × ${why}`);
  console.log(`poll answers: ${spread(times.poll)}`);
  console.log(`press answers: ${spread(times.press)}`);
  console.log(`memory:       start ${mib(start.rss)}, highest ${mib(peak.rss)}, after ${mib(end.rss)}`);
  console.log(`threads:      start ${start.threads}, highest ${peak.threads}, after ${end.threads}`);
  console.log(`descriptors:  start ${start.fds}, highest ${peak.fds}, after ${end.fds}`);
  const back = end.threads <= start.threads && end.fds <= start.fds && end.rss <= start.rss + MEMORY_SLACK;
  console.log(errors === 0 && back ? 'soak: passed' : 'soak: FAILED');
  process.exitCode = errors === 0 && back ? 0 : 1;
} finally {
  await srv.stop();
}
