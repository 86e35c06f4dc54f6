// The key sheet's "What it does": the fields of each kind and the record read from
// them, live keys, on / off keys, multi-step keys, and the checks made before saving.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeHA } from './harness.mjs';
import { withServer, editing, sheet, deckOf, settled, act } from './editor_helpers.mjs';
import { openKey, chooseKind, fieldsOf, saveKey, keyAt, asMac, optionValues } from './keysheet_helpers.mjs';

const APPS = [
  { name: 'Calculator.app', path: '/Applications/Calculator.app' },
  { name: 'Notes', path: '/Applications/Notes.app' },
  { name: 'Safari', path: '/Applications/Safari.app' },
];
const DECK = {
  version: 1,
  profiles: [
    {
      id: 'main', name: 'Main', cols: 8, rows: 5,
      pages: [
        {
          keys: [
            { id: 'pair', slot: 30, label: 'Sofa', action: { t: 'switch', name: 'Sofa on', off: 'Sofa off', poll: 30 } },
            { id: 'single', slot: 31, label: 'Fan', action: { t: 'switch', name: 'Fan', status: 'Is fan on' } },
            { id: 'timer', slot: 32, label: 'Tea', live: 'timer', secs: 90 },
            { id: 'reading', slot: 33, label: 'Temp', live: 'ha', sc: 'sensor.temp', secs: 5 },
            { id: 'odd', slot: 34, label: 'Odd', action: { t: 'multi', steps: [{ t: 'page', to: 'next' }, { t: 'key', key: 'a' }] } },
          ],
        },
        { keys: [] },
      ],
    },
    { id: 'work', name: 'Work', cols: 6, rows: 3, pages: [{ keys: [] }] },
  ],
};

let fakeHA;
after(() => fakeHA?.stop());
const T = withServer(DECK, async () => {
  fakeHA = await startFakeHA('token-1');
  return { testbed: { apps: APPS }, settings: { ha: { url: fakeHA.url, token: 'token-1' } } };
});

const macEditing = () => editing(T.browser, T.srv, undefined, asMac);
const field = (s, name) => fieldsOf(s).locator(`[name="${name}"]`);
// The layout stored on the computer once every change is saved.
async function storedDeck(page) {
  await settled(page);
  return (await T.srv.api('/api/deck')).deck;
}

test('each kind\'s fields give its record: texts trimmed or kept as typed, lists preset', async () => {
  await T.reset();
  const { context, page } = await macEditing();
  const fill = (name, v) => (s) => field(s, name).fill(v);
  const pick = (name, v) => (s) => field(s, name).selectOption(v);
  const tick = (name, v) => (s) => fieldsOf(s).locator(`[name="${name}"][value="${v}"]`).check();
  const CASES = [
    ['app', [fill('path', '  notes ')], { t: 'app', path: '/Applications/Notes.app' }],
    ['app', [fill('path', ' /opt/Tools/Builder ')], { t: 'app', path: '/opt/Tools/Builder' }],
    ['open', [fill('path', '  /Users/me/report.pdf ')], { t: 'open', path: '/Users/me/report.pdf' }],
    ['url', [fill('url', ' https://example.com/a ')], { t: 'url', url: 'https://example.com/a' }],
    ['text', [fill('text', ' two\nlines '), tick('enter', '1')], { t: 'text', text: ' two\nlines ', enter: true }],
    ['key', [], { t: 'key', key: 'c' }],
    ['key', [tick('mod', 'shift'), tick('mod', 'cmd'), pick('key', 'f5')], { t: 'key', key: 'f5', mods: ['cmd', 'shift'] }],
    ['media', [], { t: 'media', media: 'play' }],
    ['media', [pick('media', 'mute')], { t: 'media', media: 'mute' }],
    ['page', [], { t: 'page', to: 'next' }],
    ['page', [pick('to', '1')], { t: 'page', to: '1' }],
    ['profile', [], { t: 'profile', to: 'main' }],
    ['profile', [pick('to', 'work')], { t: 'profile', to: 'work' }],
    ['shortcut', [fill('name', ' Good Night '), fill('text', ' 50 ')], { t: 'shortcut', name: 'Good Night', text: ' 50 ' }],
    ['ha', [fill('name', ' light.lamp '), fill('text', ' 30 ')], { t: 'ha', name: 'light.lamp', text: '30' }],
    ['hue', [fill('name', 'group:0')], { t: 'hue', name: 'group:0' }],
    ['web', [fill('url', ' https://hooks.example/x ')], { t: 'web', method: 'GET', url: 'https://hooks.example/x' }],
    ['web', [pick('method', 'PUT'), fill('url', 'http://192.168.1.50/on'), fill('text', '{"on": true}'),
      fill('hdr', ' Authorization: Bearer x \n')],
    { t: 'web', method: 'PUT', url: 'http://192.168.1.50/on', text: '{"on": true}', hdr: 'Authorization: Bearer x' }],
  ];
  for (let i = 0; i < CASES.length; i++) {
    const [kind, steps, want] = CASES[i], s = await openKey(page, i);
    await chooseKind(s, kind);
    for (const step of steps) await step(s);
    assert.equal(await saveKey(page), '', kind);
    assert.deepEqual(keyAt(await deckOf(page), i).action, want, `${kind} #${i}`);
  }
  // The lists offer what the layout and the computer have.
  let s = await openKey(page, 9);
  assert.deepEqual(await field(s, 'to').locator('option').allTextContents(), ['Next page', 'Previous page', 'Page 1', 'Page 2']);
  await chooseKind(s, 'profile');
  assert.deepEqual(await field(s, 'to').locator('option').allTextContents(), ['Main', 'Work']);
  await chooseKind(s, 'key');
  assert.deepEqual((await field(s, 'key').locator('option').allTextContents()).slice(24, 40),
    ['Y', 'Z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'Return / Enter', 'Tab', 'Space', 'Esc']);
  assert.equal(await field(s, 'key').locator('option').count(), 26 + 10 + 14 + 12 + 11);
  assert.deepEqual(await fieldsOf(s).locator('label.chk:has(input[name="mod"])').allTextContents(), ['⌘ Command', '⌃ Control', '⌥ Option', '⇧ Shift']);
  await chooseKind(s, 'ha');
  assert.equal(await fieldsOf(s).locator('.note.warn').count(), 0, 'Home Assistant is connected');
  assert.deepEqual(await page.locator('#orv-ha option').evaluateAll((os) => os.map((o) => o.value + ' ' + o.textContent)),
    ['light.lamp Lamp (on)', 'sensor.temp Temperature (21.5 °C)']);
  await chooseKind(s, 'hue');
  assert.equal(await fieldsOf(s).locator('.note.warn').textContent(),
    'The Hue Bridge is not connected yet: on the computer, open Orvane’s setup page → Smart home.');
  await chooseKind(s, 'web');
  assert.equal(await field(s, 'method').inputValue(), 'GET');
  await page.keyboard.press('Escape');
  // A web key with a body and no method shows "POST".
  s = await openKey(page, CASES.length - 1);
  assert.equal(await field(s, 'method').inputValue(), 'PUT');
  await page.keyboard.press('Escape');

  const stored = await storedDeck(page);
  for (let i = 0; i < CASES.length; i++) assert.deepEqual(keyAt(stored, i).action, CASES[i][2], `stored #${i}`);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('an app key saved without icon and label gets the app\'s icon and name, without ".app" or ".exe"', async () => {
  await T.reset();
  const { context, page } = await macEditing();
  const CASES = [
    ['calculator.APP', '', '', 'app:/Applications/Calculator.app', 'Calculator'],
    ['Safari', '', '', 'app:/Applications/Safari.app', 'Safari'],
    ['/Applications/Xcode.App/', '', '', 'app:/Applications/Xcode.App/', 'Xcode'],
    ['C:\\Tools\\build.EXE', '   ', '', 'app:C:\\Tools\\build.EXE', 'build'],
    ['Notes', 'Mine', '⭐', 'emoji:⭐', 'Mine'],
  ];
  for (let i = 0; i < CASES.length; i++) {
    const [app, label, emoji, icon, shown] = CASES[i], s = await openKey(page, i);
    await s.locator('textarea[name="label"]').fill(label);
    if (emoji) {
      await s.locator('[data-act="itab"][data-t="emoji"]').click();
      await s.locator(`.eb[data-e="${emoji}"]`).click();
    }
    await chooseKind(s, 'app');
    await field(s, 'path').fill(app);
    if (!emoji) {
      // The preview already shows the app's icon, as saving will set it.
      const path = icon.slice(4);
      assert.equal(await s.locator('.pvbox .ic img').getAttribute('data-app'), path);
    }
    assert.equal(await saveKey(page), '');
    const k = keyAt(await deckOf(page), i);
    assert.deepEqual([k.icon, k.label], [icon, shown], app);
  }
  // The field shows the name of the app at the stored path, and the App icon tab offers its icon.
  const s = await openKey(page, 1);
  assert.equal(await field(s, 'path').inputValue(), 'Safari');
  await s.locator('[data-act="itab"][data-t="app"]').click();
  assert.equal(await s.locator('[data-act="appicon"]').textContent(), 'Use the icon of Safari');
  await field(s, 'path').fill('Notes');
  assert.equal(await s.locator('[data-act="appicon"]').textContent(), 'Use the icon of Notes');
  await s.locator('[data-act="appicon"]').click();
  await s.locator('input[name="appicon"]').fill('safari');
  await s.locator('[data-act="useapp"]').click();
  assert.equal(await saveKey(page), '');
  assert.equal(keyAt(await deckOf(page), 1).icon, 'app:/Applications/Safari.app');
  assert.equal(keyAt(await storedDeck(page), 0).label, 'Calculator');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('live keys: their kinds and fields, timers held to 1 s – 24 h, readings asked every 10 s to 24 h', async () => {
  await T.reset();
  const { context, page } = await macEditing();
  let s = await openKey(page, 0);
  await chooseKind(s, 'key');
  await chooseKind(s, 'live');
  const live = fieldsOf(s).locator('select[name="live"]');
  assert.equal(await live.inputValue(), 'clock');
  assert.deepEqual(await live.locator('option').allTextContents(), ['Clock', 'Date', 'Computer CPU use', 'Computer battery',
    'Countdown timer (tap to start / pause)', 'An Apple Shortcut’s answer (temperature, door…)',
    'A Home Assistant reading (temperature, door…)']);
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 0), { id: keyAt(await deckOf(page), 0).id, slot: 0, label: '', color: '#1f4e8c', live: 'clock' });

  // [live kind, fields to fill, what is stored]
  const CASES = [
    ['timer', { min: '5', sec: '0' }, { secs: 300 }, 'a new timer shows 5:00'],
    ['timer', { min: '0', sec: '0' }, { secs: 1 }],
    ['timer', { min: '1500', sec: '' }, { secs: 86400 }],
    ['timer', { min: '', sec: '59' }, { secs: 59 }],
    ['shortcut', { sc: ' Outside ', secs: '5' }, { sc: 'Outside', secs: 10 }],
    ['shortcut', { sc: 'Door', secs: '' }, { sc: 'Door', secs: 60 }],
    ['ha', { sc: 'sensor.temp', secs: '100000' }, { sc: 'sensor.temp', secs: 86400 }],
    ['ha', { sc: 'sensor.temp', secs: '0' }, { sc: 'sensor.temp', secs: 60 }],
  ];
  for (let i = 0; i < CASES.length; i++) {
    const [kind, values, want, shows] = CASES[i];
    s = await openKey(page, i + 1);
    await chooseKind(s, 'live');
    await fieldsOf(s).locator('select[name="live"]').selectOption(kind);
    if (shows) assert.deepEqual([await field(s, 'min').inputValue(), await field(s, 'sec').inputValue()], ['5', '0'], shows);
    if (kind !== 'timer') assert.equal(await field(s, 'secs').inputValue(), '60', 'a new reading is asked for every minute');
    for (const [name, v] of Object.entries(values)) await field(s, name).fill(v);
    assert.equal(await saveKey(page), '');
    const k = keyAt(await deckOf(page), i + 1);
    assert.deepEqual({ live: k.live, sc: k.sc, secs: k.secs, action: k.action }, { live: kind, sc: undefined, action: undefined, ...want }, JSON.stringify(values));
  }
  // A stored timer shows its minutes and seconds; a reading its interval. Another live kind drops sc and secs.
  s = await openKey(page, 32);
  assert.deepEqual([await field(s, 'min').inputValue(), await field(s, 'sec').inputValue()], ['1', '30']);
  await page.keyboard.press('Escape');
  s = await openKey(page, 33);
  assert.deepEqual([await field(s, 'sc').inputValue(), await field(s, 'secs').inputValue()], ['sensor.temp', '60']);
  await fieldsOf(s).locator('select[name="live"]').selectOption('cpu');
  assert.equal(await saveKey(page), '');
  const cpu = keyAt(await deckOf(page), 33);
  assert.deepEqual([cpu.live, 'sc' in cpu, 'secs' in cpu], ['cpu', false, false]);

  // Without a name or a sensor they are refused.
  s = await openKey(page, 20);
  await chooseKind(s, 'live');
  await fieldsOf(s).locator('select[name="live"]').selectOption('shortcut');
  assert.equal(await saveKey(page), 'Type the name of the shortcut.');
  await fieldsOf(s).locator('select[name="live"]').selectOption('ha');
  assert.equal(await saveKey(page), 'Choose the Home Assistant sensor.');
  await page.keyboard.press('Escape');

  const stored = await storedDeck(page);
  assert.deepEqual([2, 3, 5, 7].map((slot) => keyAt(stored, slot).secs), [1, 86400, 10, 86400]);
  assert.equal(keyAt(stored, 20), undefined);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('on / off keys: two shortcuts or one, checked every 10 s or more, Home Assistant and Hue; "mode" is never stored', async () => {
  await T.reset();
  const { context, page } = await macEditing();
  const heads = (s) => fieldsOf(s).locator('.lbl').allTextContents();
  let s = await openKey(page, 0);
  await chooseKind(s, 'switch');
  assert.equal(await field(s, 'via').inputValue(), '');
  assert.equal(await field(s, 'mode').inputValue(), 'pair');
  assert.deepEqual(await heads(s), ['Switch on', 'Switch off', 'Check if it is on (optional)']);
  assert.deepEqual(await fieldsOf(s).locator('input[type="text"]').evaluateAll((is) => is.map((i) => i.placeholder)),
    ['e.g. Sofa Lights ON', 'e.g. Sofa Lights OFF', 'e.g. Is Sofa Lights On']);
  assert.equal(await fieldsOf(s).locator('[data-act="make"]').count(), 3);
  assert.equal(await field(s, 'poll').inputValue(), '0');
  await field(s, 'name').fill(' Lamp on ');
  assert.equal(await saveKey(page), 'Type the shortcut that switches it off.');
  await field(s, 'off').fill(' Lamp off ');
  await field(s, 'poll').fill('5');
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 0).action, { t: 'switch', name: 'Lamp on', off: 'Lamp off', poll: 10 });

  // A stored pair shows as two shortcuts; one shortcut drops "off" and, at 0, the check.
  s = await openKey(page, 0);
  assert.equal(await field(s, 'mode').inputValue(), 'pair');
  await field(s, 'mode').selectOption('single');
  assert.deepEqual(await heads(s), ['Toggle', 'Check if it is on (optional)']);
  assert.equal(await field(s, 'name').getAttribute('placeholder'), 'e.g. Sofa Lights');
  assert.equal(await field(s, 'name').inputValue(), 'Lamp on');
  await field(s, 'poll').fill('0');
  await field(s, 'status').fill(' Is lamp on ');
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 0).action, { t: 'switch', name: 'Lamp on', status: 'Is lamp on' });
  // The fixtures: "off" preselects two shortcuts, none one; the interval is held.
  s = await openKey(page, 30);
  assert.equal(await field(s, 'mode').inputValue(), 'pair');
  await field(s, 'poll').fill('100000');
  assert.equal(await saveKey(page), '');
  assert.equal(keyAt(await deckOf(page), 30).action.poll, 86400);
  s = await openKey(page, 31);
  assert.equal(await field(s, 'mode').inputValue(), 'single');
  await field(s, 'poll').fill('-3');
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 31).action, { t: 'switch', name: 'Fan', status: 'Is fan on' });

  // Another way of switching starts afresh with just that.
  s = await openKey(page, 1);
  await chooseKind(s, 'switch');
  await field(s, 'name').fill('Typed');
  await field(s, 'via').selectOption('ha');
  assert.equal(await field(s, 'name').inputValue(), '');
  assert.equal(await field(s, 'name').getAttribute('list'), 'orv-ha');
  assert.equal(await fieldsOf(s).locator('.note.warn').count(), 0);
  assert.equal(await saveKey(page), 'Choose the Home Assistant device.');
  await field(s, 'name').fill(' light.lamp ');
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 1).action, { t: 'switch', via: 'ha', name: 'light.lamp' });
  s = await openKey(page, 1);
  await field(s, 'via').selectOption('hue');
  assert.equal(await field(s, 'name').getAttribute('list'), 'orv-hue');
  assert.match(await fieldsOf(s).locator('.note.warn').textContent(), /^The Hue Bridge is not connected yet/);
  assert.equal(await saveKey(page), 'Choose the Hue light, room or scene.');
  await field(s, 'via').selectOption('');
  assert.equal(await field(s, 'mode').inputValue(), 'pair');
  await page.keyboard.press('Escape');

  const stored = await storedDeck(page);
  assert.deepEqual(keyAt(stored, 30).action, { t: 'switch', name: 'Sofa on', off: 'Sofa off', poll: 86400 });
  const all = JSON.stringify(await deckOf(page)) + JSON.stringify(stored);
  assert.ok(!all.includes('"mode"'), 'the working member "mode" is never stored');
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('multi-step keys: steps added, moved up, removed and emptied by a new kind; waits of 0.1 to 10 s', async () => {
  await T.reset();
  const { context, page } = await macEditing();
  const s = await openKey(page, 0);
  await chooseKind(s, 'multi');
  const steps = fieldsOf(s).locator('.step');
  const kinds = () => steps.locator('select.kind').evaluateAll((ss) => ss.map((x) => x.value));
  assert.deepEqual(await kinds(), ['app']);
  assert.deepEqual(await optionValues(steps.first().locator('select.kind')),
    ['app', 'open', 'url', 'text', 'key', 'media', 'wait', 'shortcut', 'ha', 'hue', 'web']);
  assert.equal(await steps.first().locator('[data-act="stepup"]').isDisabled(), true);
  assert.equal(await steps.first().locator('[data-act="stepup"]').getAttribute('title'), 'Move up');
  assert.equal(await steps.first().locator('[data-act="steprm"]').getAttribute('title'), 'Remove step');
  await steps.first().locator('[name="path"]').fill('Safari');
  await s.locator('[data-act="stepadd"]').click();
  assert.deepEqual(await kinds(), ['app', 'key']);
  assert.deepEqual(await steps.locator('.sn').allTextContents(), ['1', '2']);
  assert.equal(await steps.first().locator('[name="path"]').inputValue(), 'Safari', 'typed text stays');

  // Changing a step's kind empties it; "↑" moves the second step first.
  await steps.nth(0).locator('select.kind').selectOption('open');
  assert.equal(await steps.nth(0).locator('[name="path"]').inputValue(), '');
  await steps.nth(0).locator('select.kind').selectOption('app');
  assert.equal(await steps.nth(0).locator('[name="path"]').inputValue(), '');
  await steps.nth(0).locator('[name="path"]').fill('notes');
  await steps.nth(1).locator('select.kind').selectOption('wait');
  assert.equal(await steps.nth(1).locator('[name="secs"]').inputValue(), '0.5');
  await steps.nth(1).locator('[name="secs"]').fill('20');
  await steps.nth(1).locator('[data-act="stepup"]').click();
  assert.deepEqual(await kinds(), ['wait', 'app']);
  assert.equal(await steps.nth(1).locator('[name="path"]').inputValue(), 'Notes', 'read as the app\'s path, shown by name');
  for (const secs of ['0.05', '0']) {
    await s.locator('[data-act="stepadd"]').click();
    await steps.last().locator('select.kind').selectOption('wait');
    await steps.last().locator('[name="secs"]').fill(secs);
  }
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 0).action, {
    t: 'multi', steps: [{ t: 'wait', ms: 10000 }, { t: 'app', path: '/Applications/Notes.app' }, { t: 'wait', ms: 100 }, { t: 'wait', ms: 500 }],
  });

  // A step of a kind that cannot be a step (from a file) keeps its record, without fields.
  await openKey(page, 34);
  assert.deepEqual(await kinds(), ['page', 'key']);
  assert.equal(await steps.first().locator('input, textarea').count(), 0);
  await steps.nth(1).locator('[data-act="stepup"]').click();
  assert.equal(await saveKey(page), '');
  assert.deepEqual(keyAt(await deckOf(page), 34).action.steps, [{ t: 'key', key: 'a' }, { t: 'page', to: 'next' }]);

  // Removing every step shows the example, and the key is refused without one.
  await openKey(page, 0);
  for (let n = 4; n > 0; n--) await steps.first().locator('[data-act="steprm"]').click();
  assert.equal(await steps.count(), 0);
  assert.equal(await fieldsOf(s).locator('.note').textContent(),
    'Example: open Safari, wait 1 second, press ⌘L, type a web address, press Return.');
  assert.equal(await saveKey(page), 'Add at least one step.');
  await page.keyboard.press('Escape');
  const stored = await storedDeck(page);
  assert.deepEqual(keyAt(stored, 0).action.steps.map((x) => x.ms || x.path), [10000, '/Applications/Notes.app', 100, 500]);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});

test('"Save" checks what the fields need, in order, and keeps the sheet open with its content', async () => {
  await T.reset();
  const { context, page } = await macEditing();
  const s = await openKey(page, 0);
  await s.locator('textarea[name="label"]').fill('Kept');
  const live = (kind) => async () => {
    await chooseKind(s, 'live');
    await fieldsOf(s).locator('select[name="live"]').selectOption(kind);
  };
  const via = (v) => async () => {
    await chooseKind(s, 'switch');
    await field(s, 'via').selectOption(v);
  };
  // [what the key does, the toast]
  const CASES = [
    ['app', 'Choose the app to open.'],
    ['open', 'Choose the file or folder.'],
    ['url', 'Type the web address.'],
    ['text', 'Type the text this key should type.'],
    [async () => {
      await chooseKind(s, 'multi');
      await fieldsOf(s).locator('[data-act="steprm"]').click();
    }, 'Add at least one step.'],
    ['ha', 'Choose the Home Assistant device.'],
    ['hue', 'Choose the Hue light, room or scene.'],
    [via('ha'), 'Choose the Home Assistant device.'],
    [via('hue'), 'Choose the Hue light, room or scene.'],
    ['web', 'Type the web address to call.'],
    ['shortcut', 'Type the name of the shortcut.'],
    ['switch', 'Type the name of the shortcut.'],
    [live('shortcut'), 'Type the name of the shortcut.'],
    [live('ha'), 'Choose the Home Assistant sensor.'],
  ];
  for (const [kind, toast] of CASES) {
    if (typeof kind === 'string') await chooseKind(s, kind);
    else await kind();
    assert.equal(await saveKey(page), toast, String(kind));
  }
  assert.equal(await s.locator('textarea[name="label"]').inputValue(), 'Kept');
  await chooseKind(s, 'none');
  assert.equal(await fieldsOf(s).textContent(), 'Pick what happens when the key is tapped.');
  assert.equal(await act(page, 'undo').isDisabled(), true, 'nothing was changed');
  assert.equal(await saveKey(page), '');
  const k = keyAt(await deckOf(page), 0);
  assert.deepEqual([k.label, 'action' in k, 'live' in k], ['Kept', false, false]);
  assert.equal(await sheet(page).count(), 0);
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
