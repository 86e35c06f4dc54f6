// editor.js is joined by the build from the files of web/editor/ into one function
// scope: a name given twice there would silently replace the first, and nothing but
// ORVEditor may reach the page's globals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launchBrowser, watchErrors } from './harness.mjs';

const DIR = 'web/editor';

test('the files of the editor declare each top-level name once', () => {
  const seen = new Map(), twice = [];
  for (const f of readdirSync(DIR).filter((n) => n.endsWith('.js')).sort()) {
    const text = readFileSync(join(DIR, f), 'utf8');
    for (const m of text.matchAll(/^(?:function\s+([\w$]+)|var\s+([\w$]+))/gm)) {
      const name = m[1] || m[2];
      if (seen.has(name)) twice.push(`${name} in ${seen.get(name)} and ${f}`);
      else seen.set(name, f);
    }
  }
  assert.ok(seen.size > 20);
  assert.deepEqual(twice, []);
});

let srv, browser;
before(async () => {
  srv = await startServer({});
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await srv?.stop();
});

test('the served editor holds every file of the folder in order and adds only ORVEditor to the page', async () => {
  const served = await (await fetch(srv.local + '/editor.js')).text();
  const files = readdirSync(DIR).filter((n) => n.endsWith('.js')).sort();
  const at = files.map((f) => served.indexOf(readFileSync(join(DIR, f), 'utf8')));
  assert.ok(at.every((p, i) => p > 0 && (i === 0 || p > at[i - 1])), JSON.stringify(at));

  const page = watchErrors(await browser.newPage());
  await page.goto(srv.local + '/manifest.webmanifest');
  const added = await page.evaluate(async () => {
    const before = new Set(Object.getOwnPropertyNames(window));
    const s = document.createElement('script');
    s.src = '/editor.js';
    await new Promise((resolve, reject) => {
      s.onload = resolve;
      s.onerror = reject;
      document.head.appendChild(s);
    });
    return Object.getOwnPropertyNames(window).filter((n) => !before.has(n));
  });
  assert.deepEqual(added, ['ORVEditor']);
  assert.deepEqual(await page.evaluate(() => Object.keys(window.ORVEditor)), ['enter', 'exit', 'grid', 'barHTML',
    'navHTML', 'click', 'down', 'move', 'up', 'dragging', 'busy']);
  assert.deepEqual(page.orvErrors, []);
  await page.close();
});
