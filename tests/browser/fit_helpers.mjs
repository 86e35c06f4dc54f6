// Shared checks of how texts and bars fit on small screens, and the screens they are checked on.

// An iPhone SE, and an iPad held sideways and upright.
export const PHONE_SE = { width: 375, height: 667, mobile: true };
export const SIZES = [['phone', PHONE_SE], ['tablet', { width: 1024, height: 768 }], ['tablet-upright', { width: 768, height: 1024 }]];

// Labels (elements matched) that break inside a word, or hide a line under the lines they show; each
// fault as a sentence. Where the lines break is read from where the letters of the label lie.
export function labelFaults(page, selector) {
  return page.locator(selector).evaluateAll((els) => els.flatMap((el) => {
    const faults = [], text = el.firstChild, range = document.createRange();
    if (el.scrollHeight > el.clientHeight + 1) faults.push(`"${el.textContent}": a line hidden under the lines shown`);
    if (!text || text.nodeType !== Node.TEXT_NODE) return faults;
    let top = null, last = -1;
    for (let i = 0; i < text.length; i++) {
      if (/\s/.test(text.data[i])) continue;
      range.setStart(text, i);
      range.setEnd(text, i + 1);
      const t = Math.round(range.getBoundingClientRect().top);
      if (top !== null && t > top + 1 && last === i - 1) faults.push(`"${el.textContent}": broken inside a word before letter ${i}`);
      top = t;
      last = i;
    }
    return faults;
  }));
}

// What is wrong with the top bar: the active profile's chip not whole in sight in its row, "+ Profile"
// (while editing) inside the scrolling row or not wholly on screen, an item of the bar off the screen
// or over another. Each fault as a sentence.
export function barFaults(page) {
  return page.evaluate(() => {
    const faults = [], bar = document.querySelector('.bar'), row = bar.querySelector('.chips');
    const chip = row.querySelector('.chip.on').getBoundingClientRect(), seen = row.getBoundingClientRect();
    if (chip.left < seen.left - 0.5 || chip.right > seen.right + 0.5) faults.push('the active chip is not whole in sight');
    const add = bar.querySelector('.chip.add');
    if (add && row.contains(add)) faults.push('"+ Profile" scrolls with the chips');
    const items = [...bar.children].filter((e) => e.offsetParent && e.getBoundingClientRect().width > 0);
    for (const e of items) {
      const b = e.getBoundingClientRect();
      if (b.left < -0.5 || b.right > innerWidth + 0.5) faults.push(`"${e.textContent}" is off the screen`);
      if (e !== row && e.scrollWidth > e.clientWidth + 1) faults.push(`"${e.textContent}" is cut off`);
      for (const o of items) {
        const c = o.getBoundingClientRect();
        if (o !== e && b.left < c.left && b.right > c.left + 0.5 && b.bottom > c.top + 0.5 && c.bottom > b.top + 0.5) {
          faults.push(`"${e.textContent}" lies over "${o.textContent}"`);
        }
      }
    }
    return faults;
  });
}
