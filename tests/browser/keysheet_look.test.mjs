// How the key sheet holds together on a phone and a tablet: a top that stays put while its content
// changes, a preview in sight while the fields scroll, Save beside Cancel at the end of the foot, and
// muted notes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot } from './harness.mjs';
import { withServer, editing, act, sheet, fullPage } from './editor_helpers.mjs';
import { openKey, chooseKind, fieldsOf } from './keysheet_helpers.mjs';
import { SIZES, PHONE_SE } from './fit_helpers.mjs';

const DECK = { version: 1, profiles: [{ id: 'main', name: 'Main', cols: 6, rows: 3, pages: [{ keys: fullPage(6) }] }] };
const MUTED = 'rgb(169, 178, 193)', AMBER = 'rgb(255, 213, 138)';

const T = withServer(DECK);

test('the key sheet keeps its top while its content changes, and the preview in sight while the fields scroll', async () => {
  await T.reset();
  for (const [name, size] of SIZES) {
    const { context, page } = await editing(T.browser, T.srv, size);
    const s = await openKey(page, 0), top = async () => (await s.boundingBox()).y, first = await top();
    const moved = [];
    for (const tab of ['emoji', 'lib', 'app', 'pic', 'none', 'emoji']) {
      await s.locator(`[data-act="itab"][data-t="${tab}"]`).click();
      if (Math.abs((await top()) - first) > 0.5) moved.push('icon tab ' + tab);
    }
    for (const kind of ['multi', 'switch', 'web', 'live', 'none', 'multi']) {
      await chooseKind(s, kind);
      if (Math.abs((await top()) - first) > 0.5) moved.push('kind ' + kind);
    }
    assert.deepEqual(moved, [], name);
    for (let i = 0; i < 2; i++) await s.locator('[data-act="stepadd"]').click();
    const body = s.locator('.sh-body');
    assert.ok(await body.evaluate((b) => b.scrollHeight > b.clientHeight + 100), `${name}: the fields scroll`);
    for (const at of [0.5, 1]) {
      await body.evaluate((b, f) => { b.scrollTop = (b.scrollHeight - b.clientHeight) * f; }, at);
      const pv = await s.locator('.pvbox .key').boundingBox(), seen = await body.boundingBox();
      assert.ok(pv.y >= seen.y - 0.5 && pv.y + pv.height <= seen.y + seen.height + 0.5, `${name} scrolled ${at}: ${JSON.stringify([pv, seen])}`);
      if (at === 1) await screenshot(page, `keysheet-scrolled-${name}`);
    }
    // Picking an emoji half-way down the fields shows on the preview in sight.
    await body.evaluate((b) => { b.scrollTop = b.querySelector('.egrid').offsetTop - 40; });
    await s.locator('.eb[data-e="🔒"]').click();
    assert.equal(await s.locator('.pvbox .ic').textContent(), '🔒');
    assert.ok((await s.locator('.pvbox .key').boundingBox()).y >= (await body.boundingBox()).y - 0.5, name);
    await screenshot(page, `keysheet-emoji-${name}`);
    assert.deepEqual(page.orvErrors, []);
    await context.close();
  }
});

test('Save stays beside Cancel, at the end of the foot, on a phone too', async () => {
  await T.reset();
  for (const [name, size] of SIZES) {
    const { context, page } = await editing(T.browser, T.srv, size);
    for (const slot of [0, 12]) {  // a key (with "Delete key") and an empty cell
      const s = await openKey(page, slot);
      const boxes = await s.locator('.sh-foot .mini').evaluateAll((bs) => bs.map((b) => {
        const r = b.getBoundingClientRect();
        return { text: b.textContent, left: r.left, right: r.right, top: r.top };
      }));
      const save = boxes.find((b) => b.text === 'Save'), cancel = boxes.find((b) => b.text === 'Cancel');
      const what = `${name} slot ${slot}: ${JSON.stringify(boxes)}`;
      assert.ok(Math.abs(save.top - cancel.top) < 1 && save.left > cancel.right, what);
      assert.ok(boxes.every((b) => b === save || b.top < save.top - 1 || b.right < save.left), what);
      assert.ok(save.right <= (await s.boundingBox()).x + (await s.boundingBox()).width, what);
      if (slot === 0) await screenshot(page, `keysheet-foot-${name}`);
      await page.keyboard.press('Escape');
    }
    await context.close();
  }
});

test('notes in the sheets are muted, warnings amber', async () => {
  await T.reset();
  const { context, page } = await editing(T.browser, T.srv, PHONE_SE);
  const colours = (sel) => sheet(page).locator(sel).evaluateAll((ns) => ns.map((n) => n.textContent.slice(0, 20) + ' ' + getComputedStyle(n).color));
  const s = await openKey(page, 0);
  await s.locator('[data-act="itab"][data-t="none"]').click();
  assert.deepEqual(await colours('.ipanel .note'), ['Text only — the labe ' + MUTED]);
  for (const kind of ['none', 'open', 'ha', 'hue', 'web', 'switch']) {
    await chooseKind(s, kind);
    const notes = await colours('.kfields .note:not(.warn)');
    assert.ok(notes.length && notes.every((n) => n.endsWith(MUTED)), `${kind}: ${notes}`);
  }
  await chooseKind(s, 'ha');
  assert.deepEqual(await fieldsOf(s).locator('.note.warn').evaluateAll((ns) => ns.map((n) => getComputedStyle(n).color)), [AMBER]);
  await page.keyboard.press('Escape');
  for (const a of ['pagestyle', 'grid']) {
    await act(page, a).tap();
    const notes = await colours('.note');
    assert.ok(notes.length && notes.every((n) => n.endsWith(MUTED)), `${a}: ${notes}`);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(page.orvErrors, []);
  await context.close();
});
