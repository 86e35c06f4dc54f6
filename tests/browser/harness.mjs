// Shared set-up for the page tests: a running orvane-testbed with its own data folder,
// headless Chromium, tablets (touch contexts that reach the server under another host name),
// and touch gestures sent through the browser's input protocol.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, mkdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const TESTBED = process.env.ORV_TESTBED || 'build/orvane-testbed';
export const OUTPUT = process.env.ORV_TEST_OUTPUT || 'test-output';
export const CHROMIUM = process.env.ORV_CHROMIUM || '/usr/bin/chromium';
export const TABLET_HOST = 'tablet.test';

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.unref();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Waits until fn gives a true value; fails with the message after the time limit.
export async function until(fn, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}

// Starts orvane-testbed on a free port with a fresh data folder.
// settings: extra members of settings.json; deck: the layout to start with (else the starter layout);
// testbed: the fake desktop's answers (testbed.json); program: another orvane-testbed to run.
export async function startServer({ settings = {}, deck, testbed, program = TESTBED } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'orv-browser-'));
  const port = await freePort();
  const pairCode = '0123456789abcdef', shortCode = '123456';
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ port, pairCode, shortCode, ...settings }));
  if (deck) writeFileSync(join(dir, 'deck.json'), JSON.stringify(deck));
  if (testbed) writeFileSync(join(dir, 'testbed.json'), JSON.stringify(testbed));
  const child = spawn(program, ['--background'], {
    env: { ...process.env, ORV_DATA: dir },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  let exited = false;
  child.on('exit', () => { exited = true; });
  const local = `http://127.0.0.1:${port}`;
  await until(async () => {
    if (exited) throw new Error('orvane-testbed stopped: ' + stderr);
    try {
      return (await fetch(local + '/')).ok;
    } catch {
      return false;
    }
  }, 'orvane-testbed to answer');
  return {
    dir, port, pairCode, shortCode, local, pid: child.pid,
    tablet: `http://${TABLET_HOST}:${port}`,
    // The platform calls recorded so far, as objects.
    calls() {
      const f = join(dir, 'platform-calls.jsonl');
      if (!existsSync(f)) return [];
      return readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    },
    setTestbed(obj) {
      writeFileSync(join(dir, 'testbed.json'), JSON.stringify(obj));
    },
    // A request made on the computer itself.
    async api(path, body) {
      const r = await fetch(local + path, body === undefined ? {} : {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
      });
      return { status: r.status, ...(await r.json()) };
    },
    async stop() {
      if (!exited) {
        child.kill('SIGTERM');
        await until(() => exited, 'orvane-testbed to stop', 10000).catch(() => child.kill('SIGKILL'));
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Playwright starts Chromium with a fresh temporary profile (its own --user-data-dir) every time.
export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--host-resolver-rules=MAP ${TABLET_HOST} 127.0.0.1`,
    ],
  });
}

// A touch device. Sizes: a landscape tablet by default.
export async function newTablet(browser, { width = 1024, height = 768, mobile = false } = {}) {
  const context = await browser.newContext({
    viewport: { width, height }, hasTouch: true, isMobile: mobile, deviceScaleFactor: 1,
    userAgent: mobile
      ? 'Mozilla/5.0 (iPhone; CPU iPhone OS 12_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/12.1 Mobile/15E148 Safari/604.1'
      : 'Mozilla/5.0 (iPad; CPU OS 12_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/12.1 Mobile/15E148 Safari/604.1',
  });
  return context;
}

// Pairs through the server and opens the deck on a new tablet page that already holds the device key.
// prepare(context), when given, runs before the page opens (init scripts, routes); waitUntil is
// the page event the opening waits for.
export async function pairedPage(browser, srv, size, prepare, waitUntil = 'load') {
  const r = await fetch(srv.local + '/api/pair', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code: srv.pairCode, name: 'Test tablet' }),
  });
  const { key } = await r.json();
  if (!key) throw new Error('pairing failed');
  const context = await newTablet(browser, size);
  await context.addInitScript((k) => {
    if (!sessionStorage.getItem('orvTestKeySet')) {
      localStorage.setItem('orvKey', k);
      sessionStorage.setItem('orvTestKeySet', '1');
    }
  }, key);
  if (prepare) await prepare(context);
  const page = await context.newPage();
  watchErrors(page);
  await page.goto(srv.tablet + '/', { waitUntil });
  await page.waitForSelector('.grid .key');
  return { context, page, key };
}

// Serves an empty editor.js, so the deck page runs as it does without the editor.
export async function withoutEditor(context) {
  await context.route('**/editor.js', (r) => r.fulfill({ contentType: 'text/javascript', body: '' }));
}

// Puts a stand-in editor in place of editor.js: it records what the deck page asks of it.
export async function withEditor(context) {
  await withoutEditor(context);
  await context.addInitScript(() => {
    const calls = [];
    window.orvEditorCalls = calls;
    window.ORVEditor = {
      enter() {
        calls.push('enter');
        window.ORV.S.edit = true;
        window.ORV.render();
      },
      grid() { calls.push('grid'); },
      barHTML: () => '<div class="bar editbar"><button type="button" class="mini" id="done">Done</button></div>',
      navHTML: () => '<div class="nav editnav"><span class="pgl">Page 1</span></div>',
      click(el) {
        calls.push('click');
        if (!el.closest('#done')) return false;
        window.ORV.S.edit = false;
        window.ORV.render();
        return true;
      },
      down(e, p) {
        calls.push('down ' + e.type);
        window.orvEditorDown = p;
      },
      move(e) { calls.push('move ' + e.type); },
      up(e) { calls.push('up ' + e.type); },
      dragging: () => false,
      busy: () => false,
    };
  });
}
// Counts in the page the requests it makes through fetch, and the answers it has
// finished handling, by path: window.orvRequests[path] = { sent, handled }, where
// handled lists the numbers (from 1) of the requests whose answer was handled.
// Counting in the page is exact: a test can say "no request was made" or "an
// answer to a request made after this moment was handled" without waiting for time.
export async function countRequests(context) {
  await context.addInitScript(() => {
    const requests = {}, fetchFirst = window.fetch, done = new MessageChannel();
    window.orvRequests = requests;
    done.port1.onmessage = (m) => requests[m.data.path].handled.push(m.data.n);
    window.fetch = function (address) {
      const answer = fetchFirst.apply(this, arguments);
      const path = String(address).split('?')[0];
      const counted = requests[path] || (requests[path] = { sent: 0, handled: [] });
      const n = ++counted.sent;
      return answer.then((r) => {
        const text = r.text.bind(r);
        // The page handles an answer in the promise callbacks that follow its text; a
        // message is delivered only after all of those have run.
        r.text = () => text().then((t) => {
          done.port2.postMessage({ path, n });
          return t;
        });
        return r;
      });
    };
  });
}

// The number of requests for the path the page has made so far (countRequests).
export function requestsSent(page, path) {
  return page.evaluate((p) => (window.orvRequests[p] || { sent: 0 }).sent, path);
}

// Waits until the page has handled the answer to a request for the path that it
// makes after this call (countRequests).
export async function answerHandled(page, path, ms) {
  const before = await requestsSent(page, path);
  await until(() => page.evaluate(([p, n]) => (window.orvRequests[p]?.handled || []).some((m) => m > n), [path, before]),
    'an answer to a new request for ' + path, ms);
}

// The page's visibility as the test sets it: window.orvSetHidden(true) hides the page and
// tells it so, as switching apps does on a tablet.
export async function withVisibility(context) {
  await context.addInitScript(() => {
    let hidden = false;
    Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
    Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    window.orvSetHidden = (h) => {
      hidden = h;
      document.dispatchEvent(new Event('visibilitychange'));
    };
  });
}

// From now on the page's time (its clock, timers and intervals, installed with
// context.clock.install() before it opened) moves only as the test runs it.
export async function stopClock(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 3000));
}

// Script errors on a page fail the test that reads page.orvErrors.
export function watchErrors(page) {
  page.orvErrors = [];
  page.on('pageerror', (e) => page.orvErrors.push(e.message));
  return page;
}

// Records every result flash ("ok", "err") that any key shows, so short flashes are not missed.
export function watchFlashes(page) {
  return page.evaluate(() => {
    window.orvFlashes = [];
    new MutationObserver((changes) => {
      for (const c of changes) {
        for (const cls of ['ok', 'err']) {
          if (c.target.classList.contains(cls)) window.orvFlashes.push(c.target.getAttribute('data-k') + ':' + cls);
        }
      }
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['class'] });
  });
}
export function flashes(page) {
  return page.evaluate(() => window.orvFlashes);
}

// One-finger gestures through the browser's input protocol.
export async function touch(page) {
  const cdp = await page.context().newCDPSession(page);
  const send = (type, x, y) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }],
  });
  return {
    down: (x, y) => send('touchStart', x, y),
    move: (x, y) => send('touchMove', x, y),
    up: (x, y) => send('touchEnd', x, y),
    cancel: () => cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] }),
    async swipe(x1, y1, x2, y2, steps = 8) {
      await send('touchStart', x1, y1);
      for (let i = 1; i <= steps; i++) {
        await send('touchMove', x1 + ((x2 - x1) * i) / steps, y1 + ((y2 - y1) * i) / steps);
      }
      await send('touchEnd', x2, y2);
    },
  };
}

export async function centre(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

export async function screenshot(page, name) {
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: join(OUTPUT, name + '.png') });
}

export async function toastText(page) {
  return page.evaluate(() => {
    const t = document.getElementById('toast');
    return t.classList.contains('show') ? t.textContent : '';
  });
}

// A small stand-in for Home Assistant's REST interface: bearer-token check, entity states, services
// that switch an entity over. It records the service calls it receives.
export async function startFakeHA(token) {
  const { createServer: createHTTP } = await import('node:http');
  const ha = {
    token,
    services: [],
    states: {
      'light.lamp': { entity_id: 'light.lamp', state: 'on', attributes: { friendly_name: 'Lamp' } },
      'sensor.temp': {
        entity_id: 'sensor.temp', state: '21.5', attributes: { friendly_name: 'Temperature', unit_of_measurement: '°C' },
      },
    },
  };
  const server = createHTTP((req, res) => {
    const send = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      if (req.headers.authorization !== 'Bearer ' + ha.token) return send(401, { message: '401: Unauthorized' });
      const path = decodeURIComponent(new URL(req.url, 'http://ha').pathname);
      if (req.method === 'GET' && path === '/api/') return send(200, { message: 'API running.' });
      if (req.method === 'GET' && path === '/api/states') return send(200, Object.values(ha.states));
      if (req.method === 'GET' && path.startsWith('/api/states/')) {
        const e = ha.states[path.slice('/api/states/'.length)];
        return e ? send(200, e) : send(404, { message: 'Entity not found.' });
      }
      if (req.method === 'POST' && path.startsWith('/api/services/')) {
        const service = path.slice('/api/services/'.length);
        let id = '';
        try { id = JSON.parse(body || '{}').entity_id || ''; } catch { /* no body */ }
        ha.services.push({ service, id });
        const e = ha.states[id];
        if (e) {
          if (/turn_on$/.test(service)) e.state = 'on';
          else if (/turn_off$/.test(service)) e.state = 'off';
          else if (/toggle$/.test(service)) e.state = e.state === 'on' ? 'off' : 'on';
        }
        return send(200, []);
      }
      send(404, { message: 'Not found' });
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  ha.url = `http://127.0.0.1:${server.address().port}`;
  ha.stop = () => new Promise((r) => server.close(r));
  return ha;
}

// A request as a tablet on the network makes it: the Host names the tablet address, not this computer.
export async function tabletRequest(srv, path, key) {
  const { request } = await import('node:http');
  return new Promise((resolve, reject) => {
    const req = request({
      host: '127.0.0.1', port: srv.port, path,
      headers: { Host: `${TABLET_HOST}:${srv.port}`, ...(key ? { 'X-ORV-Key': key } : {}) },
    }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.end();
  });
}
