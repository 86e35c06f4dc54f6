// Changing a profile's grid size. Each key keeps in `home` the page, row and
// column where it stood before the first resize since it was last moved by hand,
// so going back to the old size puts every key back and drops the added pages.

function resizeProfile(P, nc, nr) {
  var old = gridOf(P), pages = P.pages || [], n = pages.length;
  if (old.cols === nc && old.rows === nr) return;
  var wasEmpty = [], all = [], g, i;
  for (g = 0; g < n; g++) {
    var ks = keysOf(pages[g]);
    wasEmpty[g] = !ks.length;
    for (i = 0; i < ks.length; i++) {
      var k = ks[i], s = k.slot || 0, r = Math.floor(s / old.cols), c = s % old.cols;
      if (!k.home) k.home = {g: g, r: r, c: c};
      all.push({k: k, g: g, r: r, c: c, at: all.length});
    }
  }
  all.sort(function (a, b) { return a.g - b.g || a.r - b.r || a.c - b.c || a.at - b.at; });

  var out = [], taken = [];
  function ensure(page) {
    while (out.length <= page) {
      out.push({keys: [], from: []});
      taken.push({});
    }
  }
  function place(e, page, slot) {
    ensure(page);
    taken[page][slot] = true;
    e.k.slot = slot;
    out[page].keys.push(e.k);
    out[page].from.push(e.g);
    e.placed = true;
  }
  ensure(n - 1);
  // Back home where the home cell exists in the new grid and is free.
  for (i = 0; i < all.length; i++) {
    var h = all[i].k.home;
    if (h.r < nr && h.c < nc) {
      var hs = h.r * nc + h.c;
      ensure(h.g);
      if (!taken[h.g][hs]) place(all[i], h.g, hs);
    }
  }
  // Every other key to the first free place, adding pages as needed.
  for (i = 0; i < all.length; i++) {
    if (all[i].placed) continue;
    for (g = 0; ; g++) {
      ensure(g);
      var free = firstFree(taken[g], nc * nr);
      if (free >= 0) {
        place(all[i], g, free);
        break;
      }
    }
  }
  P.pages = newPages(out, pages, wasEmpty);
  P.cols = nc;
  P.rows = nr;
}

function firstFree(taken, cells) {
  for (var s = 0; s < cells; s++) if (!taken[s]) return s;
  return -1;
}

// The resized pages: each takes the style of the old page most of its keys came
// from (the first to reach that count on a tie); a page without keys that of the
// old page with its index. Trailing pages left empty are dropped, but never the
// last one and never one that was already empty before.
function newPages(out, pages, wasEmpty) {
  var res = [], g;
  for (g = 0; g < out.length; g++) {
    var src = g, best = 0, count = {};
    for (var i = 0; i < out[g].from.length; i++) {
      var f = out[g].from[i];
      count[f] = (count[f] || 0) + 1;
      if (count[f] > best) {
        best = count[f];
        src = f;
      }
    }
    var page = {keys: out[g].keys};
    if (pages[src] && pages[src].style) page.style = pages[src].style;
    res.push(page);
  }
  while (res.length > 1 && !res[res.length - 1].keys.length && !wasEmpty[res.length - 1]) res.pop();
  return res;
}
