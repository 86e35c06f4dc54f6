// How the deck looks: labels and live values that fit their keys in every style, readable text on light
// colours, a missing app icon, empty pages, the offline state and the toast; and screenshots of each
// style, an empty page and the offline state on a tablet and on phones.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, startFakeHA, launchBrowser, pairedPage, until, screenshot, withEditor, withoutEditor,
} from './harness.mjs';

const LONG = 'Open the quarterly planning sheet and share it with the team';  // 60 characters
const KEYS = [
  { id: 'clock', slot: 0, label: 'Clock', live: 'clock', color: '#1f4e8c' },
  { id: 'temp', slot: 1, label: 'Temperature', live: 'ha', sc: 'sensor.temp', color: '#1b2433' },
  { id: 'lamp', slot: 2, label: 'Lamp', icon: 'lib:bulb', color: '#5b3a9e', action: { t: 'switch', via: 'ha', name: 'light.lamp' } },
  { id: 'odd', slot: 3, label: 'Unknown icon', icon: 'lib:no-such-icon', action: { t: 'key', key: 'a' } },
  { id: 'amber', slot: 4, label: 'Copy', icon: 'lib:copy', color: '#b8730a', action: { t: 'key', key: 'c' } },
  { id: 'yellow', slot: 5, label: 'Yellow', icon: 'emoji:🌼', color: '#ffd166', action: { t: 'key', key: 'y' } },
  { id: 'long', slot: 6, label: LONG, action: { t: 'key', key: 'l' } },
  { id: 'longi', slot: 7, label: LONG, icon: 'lib:file', color: '#12665a', action: { t: 'key', key: 'l' } },
  { id: 'gone', slot: 8, label: 'Missing app', icon: 'app:/Applications/Missing.app', color: '#2a3445', action: { t: 'app', path: '/x' } },
  { id: 'there', slot: 9, label: 'Some app', icon: 'app:/usr', color: '#9b1c1c', action: { t: 'app', path: '/usr' } },
  { id: 'cpu', slot: 10, label: 'CPU', live: 'cpu' },
  { id: 'blue', slot: 11, label: 'Blue', icon: 'lib:star', color: '#3ba4ff', action: { t: 'key', key: 'b' } },
  { id: 'plug', slot: 12, label: 'Plug', icon: 'lib:power', color: '#5b3a9e', action: { t: 'switch', name: 'Plug on' } },
  { id: 'play', slot: 13, icon: 'lib:play', color: '#15803d', action: { t: 'media', key: 'play' } },
  { id: 'word', slot: 14, label: 'Supercalifragilisticexpialidocious', action: { t: 'key', key: 'w' } },
  { id: 'date', slot: 15, label: 'Date', live: 'date', color: '#1b2433' },
  { id: 'tea', slot: 16, label: 'Tea', live: 'timer', secs: 3723, color: '#0e7490' },
  { id: 'mute', slot: 17, label: 'Mute mic', color: '#9b1c1c', action: { t: 'key', key: 'm' } },
];
const STYLES = [['classic', ''], ['pro', 'a'], ['neon', 'd'], ['tiles', 'g']];
const DECK = {
  version: 1,
  profiles: [
    { id: 'looks', name: 'Looks', cols: 6, rows: 3, pages: STYLES.map(([, style]) => ({ style, keys: KEYS })) },
    { id: 'empty', name: 'Empty', color: '#b8730a', cols: 6, rows: 3, pages: [{ keys: [] }] },
    { id: 'navy', name: 'Navy', color: '#1f4e8c', cols: 4, rows: 3, pages: [{ keys: [KEYS[0]] }] },
  ],
};
const TABLET = { width: 1024, height: 768 };
const PHONE = { width: 390, height: 844, mobile: true };
const WIDE_PHONE = { width: 430, height: 932, mobile: true };
const INK = 'rgb(6, 20, 36)', WHITE = 'rgb(255, 255, 255)', TEXT = 'rgb(242, 244, 247)';

let srv, ha, browser;
before(async () => {
  ha = await startFakeHA('secret-token');
  srv = await startServer({
    deck: DECK,
    settings: { ha: { url: ha.url, token: 'secret-token' } },
    testbed: { icon: true, battery: -1 },
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await srv?.stop();
  await ha?.stop();
});

const keyAt = (page, id) => page.locator(`.grid .key[data-k="${id}"]`);
const show = (page, prof, pg) => page.evaluate(([p, g]) => {
  window.ORV.S.prof = p;
  window.ORV.S.page = g;
  window.ORV.render();
}, [prof, pg]);

// Where the text of a key's label and live value lies, against the box that holds them (the key, or an
// App tile): the least distance to the box's edges, and how many lines a label shows.
function textBoxes(key) {
  return [...key.querySelectorAll('.lb, .big')].map((el) => {
    const holder = (el.closest('.tile') || key).getBoundingClientRect(), b = el.getBoundingClientRect();
    const range = document.createRange();
    let text;
    if (el.classList.contains('big')) {
      range.selectNodeContents(el);
      text = range.getBoundingClientRect();
    } else {  // the letters of the lines shown (lines cut off below still have a place)
      text = { left: Infinity, right: -Infinity, top: b.top, bottom: b.bottom };
      const t = el.firstChild;
      for (let i = 0; i < t.length; i++) {
        range.setStart(t, i);
        range.setEnd(t, i + 1);
        const r = range.getBoundingClientRect();
        if (/\s/.test(t.data[i]) || r.top >= b.bottom - 1) continue;
        text.left = Math.min(text.left, r.left);
        text.right = Math.max(text.right, r.right);
      }
    }
    return {
      kind: el.className, text: el.innerText, lines: b.height / parseFloat(getComputedStyle(el).lineHeight),
      inside: Math.min(text.left - holder.left, holder.right - text.right, text.top - holder.top, holder.bottom - text.bottom),
    };
  });
}

test('a clock and a 60-character label fit inside their key in every style at the smallest phone key', async () => {
  // 420 wide leaves a stage of 400: the packed grid's fourth column and its smallest keys.
  const { context, page } = await pairedPage(browser, srv, { width: 420, height: 900, mobile: true }, async (c) => {
    await c.clock.setFixedTime(new Date(2025, 2, 7, 12, 58));
  });
  assert.equal((await keyAt(page, 'clock').boundingBox()).width, 92);
  for (let i = 0; i < STYLES.length; i++) {
    await show(page, 0, i);
    for (const id of ['clock', 'long', 'longi', 'word', 'temp']) {
      if (id === 'temp') await until(async () => /21\.5/.test(await keyAt(page, id).innerText()), 'the temperature', 20000);
      for (const t of await keyAt(page, id).evaluate(textBoxes)) {
        const what = `${STYLES[i][0]} ${id} ${t.kind}: ${JSON.stringify(t)}`;
        assert.ok(t.inside >= (/big/.test(t.kind) ? 2 : 0), what);
        if (/lb/.test(t.kind)) assert.ok(Math.abs(t.lines - Math.round(t.lines)) < 0.05 && t.lines > 0.95, what);
      }
    }
    assert.equal(await keyAt(page, 'clock').locator('.big').innerText(), '12:58 pm');
    await screenshot(page, `deck-look-smallest-${STYLES[i][0]}`);
  }
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('labels break between words and end in an ellipsis when they are too long for their key', async () => {
  const { context, page } = await pairedPage(browser, srv);
  for (let i = 0; i < STYLES.length; i++) {
    await show(page, 0, i);
    const label = (id) => keyAt(page, id).locator('.lb').last();
    // The 60 characters do not fit: the key holds the whole words of the lines that fit, the last ending in
    // "…", and no line hidden under them.
    for (const id of ['long', 'longi']) {
      const st = await label(id).evaluate((e) => ({ text: e.textContent, hidden: e.scrollHeight > e.clientHeight + 1 }));
      const shown = st.text.replace(/…$/, '').replace(/\s+/g, ' ');
      assert.ok(st.text.endsWith('…') && !st.hidden && LONG.startsWith(shown + ' '), `${STYLES[i][0]} ${id} ${JSON.stringify(st)}`);
    }
    // Words that fit the key are not broken: each line of "Unknown icon" and "Temperature" is a whole word.
    for (const [id, words] of [['odd', ['Unknown', 'icon']], ['temp', ['Temperature']]]) {
      const lines = await label(id).evaluate((e) => {
        const r = document.createRange(), text = e.firstChild, tops = {};
        for (let i = 0; i < text.length; i++) {
          r.setStart(text, i);
          r.setEnd(text, i + 1);
          const top = Math.round(r.getBoundingClientRect().top);
          tops[top] = (tops[top] || '') + text.data[i];
        }
        return Object.keys(tops).sort((a, b) => a - b).map((t) => tops[t].trim());
      });
      assert.ok(lines.every((l) => words.includes(l) || l === words.join(' ')), `${STYLES[i][0]} ${id}: ${lines}`);
    }
  }
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('text on light colours is dark; the active chip takes the more readable of white and dark', async () => {
  const { context, page } = await pairedPage(browser, srv);
  const colour = (id, sel) => keyAt(page, id).locator(sel).first().evaluate((e) => getComputedStyle(e).color);
  // [page, key, element, colour]: white reads below 3 : 1 on yellow, "#3ba4ff" and the light App tiles.
  const cases = [
    [0, 'yellow', '.lb', INK], [0, 'blue', '.lb', INK], [0, 'blue', '.ic.lib', INK],
    [0, 'amber', '.lb', TEXT], [0, 'mute', '.lb', TEXT], [0, 'clock', '.big', TEXT],
    [1, 'yellow', '.lb', TEXT], [2, 'yellow', '.lb', 'rgb(255, 209, 102)'],
    [3, 'temp', '.tile .big', INK], [3, 'odd', '.tile .lb', INK], [3, 'temp', ':scope > .lb', TEXT],
    [3, 'clock', '.tile .big', WHITE], [3, 'lamp', '.tile .ic.lib', WHITE],
  ];
  for (const [pg, id, sel, want] of cases) {
    await show(page, 0, pg);
    assert.equal(await colour(id, sel), want, `page ${pg} ${id} ${sel}`);
  }
  const chip = () => page.locator('.chip.on').evaluate((e) => getComputedStyle(e).color);
  assert.equal(await chip(), INK);  // the default "#3ba4ff"
  await page.locator('.chip', { hasText: 'Empty' }).tap();
  assert.equal(await chip(), INK);  // amber
  await page.locator('.chip', { hasText: 'Navy' }).tap();
  assert.equal(await chip(), WHITE);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('a missing app icon is asked for once and leaves no hole', async () => {
  const asked = [];
  const { context, page } = await pairedPage(browser, srv, undefined, (c) => c.on('request', (r) => {
    if (r.url().includes('/api/icon')) asked.push(decodeURIComponent(new URL(r.url()).searchParams.get('path')));
  }));
  await until(async () => (await keyAt(page, 'gone').locator('.ic').count()) === 0, 'the missing icon to go');
  // Redraws: other pages and back, a new window size, a profile and back.
  for (const pg of [1, 0, 3, 0]) await show(page, 0, pg);
  await page.setViewportSize({ width: 900, height: 700 });
  await page.locator('.chip', { hasText: 'Navy' }).tap();
  await page.locator('.chip', { hasText: 'Looks' }).tap();
  await page.waitForTimeout(500);
  assert.equal(asked.filter((p) => p === '/Applications/Missing.app').length, 1, JSON.stringify(asked));
  // The icon that exists is drawn; the label of the missing one sits in the middle, as on a key without an icon.
  assert.ok(await keyAt(page, 'there').locator('.ic img').evaluate((i) => i.complete && i.naturalWidth > 0));
  const k = await keyAt(page, 'gone').boundingBox(), l = await keyAt(page, 'gone').locator('.lb').boundingBox();
  assert.ok(Math.abs(l.y + l.height / 2 - (k.y + k.height / 2)) < 2, JSON.stringify([k, l]));
  // App tiles: a tile holding the label, as for a key with neither icon nor live value.
  await show(page, 0, 3);
  assert.equal(await keyAt(page, 'gone').locator('.tile .lb').textContent(), 'Missing app');
  assert.equal(await keyAt(page, 'gone').locator(':scope > .lb').count(), 0);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('the toast is centred and at most 92 % of a phone\'s width', async () => {
  const { context, page } = await pairedPage(browser, srv, PHONE);
  const box = async (msg) => {
    await page.evaluate((m) => window.ORV.toast(m), msg);
    return page.locator('#toast').boundingBox();
  };
  const long = await box('The computer did not answer, and this message is long enough to need more than one line.');
  assert.ok(Math.abs(long.width - 390 * 0.92) < 1, JSON.stringify(long));
  assert.ok(Math.abs(long.x + long.width / 2 - 195) < 1, JSON.stringify(long));
  const short = await box('Calls');
  assert.ok(short.width < 120 && Math.abs(short.x + short.width / 2 - 195) < 1, JSON.stringify(short));
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('an empty page says so, and how to add keys when the editor is there', async () => {
  for (const [size, editor] of [[PHONE, false], [PHONE, true], [TABLET, true]]) {
    const { context, page } = await pairedPage(browser, srv, size, editor ? withEditor : withoutEditor);
    await page.locator('.chip', { hasText: 'Empty' }).tap();
    const hint = page.locator('.stage .blank');
    assert.equal(await hint.innerText(), editor ? 'No keys on this page\nTap ✎ Edit to add some' : 'No keys on this page');
    assert.ok(await hint.isVisible());
    if (editor) {
      await screenshot(page, `deck-look-empty-${size.width}`);
      // While editing, the empty cells with their "+" take its place.
      await page.evaluate(() => window.ORVEditor.enter());
      assert.equal(await hint.count(), 0);
    } else {
      await page.locator('.chip', { hasText: 'Looks' }).tap();
      assert.equal(await hint.count(), 0);
    }
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});

test('offline: values from the computer and switch marks fade, and the mark reads at arm\'s length', async () => {
  const { context, page } = await pairedPage(browser, srv, PHONE);
  const lamp = keyAt(page, 'lamp');
  await until(async () => /\bon\b/.test(await lamp.getAttribute('class')), 'the lamp to show on', 20000);
  const look = () => page.evaluate(() => {
    const big = (id) => getComputedStyle(document.querySelector(`[data-kid="${id}"]`)).opacity;
    const status = document.getElementById('status'), word = status.querySelector('span');
    const lampEl = document.querySelector('.key[data-k="lamp"]');
    return {
      cpu: big('cpu'), temp: big('temp'), clock: big('clock'), tea: big('tea'),
      lamp: getComputedStyle(lampEl, '::after').backgroundColor,
      word: word.offsetWidth > 0 ? word.textContent : '', size: parseFloat(getComputedStyle(status).fontSize),
    };
  });
  assert.deepEqual(await look(), {
    cpu: '1', temp: '1', clock: '1', tea: '1', lamp: 'rgb(94, 242, 199)', word: '', size: 12,
  });
  await page.route('**/api/state', (r) => r.abort());
  await until(async () => (await look()).word === 'Offline', 'the offline mark');
  const off = await look();
  assert.deepEqual({ ...off, size: off.size >= 14 }, {
    cpu: '0.35', temp: '0.35', clock: '1', tea: '1', lamp: 'rgb(58, 66, 82)', word: 'Offline', size: true,
  });
  await screenshot(page, 'deck-look-offline-390');
  await page.unroute('**/api/state');
  await until(async () => (await look()).cpu === '1', 'the way back online');
  assert.equal((await look()).lamp, 'rgb(94, 242, 199)');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('screenshots: every style, an empty page and the offline state on a tablet and phones', async () => {
  for (const size of [TABLET, PHONE, WIDE_PHONE]) {
    const { context, page } = await pairedPage(browser, srv, size, withEditor);
    await until(async () => /21\.5/.test(await keyAt(page, 'temp').innerText()), 'the temperature', 20000);
    for (let i = 0; i < STYLES.length; i++) {
      await show(page, 0, i);
      await screenshot(page, `deck-look-${size.width}-${STYLES[i][0]}`);
    }
    await show(page, 1, 0);
    await screenshot(page, `deck-look-${size.width}-empty`);
    await show(page, 0, 0);
    await page.route('**/api/state', (r) => r.abort());
    await until(() => page.locator('#status.off').count(), 'the offline mark');
    await page.evaluate(() => window.ORV.toast('The computer did not answer.'));
    await page.waitForTimeout(300);
    await screenshot(page, `deck-look-${size.width}-offline`);
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});
