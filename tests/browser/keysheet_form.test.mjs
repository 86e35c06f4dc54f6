// The key sheet opened from a cell: the working copy, the lists it is given, the
// preview, label, colour, style and icon, markup shown as text, and "Delete key".
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeHA, until } from './harness.mjs';
import { withServer, editing, act, sheet, question, deckOf, settled, cell, recordSaves } from './editor_helpers.mjs';
import { openKey, kindList, chooseKind, fieldsOf, saveKey, keyAt, asMac, optionValues } from './keysheet_helpers.mjs';

const PICTURE = 'img:data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const ODD_APP = { name: '<i>Odd</i> "App" & \'co\'', path: '/Apps/<i>x</i> "q".app' };
const MARKUP = '<b>Bold</b> "q" &amp; \'a\'';
const DECK = {
  version: 1,
  profiles: [
    {
      id: 'main', name: 'Main', cols: 6, rows: 3,
      pages: [
        {
          style: 'a',
          keys: [
            { id: 'e', slot: 0, label: 'Copy', icon: 'emoji:📋', color: '#2563eb', action: { t: 'key', key: 'c', mods: ['cmd'] } },
            { id: 'l', slot: 1, label: 'Mic', icon: 'lib:mic', action: { t: 'key', key: 'm' } },
            { id: 'a', slot: 2, label: 'Notes', icon: 'app:/Applications/Notes.app', action: { t: 'app', path: '/Applications/Notes.app' } },
            { id: 'p', slot: 3, label: 'Logo', icon: PICTURE, fill: true, action: { t: 'url', url: 'https://example.com' } },
            { id: 'x', slot: 4, label: 'Odd icon', icon: 'weird:1', style: 'plain' },
            { id: 's', slot: 5, label: 'Night', action: { t: 'shortcut', name: 'Good Night' } },
            { id: 'm1', slot: 6, label: MARKUP, icon: 'app:' + ODD_APP.path, action: { t: 'app', path: ODD_APP.path } },
            { id: 'm2', slot: 7, label: 'Say "hi"\n<now>', action: { t: 'shortcut', name: 'Say "hi" <now>', text: '<script>x</script>' } },
            { id: 'm3', slot: 8, label: 'Lamp', action: { t: 'ha', name: 'light.<b>lamp</b>' } },
          ],
        },
      ],
    },
  ],
};

let fakeHA;
after(() => fakeHA?.stop());
const T = withServer(DECK, async () => {
  fakeHA = await startFakeHA('token-2');
  fakeHA.states = {
    'light.<b>lamp</b>': { entity_id: 'light.<b>lamp</b>', state: 'on', attributes: { friendly_name: '<b>Lamp</b> "big"' } },
  };
  return {
    testbed: { apps: [ODD_APP, { name: 'Notes', path: '/Applications/Notes.app' }] },
    settings: { ha: { url: fakeHA.url, token: 'token-2' } },
  };
});

const KINDS = ['none', 'app', 'open', 'url', 'text', 'key', 'media', 'multi', 'page', 'profile', 'live', 'shortcut', 'switch',
  'ha', 'hue', 'web'];
const EMOJI = ('📋 📥 ↩️ ↪️ 💾 🔎 🖨️ 📄 📁 📂 🗂️ 📝 ✏️ 📌 📎 🗑️ 📸 🖥️ 💻 ⌨️ 🖱️ 🪟 🔒 🔓 ⚙️ 🔧 🧮 📊 📈 🗓️ ⏰ ⏱️ ⏲️ 🔔 🔕 📣 💬 ' +
  '✉️ 📧 📞 ☎️ 📱 🎙️ 🎧 📷 🎥 🎬 🎵 🎶 ⏯️ ⏮️ ⏭️ ⏸️ ⏹️ 🔇 🔈 🔉 🔊 🌐 🔗 🏠 🏢 🛒 💳 💰 🧾 📦 🚚 ✈️ 🚗 ☕ 🍕 🍽️ 💡 🔦 🌙 ☀️ ⭐ ' +
  '❤️ 👍 👋 ✋ 🙏 🎉 ✅ ❌ ⚠️ ❓ ➕ ➖ ▶️ ⬅️ ➡️ ⬆️ ⬇️ 🔄 🔁 🚀 🎯 🧠 🛠️ 🧹 🗝️ 🟥 🟧 🟨 🟩 🟦 🟪').split(' ');

// Counts the page's requests for each list of the computer.
function countLists(page) {
  const n = {};
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname;
    if (/^\/api\/(apps|connections|ha\/entities|hue\/items|shortcuts)$/.test(path)) n[path] = (n[path] || 0) + 1;
  });
  return n;
}

test('a tap opens "New key" or "Change key" on a working copy; the lists come once; closing changes nothing', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  const lists = countLists(page), saves = recordSaves(page);
  let s = await openKey(page, 12);
  assert.equal(await s.locator('.sh-title').textContent(), 'New key');
  assert.deepEqual(await s.locator('.sh-foot .mini').allTextContents(), ['Try it', 'Cancel', 'Save']);
  assert.equal(await s.locator('.sh-foot .primary').textContent(), 'Save');
  assert.deepEqual(await optionValues(kindList(s)), KINDS.filter((k) => k !== 'shortcut'), 'no Apple Shortcuts off a Mac');
  assert.equal(await kindList(s).inputValue(), 'none');
  await page.keyboard.press('Escape');
  // Typing and choosing change only the working copy: every way of closing leaves the layout as it was.
  for (const close of [() => s.locator('.sh-foot [data-act="close"]').click(), () => s.locator('.sh-head .x').click(),
    () => page.keyboard.press('Escape')]) {
    s = await openKey(page, 12);
    await s.locator('textarea[name="label"]').fill('Draft');
    await chooseKind(s, 'text');
    await close();
    assert.equal(await sheet(page).count(), 0);
  }
  s = await openKey(page, 0);
  assert.equal(await s.locator('.sh-title').textContent(), 'Change key');
  assert.deepEqual(await s.locator('.sh-foot .mini').allTextContents(), ['Delete key', 'Try it', 'Cancel', 'Save']);
  assert.equal(await s.locator('.sh-foot .danger').textContent(), 'Delete key');
  await page.keyboard.press('Escape');
  assert.equal(keyAt(await deckOf(page), 12), undefined);
  assert.equal(await act(page, 'undo').isDisabled(), true);
  assert.deepEqual(saves, []);
  assert.deepEqual(lists, { '/api/apps': 1, '/api/connections': 1, '/api/ha/entities': 1 });

  // The icon tab shown first follows the icon's kind; a shortcut key keeps its kind off a Mac.
  const TABS = [[0, 'Emoji'], [1, 'Icon set'], [2, 'App icon'], [3, 'Picture'], [4, 'None'], [5, 'None']];
  for (const [slot, tab] of TABS) {
    s = await openKey(page, slot);
    assert.equal(await s.locator('.itabs .tab.on').textContent(), tab, 'slot ' + slot);
    if (slot === 5) assert.equal(await kindList(s).inputValue(), 'shortcut');
    await page.keyboard.press('Escape');
  }
  // A tap that opens the sheet clicks nothing in it, wherever the sheet lies under the finger.
  for (let slot = 0; slot < 18; slot++) {
    s = await openKey(page, slot);
    assert.equal(await s.locator('.kstyle .tab.on').textContent(), slot === 4 ? 'Classic' : 'Same as page (Pro Keys)', 'slot ' + slot);
    await page.keyboard.press('Escape');
  }
  // A new key: a new id, the slot, no label, the first colour.
  s = await openKey(page, 12);
  assert.equal(await s.locator('.sw.on').getAttribute('data-c'), '#1f4e8c');
  assert.equal(await saveKey(page), '');
  const k = keyAt(await deckOf(page), 12);
  assert.match(k.id, /^k[0-9a-z]{1,7}$/);
  assert.deepEqual(k, { id: k.id, slot: 12, label: '', color: '#1f4e8c' });
  assert.equal(await cell(page, 12).locator('.noact').count(), 1);
  assert.deepEqual(page.orvErrors, []);
  await context.close();

  // On a Mac every kind is offered, in order, and the shortcut list is fetched too, once.
  const mac = await editing(T.browser, T.srv, undefined, asMac);
  const macLists = countLists(mac.page);
  s = await openKey(mac.page, 13);
  assert.deepEqual(await kindList(s).locator('option').evaluateAll((os) => os.map((o) => o.value + ' ' + o.textContent)), [
    'none Nothing yet', 'app Open an app', 'open Open a file or folder', 'url Open a website', 'text Type text',
    'key Press a keyboard shortcut', 'media Media & volume', 'multi Several steps in one tap', 'page Go to another page',
    'profile Switch profile', 'live Show live info (clock, CPU, timer…)', 'shortcut Run an Apple Shortcut (Apple Home scenes…)',
    'switch On / off key: a light, plug, fan… (lights up when on)', 'ha Home Assistant: a scene, light, switch, script…',
    'hue Philips Hue: a light, room or scene', 'web Call a web address in the background (webhooks, IFTTT…)']);
  await mac.page.keyboard.press('Escape');
  await openKey(mac.page, 13);
  assert.equal(macLists['/api/shortcuts'], 1);
  assert.deepEqual(mac.page.orvErrors, []);
  await mac.context.close();
});

test('the preview follows the label, colour, style and icon as they are chosen', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  const s = await openKey(page, 0), pv = s.locator('.pvbox .key');
  assert.deepEqual(await pv.evaluate((k) => [k.offsetWidth, k.offsetHeight]), [120, 120]);
  const label = s.locator('textarea[name="label"]');
  assert.deepEqual([await label.getAttribute('maxlength'), await label.getAttribute('rows'), await label.getAttribute('placeholder')],
    ['60', '2', 'Shown on the key (optional)']);
  await label.fill('Two\nlines');
  assert.equal(await pv.locator('.lb').evaluate((e) => e.textContent), 'Two\nlines');
  assert.ok((await pv.locator('.lb').evaluate((e) => e.getClientRects()[0].height)) > 20, 'the line break shows');

  // Style: "Same as page" names the page's style and removes the key's own.
  const tabs = s.locator('.kstyle .tab');
  assert.deepEqual(await tabs.allTextContents(), ['Same as page (Pro Keys)', 'Classic', 'Pro Keys', 'Neon', 'App tiles']);
  assert.equal(await s.locator('.kstyle .tab.on').textContent(), 'Same as page (Pro Keys)');
  assert.match(await pv.getAttribute('class'), /\bst-a\b/);
  await tabs.nth(3).click();
  assert.match(await pv.getAttribute('class'), /\bst-d\b/);
  await tabs.nth(1).click();
  assert.doesNotMatch(await pv.getAttribute('class'), /\bst-/);
  // Colour: a swatch, then the picker, which unmarks the swatches.
  await s.locator('.sw[data-c="#15803d"]').click();
  assert.equal(await pv.evaluate((k) => k.style.background), 'rgb(21, 128, 61)');
  await s.locator('.sw.custom input').evaluate((i) => {
    i.value = '#ff8800';
    i.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal(await s.locator('.sw.on').count(), 0);
  assert.equal(await pv.evaluate((k) => k.style.background), 'rgb(255, 136, 0)');

  // Icons: the emoji in order with the current one marked, any typed emoji, the icon set, none.
  const itabs = s.locator('.itabs .tab');
  assert.deepEqual(await itabs.allTextContents(), ['None', 'Emoji', 'Icon set', 'App icon', 'Picture']);
  assert.deepEqual(await s.locator('.egrid .eb').allTextContents(), EMOJI);
  assert.equal(await s.locator('.eb.on').textContent(), '📋');
  await s.locator('.eb[data-e="🚀"]').click();
  assert.equal(await pv.locator('.ic').textContent(), '🚀');
  const typed = s.locator('input[name="emoji"]');
  assert.deepEqual([await typed.getAttribute('maxlength'), await typed.getAttribute('placeholder')], ['16', '…or type / paste any emoji']);
  await typed.fill('  🦄 ');
  assert.equal(await pv.locator('.ic').textContent(), '🦄');
  assert.equal(await s.locator('.eb.on').count(), 0);
  await typed.fill('');
  assert.equal(await pv.locator('.ic').count(), 0);
  await itabs.nth(2).click();
  const names = await page.evaluate(() => Object.keys(window.ORV_ICONS));
  assert.equal(names.length, 66);
  assert.deepEqual(await s.locator('.egrid .eb').evaluateAll((bs) => bs.map((b) => b.title)), names);
  assert.equal(await s.locator('.egrid .eb svg').count(), 66);
  await s.locator('.eb[title="bulb"]').click();
  assert.equal(await s.locator('.eb.on').getAttribute('title'), 'bulb');
  assert.equal(await pv.locator('.ic.lib svg').count(), 1);
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 0), { ...DECK.profiles[0].pages[0].keys[0], label: 'Two\nlines',
    color: '#ff8800', style: 'plain', icon: 'lib:bulb' });

  // "None" removes the icon; "Same as page" the key's style; a picture key's "fill" goes with its picture.
  let s2 = await openKey(page, 4);
  await s2.locator('.kstyle .tab').first().click();
  await s2.locator('.itabs .tab').nth(1).click();
  await s2.locator('.itabs .tab').first().click();
  assert.equal(await s2.locator('.ipanel').textContent(), 'Text only — the label fills the key.');
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 4), { id: 'x', slot: 4, label: 'Odd icon' });
  s2 = await openKey(page, 3);
  assert.equal(await s2.locator('input[name="fill"]').isChecked(), true);
  assert.equal(await s2.locator('label.chk').textContent(), ' Picture fills the whole key (no label underneath)');
  await s2.locator('.itabs .tab').nth(1).click();
  await s2.locator('.eb').first().click();
  assert.equal(await saveKey(page), '');
  assert.equal('fill' in keyAt(await deckOf(page), 3), false);
  await settled(page);
  const stored = (await T.srv.api('/api/deck')).deck;
  assert.deepEqual(keyAt(stored, 0).icon, 'lib:bulb');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('labels, app, entity and shortcut names holding markup or quotes show as text and come back unchanged', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  for (const slot of [6, 7, 8]) {
    const s = await openKey(page, slot), key = keyAt(DECK, slot);
    assert.equal(await s.locator('textarea[name="label"]').inputValue(), key.label);
    assert.equal(await s.locator('.sh-body b, .sh-body i, .sh-body script, .sh-body now').count(), 0);
    if (slot === 6) {
      assert.equal(await fieldsOf(s).locator('[name="path"]').inputValue(), ODD_APP.name);
      assert.equal(await s.locator('.pvbox .lb').textContent(), MARKUP);
      await s.locator('.itabs .tab', { hasText: 'App icon' }).click();
      assert.equal(await s.locator('[data-act="appicon"]').textContent(), 'Use the icon of ' + ODD_APP.name);
      assert.equal(await page.locator('#orv-apps option').first().getAttribute('value'), ODD_APP.name);
    }
    if (slot === 7) {
      assert.equal(await fieldsOf(s).locator('[name="name"]').inputValue(), key.action.name);
      assert.equal(await fieldsOf(s).locator('[name="text"]').inputValue(), key.action.text);
    }
    if (slot === 8) {
      assert.equal(await fieldsOf(s).locator('[name="name"]').inputValue(), key.action.name);
      assert.deepEqual(await page.locator('#orv-ha option').evaluateAll((os) => os.map((o) => [o.value, o.textContent])),
        [['light.<b>lamp</b>', '<b>Lamp</b> "big" (on)']]);
    }
    assert.equal(await saveKey(page), '');
    assert.deepEqual(keyAt(await deckOf(page), slot), key);
  }
  await settled(page);
  const stored = (await T.srv.api('/api/deck')).deck;
  for (const slot of [6, 7, 8]) assert.deepEqual(keyAt(stored, slot), keyAt(DECK, slot));
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('lists that cannot be fetched leave the sheet without suggestions and show the warnings', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv, undefined, async (c) => {
    for (const path of ['apps', 'connections']) await c.route('**/api/' + path, (route) => route.abort());
  });
  const s = await openKey(page, 12);
  assert.equal(await page.locator('#orv-apps option, #orv-ha option, #orv-hue option').count(), 0);
  await s.locator('.itabs .tab', { hasText: 'App icon' }).click();
  assert.equal(await s.locator('.ipanel .note').textContent(),
    'App icons come from the computer. Type the app’s full path if it is not listed.');
  await chooseKind(s, 'ha');
  assert.equal(await fieldsOf(s).locator('.note.warn').textContent(),
    'Home Assistant is not connected yet: on the computer, open Orvane’s setup page → Smart home.');
  await chooseKind(s, 'live');
  await fieldsOf(s).locator('select[name="live"]').selectOption('ha');
  assert.equal(await fieldsOf(s).locator('.note.warn').count(), 1);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('"Delete key" asks first; the key goes, and Undo brings it back', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv);
  const s = await openKey(page, 1);
  await s.locator('[data-act="delkey"]').click();
  assert.equal(await question(page).locator('p').textContent(), 'Delete this key? (Undo brings it back.)');
  assert.equal(await question(page).locator('.danger').textContent(), 'Delete key');
  await question(page).locator('[data-act="no"]').click();
  assert.equal(await sheet(page).count(), 1);
  await s.locator('[data-act="delkey"]').click();
  await question(page).locator('[data-act="yes"]').click();
  assert.equal(await sheet(page).count(), 0);
  assert.equal(keyAt(await deckOf(page), 1), undefined);
  assert.equal(await cell(page, 1).getAttribute('class'), 'key empty');
  await act(page, 'undo').tap();
  assert.deepEqual(keyAt(await deckOf(page), 1), keyAt(DECK, 1));
  await settled(page);
  await until(async () => keyAt((await T.srv.api('/api/deck')).deck, 1), 'the key to be back');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
