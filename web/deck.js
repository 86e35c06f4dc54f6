// The deck page: pairing, drawing the keys, pressing them, polling the computer.
// Plain script for old Safari (iOS 12): no modules, arrow functions, template strings or classes.
(function () {
  'use strict';

  var ED = window.ORVEditor;            // the layout editor, once loaded (loadEditor)
  var LIB = window.ORV_ICONS || {};     // the line icons
  var app = document.getElementById('app');
  var toastEl = document.getElementById('toast');
  var hasTouch = 'ontouchstart' in window || 'ontouchend' in document;
  var PAIR = /[#&]c=([0-9a-f]+)(?:&|$)/;

  // ---- Local storage, guarded against browsers that refuse it ----
  function lsGet(name) {
    try {
      var v = window.localStorage.getItem(name);
      return v === null ? undefined : v;
    } catch (e) {
      return undefined;
    }
  }
  function lsSet(name, value) {
    try {
      window.localStorage.setItem(name, value);
    } catch (e) { /* private browsing: the value is simply not kept */ }
  }

  var S = {
    key: lsGet('orvKey') || undefined, deck: undefined, os: '', saved: '', prof: 0, page: 0,
    sw: {}, cpu: 0, batt: -1, online: true, front: '', frontName: '', frontId: '',
    edit: false, stale: false, timers: {}, local: !!window.ORV_EDIT, slide: 0
  };

  // ---- Small helpers ----
  function esc(t) {
    return String(t === undefined || t === null ? '' : t).replace(/[&<>"']/g, function (c) {
      return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c];
    });
  }
  function closest(el, sel) { return el && el.closest ? el.closest(sel) : null; }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  function profs() { return (S.deck && S.deck.profiles) || []; }
  function prof() { return profs()[S.prof]; }
  function pageOf(P) { return (P && P.pages && P.pages[S.page]) || {keys: []}; }
  function keysOf(pg) { return pg.keys || []; }
  function findKey(id) {
    var ks = keysOf(pageOf(prof()));
    for (var i = 0; i < ks.length; i++) if (ks[i].id === id) return ks[i];
    return undefined;
  }

  // ---- Requests ----
  function api(path, o) {
    o = o || {};
    var headers = {'Content-Type': 'application/json'};
    if (S.key) headers['X-ORV-Key'] = S.key;
    var init = {method: o.method || (o.body !== undefined ? 'POST' : 'GET'), headers: headers, cache: 'no-store'};
    if (o.body !== undefined) init.body = o.body instanceof Blob ? o.body : JSON.stringify(o.body);
    return fetch(path, init).then(function (r) {
      return r.text().then(function (t) {
        var j;
        try { j = JSON.parse(t); } catch (e) { j = {}; }
        if (!j || typeof j !== 'object' || j instanceof Array) j = {};
        j._status = r.status;
        return j;
      });
    });
  }

  // ---- Toast ----
  var toastTimer, EDITING = 'Editing — tap a key to change it, drag to move it. Tap Done when finished.';
  function toast(msg) {
    toastEl.textContent = msg;
    placeToast();
    toastEl.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(hideToast, 3200);
  }
  function hideToast() {
    clearTimeout(toastTimer);
    toastEl.classList.remove('show');
  }
  // The toast keeps clear of the bars near the bottom: the page's bottom bar and the foot of an open
  // sheet or question, going up above each it would cover, from the lowest.
  function placeToast() {
    toastEl.style.bottom = '';
    var H = window.innerHeight, h = toastEl.offsetHeight, lift = parseFloat(window.getComputedStyle(toastEl).bottom) || 16;
    var bars = [].slice.call(document.querySelectorAll('#app .nav, .sheet-wrap .sh-foot')).map(function (el) {
      return el.getBoundingClientRect();
    });
    bars.sort(function (a, b) { return b.top - a.top; });
    for (var i = 0; i < bars.length; i++) {
      if (bars[i].height && bars[i].top < H - lift && bars[i].bottom > H - lift - h) lift = H - bars[i].top + 8;
    }
    toastEl.style.bottom = lift + 'px';
  }

  // ---- Pairing ----
  function deviceName() {
    var ua = navigator.userAgent || '';
    var has = function (w) { return ua.indexOf(w) >= 0; };
    if (has('iPad') || (has('Macintosh') && 'ontouchend' in document)) return 'iPad';
    if (has('iPhone')) return 'iPhone';
    if (has('Android') && has('Mobile')) return 'Android phone';
    if (has('Android')) return 'Android tablet';
    if (has('Windows')) return 'Windows browser';
    return 'Browser';
  }

  function paired(key, typed) {
    S.key = key;
    lsSet('orvKey', key);
    if (navigator.standalone === false) {
      toast(typed ? 'Connected. For full screen: Share → Add to Home Screen'
                  : 'Connected. For full screen: ⋯ → Share → Add to Home Screen');
    } else {
      toast('Connected — this device can now use the deck');
    }
    load(false);
  }

  function start() {
    var m = PAIR.exec(location.hash || '');
    if (!m) {
      load(false);
      return;
    }
    try { history.replaceState(null, '', location.pathname); } catch (e) { /* keep the address */ }
    api('/api/pair', {method: 'POST', body: {code: m[1], name: deviceName()}}).then(function (r) {
      if (r.key) paired(r.key, false);
      else showPair(r.error);
    }, function () { showPair('Could not reach the computer.'); });
  }

  var DEFAULT_PAIR = 'On your Mac or PC, click the Orvane icon in the menu bar or system tray and choose ' +
    '“Connect a tablet or phone”. Then scan the QR code with this device’s camera.';

  function showPair(msg) {
    S.deck = undefined;
    app.innerHTML = '<div class="center">' +
      '<img src="icon-256.png" width="88" height="88" style="border-radius:20px" alt="">' +
      '<h1>Connect to your computer</h1><p>' + esc(msg || DEFAULT_PAIR) + '</p>' +
      '<div class="codebox"><p>Can’t scan? Type the 6-digit code shown on the computer’s setup page:</p>' +
      '<div class="coderow"><input id="pcode" type="tel" inputmode="numeric" maxlength="7" autocomplete="off" ' +
      'autocorrect="off" placeholder="123 456"><button class="btn" id="pbtn" type="button">Connect</button></div></div>' +
      '<p>Tip: after it opens, add it to your Home Screen so the deck opens full-screen like an app. ' +
      'In Safari: Share (inside the ⋯ menu on newer iPads) → Add to Home Screen.</p></div>';
    var input = document.getElementById('pcode'), btn = document.getElementById('pbtn');
    input.addEventListener('input', function () {
      var d = input.value.replace(/\D/g, '').slice(0, 6);
      var v = d.length > 3 ? d.slice(0, 3) + ' ' + d.slice(3) : d;
      if (input.value !== v) input.value = v;
    });
    function send() {
      var d = input.value.replace(/\D/g, '');
      if (d.length !== 6) {
        toast('The code has 6 digits.');
        return;
      }
      btn.disabled = true;
      api('/api/pair', {method: 'POST', body: {short: d, name: deviceName()}}).then(function (r) {
        btn.disabled = false;
        if (r.key) paired(r.key, true);
        else toast(r.error || 'That code did not work.');
      }, function () {
        btn.disabled = false;
        toast('Could not reach the computer.');
      });
    }
    btn.addEventListener('click', send);
    input.addEventListener('keydown', function (e) { if (e.keyCode === 13) send(); });
  }

  // ---- Loading the layout ----
  function load(keep) {
    return api('/api/deck').then(function (r) {
      if (r._status === 401) {
        lsSet('orvKey', '');
        S.key = undefined;
        showPair();
        return;
      }
      if (!r.deck || typeof r.deck !== 'object') {
        showPair('The computer answered, but something went wrong. Try again in a moment.');
        return;
      }
      S.deck = r.deck;
      failedIcons = {};
      S.os = r.os || '';
      S.frontLimit = r.frontLimit || '';
      S.saved = r.deck.saved || '';
      S.stale = false;
      S.online = true;
      var n = profs().length;
      if (!keep) {
        var p = parseInt(lsGet('orvProf'), 10);
        S.prof = p >= 0 && p < n ? p : 0;
        S.page = 0;
      }
      if (!(S.prof < n)) S.prof = 0;
      if (S.local && ED && !S.edit) ED.enter();
      render();
      // The keys are drawn; the editor follows once they are on screen.
      requestAnimationFrame(function () { setTimeout(loadEditor, 0); });
    }, function () {
      showPair('Could not reach the computer. Check that it is on, Orvane is running, and both are on the same Wi-Fi.');
    });
  }

  // ---- The editor ----
  // The deck page draws its keys first and fetches editor.js after, since it is needed only for
  // editing. (The computer's own editor page loads it ahead of this script.) Once it is here, the
  // top bar gets its grid and edit chips, and a long press starts editing.
  var editorAsked = false;
  function loadEditor() {
    if (ED || editorAsked) return;
    editorAsked = true;
    var el = document.createElement('script');
    el.src = 'editor.js';
    el.onerror = function () {  // asked for again when the layout is next loaded
      editorAsked = false;
      document.body.removeChild(el);
    };
    el.onload = function () {
      ED = window.ORVEditor;
      var bar = app.querySelector('.bar'), blank = app.querySelector('.blank');
      if (!ED || !S.deck || S.edit || !bar || !prof()) return;
      // The top bar and an empty page's words change; the keys stay as drawn.
      bar.outerHTML = barHTML(prof());
      if (blank) blank.outerHTML = blankHTML();
      fitBar();
      showActiveChip();
    };
    document.body.appendChild(el);
  }

  // ---- Colours and key styles ----
  function hex2(v) {
    var s = Math.min(255, Math.round(v)).toString(16);
    return s.length < 2 ? '0' + s : s;
  }
  function accent(c) {
    var m = /^#([0-9a-fA-F]{6})$/.exec(c || '');
    if (!m) return '#3ba4ff';
    var n = parseInt(m[1], 16), r = (n >> 16) & 255, g = (n >> 8) & 255, b = n & 255;
    var max = Math.max(r, g, b), min = Math.min(r, g, b);
    if (max - min < 60 || max < 50) return '#3ba4ff';
    var lum = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    if (lum >= 110) return c;
    var f = 110 / lum;
    return '#' + hex2(r * f) + hex2(g * f) + hex2(b * f);
  }
  function isColor(c) { return /^#[0-9a-fA-F]{6}$/.test(c || ''); }
  function rgbOf(c) {
    var n = parseInt(c.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  // The colour 45 % of the way to white, as components.
  function tint(rgb) {
    var t = [];
    for (var i = 0; i < 3; i++) t[i] = Math.round(rgb[i] + (255 - rgb[i]) * 0.45);
    return t;
  }
  // The contrast ratio of two colours (components), from 1 to 21, as the readability guidelines count it.
  function luminance(rgb) {
    var l = 0, w = [0.2126, 0.7152, 0.0722];
    for (var i = 0; i < 3; i++) {
      var v = rgb[i] / 255;
      l += w[i] * (v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
    }
    return l;
  }
  function contrast(a, b) {
    var x = luminance(a), y = luminance(b);
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  }
  // Text on a colour is white, unless white reads too faintly there (below 3 : 1): then dark ink.
  var WHITE = [255, 255, 255], INK = '#061424', INK_RGB = rgbOf(INK);
  function wantsInk(rgb) { return contrast(WHITE, rgb) < 3; }
  function isFull(k) { return !!k.fill && /^img:data:image\//.test(k.icon || ''); }
  function styleOf(k, pageStyle) {
    var s = k && k.style;
    if (!k || s === 'plain' || isFull(k)) return '';
    if (s === 'a' || s === 'd' || s === 'g') return s;
    if (pageStyle === 'a' || pageStyle === 'd' || pageStyle === 'g') return pageStyle;
    return '';
  }
  function isSwitchy(k) { return (k.action && k.action.t === 'switch') || k.live === 'shortcut' || k.live === 'ha'; }

  // ---- Icons ----
  // App icons the computer could not give: not asked for again, and drawn as keys without an icon.
  var failedIcons = {};
  document.addEventListener('error', function (e) {
    var img = e.target, path = img && img.getAttribute ? img.getAttribute('data-app') : null;
    if (path === null) return;
    failedIcons[path] = true;
    var box = closest(img, '.ic'), el = closest(img, '#grid .key[data-k]');
    if (box) box.style.display = 'none';
    if (el) redrawKey(el);
  }, true);
  function libSVG(name) {
    if (!Object.prototype.hasOwnProperty.call(LIB, name)) return '';
    return '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ' +
      'stroke-linecap="round" stroke-linejoin="round">' + LIB[name] + '</svg>';
  }
  function iconHTML(k, size) {
    var ic = k.icon || '', b = Math.round(size * (k.label ? 0.42 : 0.6));
    var box = 'width:' + b + 'px;height:' + b + 'px';
    if (ic.indexOf('emoji:') === 0) {
      return '<div class="ic" style="' + box + ';font-size:' + b + 'px">' + esc(ic.slice(6)) + '</div>';
    }
    if (ic.indexOf('app:') === 0) {
      var path = ic.slice(4);
      if (failedIcons[path]) return '';
      var src = '/api/icon?path=' + encodeURIComponent(path) + '&key=' + encodeURIComponent(S.key || '');
      return '<div class="ic" style="' + box + '"><img src="' + esc(src) + '" data-app="' + esc(path) + '" alt=""></div>';
    }
    if (ic.indexOf('img:data:image/') === 0) {
      return '<div class="ic" style="' + box + '"><img src="' + esc(ic.slice(4)) + '" alt=""></div>';
    }
    if (ic.indexOf('lib:') === 0) {
      var svg = libSVG(ic.slice(4));
      return svg ? '<div class="ic lib" style="' + box + '">' + svg + '</div>' : '';
    }
    return '';
  }

  // ---- Fitting text into keys ----
  var measurer, fontFamily;
  function textWidth(text, weight, px) {
    if (!measurer) {
      var c = document.createElement('canvas');
      measurer = (c.getContext && c.getContext('2d')) || {};
      fontFamily = window.getComputedStyle(document.body).fontFamily;
    }
    if (!measurer.measureText) return text.length * px * 0.62;
    measurer.font = weight + ' ' + px + 'px ' + fontFamily;
    if (measurer.font.indexOf(px + 'px') < 0) measurer.font = weight + ' ' + px + 'px sans-serif';  // family refused
    return measurer.measureText(text).width;
  }
  // A label in a box of w by h pixels. The font shrinks until the longest word fits the width, to
  // 60 % (and 6 pixels) at the least; a word still too wide is cut short with "…", so no word
  // breaks. The lines are worked out here, with a pixel to spare on each side: when there are more
  // than fit the height, only those that fit are put in the page, the last ending in "…", so no
  // line shows cut off under them.
  function labelHTML(text, px, w, h, maxLines, extra) {
    var room = w - 2, shown = String(text), most = 1;
    // Most labels are one line that fits as it is.
    if (shown.indexOf('\n') >= 0 || textWidth(shown, 700, px) > room) {
      var words = shown.split(/\s+/), widest = 0;
      for (var i = 0; i < words.length; i++) widest = Math.max(widest, textWidth(words[i], 700, px));
      if (widest > room) px = Math.max(Math.min(px, Math.max(6, Math.round(px * 0.6))), Math.floor(px * room / widest));
      var laid = labelLines(shown, px, room);
      most = Math.max(1, Math.min(maxLines || 99, Math.floor(h / (px * 1.1))));
      if (laid.lines.length > most) shown = endLines(laid.lines.slice(0, most), px, room).join('\n');
      else if (laid.cut) shown = laid.lines.join('\n');
    }
    return '<div class="lb" style="font-size:' + px + 'px;-webkit-line-clamp:' + most + (extra || '') + '">' +
      esc(shown) + '</div>';
  }
  // The lines a label takes in a width: its own line breaks kept, words whole, a word wider than
  // the width cut short ("cut" then says so).
  function labelLines(text, px, room) {
    var out = [], paras = text.split('\n'), cut = false;
    for (var p = 0; p < paras.length; p++) {
      var words = paras[p].split(/\s+/), line = '';
      for (var i = 0; i < words.length; i++) {
        var word = words[i];
        if (!word) continue;
        if (textWidth(word, 700, px) > room) {
          word = cutWord(word, px, room);
          cut = true;
        }
        if (line && textWidth(line + ' ' + word, 700, px) > room) {
          out.push(line);
          line = word;
        } else {
          line = line ? line + ' ' + word : word;
        }
      }
      out.push(line);
    }
    return {lines: out, cut: cut};
  }
  function cutWord(word, px, room) {
    var n = word.length;
    while (n > 1 && textWidth(word.slice(0, n) + '…', 700, px) > room) n--;
    if (n > 1 && /[\ud800-\udbff]/.test(word.charAt(n - 1))) n--;  // never half a character
    return word.slice(0, n) + '…';
  }
  // The lines that fit, the last ending in "…" for the text left out: whole words go first.
  function endLines(lines, px, room) {
    var last = lines.pop().replace(/…$/, '');
    while (last.indexOf(' ') > 0 && textWidth(last + '…', 700, px) > room) last = last.replace(/\s+\S+$/, '');
    lines.push(textWidth(last + '…', 700, px) > room ? cutWord(last, px, room) : last + '…');
    return lines;
  }
  // A live value starts at its full size; its text is fitted to the room (pixels) as it changes.
  function liveHTML(k, px, room) {
    return '<div class="big" data-live="' + esc(k.live) + '" data-kid="' + esc(k.id) + '" data-fs="' + px +
      '" data-room="' + Math.floor(room) + '" style="font-size:' + px + 'px">…</div>';
  }
  function fitLive(el, text, small) {
    var px = +el.getAttribute('data-fs'), room = +el.getAttribute('data-room');
    var w = textWidth(text, 800, px) + (small ? textWidth(small, 800, px * 0.45) : 0);
    if (w > room) px = Math.floor(px * room / w * 10) / 10;
    el.style.fontSize = px + 'px';
  }

  // ---- One key ----
  function swClasses(k) {
    if (!isSwitchy(k)) return '';
    var st = S.sw[k.id] || {}, c = ' swk';
    if (st.on === true) c += ' on';
    if (st.on === false) c += ' off';
    if (st.busy) c += ' busy';
    if (st.err) c += ' swerr';
    return c;
  }
  // App tiles: a colour tile holding the live value, the icon or the label, with the label under it.
  function tileHTML(k, size, lf) {
    var ic = k.live ? '' : iconHTML({icon: k.icon}, Math.round(0.6 * size)), ts, body;
    if (k.live) {
      ts = Math.round(0.62 * size);
      body = liveHTML(k, Math.round(0.19 * size), ts * 0.84);
    } else if (ic) {
      ts = Math.round((k.label ? 0.62 : 0.78) * size);
      body = ic;
    } else {
      ts = Math.round(0.8 * size);
      body = k.label ? labelHTML(k.label, lf, ts * 0.84, ts * 0.76) : '';
    }
    var h = '<div class="tile" style="width:' + ts + 'px;height:' + ts + 'px">' + body + '</div>';
    if (k.label && (k.live || ic)) h += labelHTML(k.label, Math.round(0.9 * lf), size * 0.88, size * 0.94 - ts, 2);
    return h;
  }
  function keyHTML(k, size, slot, pageStyle) {
    var at = slot === undefined || slot === null || slot < 0 ? '' : ' data-slot="' + slot + '"';
    var css = 'width:' + size + 'px;height:' + size + 'px;';
    if (!k) return '<div class="key empty"' + at + ' style="' + css + '">' + (S.edit ? '<span class="plus">+</span>' : '') + '</div>';
    var cls = 'key', inner, lf = Math.max(10, Math.round(0.13 * size)), sty = styleOf(k, pageStyle);
    // The width inside the label's side padding (Neon: inside its border), and the height the contents may use.
    var room = (size - (sty === 'd' ? 4 : 0)) * 0.88, tall = size * 0.88;
    if (sty) {
      // App tiles' text sits in the middle of the tile's gradient from the tint to the colour.
      var kc = accent(k.color), kr = rgbOf(kc), kt = tint(kr), mid = [];
      for (var i = 0; i < 3; i++) mid[i] = (kr[i] + kt[i]) / 2;
      cls += ' st-' + sty + (sty === 'g' && wantsInk(mid) ? ' ink' : '');
      css += '--kc:' + kc + ';--kt:rgb(' + kt.join(',') + ');--ks:' + Math.max(4, Math.round(0.055 * size)) + 'px;';
    } else {
      var bg = isColor(k.color) ? k.color : '#1b2230';
      cls += wantsInk(rgbOf(bg)) ? ' ink' : '';
      css += 'background:' + bg + ';';
    }
    if (isFull(k)) {
      inner = '<img class="full" src="' + esc(k.icon.slice(4)) + '" alt="' + esc(k.label) + '">';
    } else if (sty === 'g') {
      inner = tileHTML(k, size, lf);
    } else if (k.live) {
      inner = liveHTML(k, Math.round(0.24 * size), room) +
        (k.label ? labelHTML(k.label, lf, room, tall - 0.3 * size, 0, ';margin-top:6%') : '');
    } else {
      var ic = iconHTML(k, size);
      inner = ic + (k.label ? labelHTML(k.label, lf, room, ic ? tall - 0.48 * size : tall) : '');
    }
    if (S.edit && !k.action && !k.live) inner += '<span class="noact">no action</span>';
    return '<div class="' + cls + swClasses(k) + '"' + at + ' data-k="' + esc(k.id) + '" style="' + css + '">' + inner + '</div>';
  }
  // Draws one key of the grid again in place (after its app icon failed).
  function redrawKey(el) {
    var k = findKey(el.getAttribute('data-k')), slot = el.getAttribute('data-slot'), box = document.createElement('div');
    if (!k) return;
    box.innerHTML = keyHTML(k, parseInt(el.style.width, 10), slot === null ? -1 : +slot, pageOf(prof()).style);
    el.parentNode.replaceChild(box.firstChild, el);
  }

  // ---- Drawing the page ----
  function barHTML(P) {
    var h = '<div class="bar"><div class="chips">', ps = profs();
    for (var i = 0; i < ps.length; i++) {
      var on = i === S.prof, col = isColor(ps[i].color) ? ps[i].color : '#3ba4ff', rgb = rgbOf(col);
      var ink = contrast(INK_RGB, rgb) > contrast(WHITE, rgb) ? INK : '#fff';
      h += '<button type="button" class="chip' + (on ? ' on' : '') + '" data-prof="' + i + '"' +
        (on ? ' style="background:' + col + ';color:' + ink + '"' : '') + '>' + esc(ps[i].name) + '</button>';
    }
    h += '</div>';
    if (ED) {
      h += '<button type="button" class="chip pen" data-act="grid" title="Grid size">▦<span>' +
        (P.cols || 6) + ' × ' + (P.rows || 3) + '</span></button>' +
        '<button type="button" class="chip pen" data-act="edit" title="Edit keys">✎<span> Edit</span></button>';
    }
    return h + '<div class="status' + (S.online ? '' : ' off') + '" id="status"><i></i><span>' +
      (S.online ? 'Connected' : 'Offline') + '</span></div></div>';
  }
  function navHTML(P) {
    var n = (P.pages || []).length, h = '<div class="nav">';
    if (n > 1) {
      h += '<button type="button" class="arrow" data-dir="-1">‹</button><div class="dots">';
      for (var i = 0; i < n; i++) h += '<i' + (i === S.page ? ' class="on"' : '') + '></i>';
      h += '</div><button type="button" class="arrow" data-dir="1">›</button>';
    }
    return h + '</div>';
  }
  function render() {
    if (!S.deck) return;
    var P = prof();
    if (!P) {
      app.innerHTML = '';
      return;
    }
    if (!(S.page < (P.pages || []).length)) S.page = 0;
    app.classList.toggle('offline', !S.online);
    if (!S.edit && toastEl.textContent === EDITING) hideToast();  // editing is over: so is its message
    var stage = '<div class="stage" id="stage"><div class="grid" id="grid"></div></div>';
    if (S.edit && ED) app.innerHTML = ED.barHTML() + stage + ED.navHTML();
    else app.innerHTML = barHTML(P) + stage + navHTML(P);
    fitBar();
    drawGrid();
    showActiveChip();
  }
  // A crowded top bar gives way until the active profile's chip shows whole with 12 pixels each side:
  // first shorter texts ("fit1"), then (the editing bar) the chips on a row of their own ("fit2").
  // Answers whether the bar changed.
  function fitBar() {
    var bar = app.querySelector('.bar'), row = bar && bar.querySelector('.chips');
    if (!row) return false;
    var was = bar.className, chip = row.querySelector('.chip.on'), need = chip ? chip.offsetWidth + 24 : 0;
    bar.classList.remove('fit1', 'fit2');
    for (var level = 1; level <= 2 && row.clientWidth < Math.min(row.scrollWidth, need); level++) {
      bar.classList.add('fit' + level);
    }
    return bar.className !== was;
  }
  // After the bar's texts changed: fitted again, and the grid drawn again when the bar's height may have.
  function refit() {
    if (fitBar()) drawGrid();
    showActiveChip();
  }
  function resized() {
    fitBar();
    drawGrid();
  }
  function showActiveChip() {
    var row = app.querySelector('.chips'), chip = row && row.querySelector('.chip.on');
    if (!chip) return;
    // The chip's left edge within the row's scrolled content.
    var left = chip.getBoundingClientRect().left - row.getBoundingClientRect().left + row.scrollLeft;
    if (left < row.scrollLeft || left + chip.offsetWidth > row.scrollLeft + row.clientWidth) {
      row.scrollLeft = Math.max(0, left - 12);
    }
  }

  // Editing keeps cells big enough to read and hit (EDIT_CELL pixels at least), and a grid that then
  // does not fit the stage scrolls. The cells grow so that the last column in sight shows about half,
  // which tells there is more, as long as the rows still fit the height.
  var EDIT_CELL = 64;
  function editCell(W, H, rows, gap) {
    var seen = (W + gap) / (EDIT_CELL + gap), n = Math.floor(seen);
    var size = n >= 2 && seen - n < 0.35 ? Math.floor((W + gap) / (n - 0.5) - gap) : EDIT_CELL;
    return Math.max(EDIT_CELL, Math.min(size, Math.floor((H - gap * (rows - 1)) / rows)));
  }
  function drawGrid() {
    var P = prof(), stage = document.getElementById('stage'), grid = document.getElementById('grid');
    if (!S.deck || !P || !stage || !grid) return;
    var pg = pageOf(P), keys = keysOf(pg).slice(), cols = P.cols || 6, rows = P.rows || 3, drawn = 0;
    var blank = stage.querySelector('.blank');
    if (blank) stage.removeChild(blank);
    grid.innerHTML = '';
    grid.style.gridTemplateColumns = '';
    stage.classList.remove('packed', 'wide');
    var W = stage.clientWidth, H = stage.clientHeight, h = '', gap, size, i;
    if (!S.edit && W < 560 && H > W && cols > 4) {
      var pc = W < 400 ? 3 : 4;
      gap = 10;
      size = Math.floor((W - gap * (pc - 1)) / pc);
      keys.sort(function (a, b) { return (a.slot || 0) - (b.slot || 0); });
      for (i = 0; i < keys.length; i++) h += keyHTML(keys[i], size, -1, pg.style);
      drawn = keys.length;
      stage.classList.add('packed');
      cols = pc;
    } else {
      gap = Math.max(6, Math.min(16, Math.round(Math.min(W / cols, H / rows) * 0.08)));
      size = Math.max(0, Math.floor(Math.min((W - gap * (cols - 1)) / cols, (H - gap * (rows - 1)) / rows)));
      if (S.edit && size < EDIT_CELL) {
        gap = 6;
        size = editCell(W, H, rows, gap);
        stage.classList.add('wide');
      }
      var bySlot = {};
      for (i = keys.length - 1; i >= 0; i--) bySlot[keys[i].slot || 0] = keys[i];
      for (i = 0; i < cols * rows; i++) {
        if (bySlot[i]) drawn++;
        h += keyHTML(bySlot[i], size, i, pg.style);
      }
    }
    grid.style.setProperty('--gap', gap + 'px');
    grid.style.gridTemplateColumns = 'repeat(' + cols + ',' + size + 'px)';
    grid.style.gridAutoRows = size + 'px';
    grid.innerHTML = h;
    if (!drawn && !S.edit) {
      stage.insertAdjacentHTML('beforeend', blankHTML());
    }
    if (S.slide) {
      var cls = S.slide > 0 ? 'in-r' : 'in-l';
      S.slide = 0;
      grid.classList.remove('in-r', 'in-l');
      void grid.offsetWidth;
      grid.classList.add(cls);
    }
    updateLive();
  }

  function blankHTML() {
    return '<div class="blank"><b>No keys on this page</b>' + (ED ? '<span>Tap ✎ Edit to add some</span>' : '') + '</div>';
  }

  // ---- Switch marks and live values ----
  function updateSwitches() {
    if (!S.deck) return;
    var els = app.querySelectorAll('.key[data-k]');
    for (var i = 0; i < els.length; i++) {
      var k = findKey(els[i].getAttribute('data-k'));
      if (!k || !isSwitchy(k)) continue;
      var st = S.sw[k.id] || {}, cl = els[i].classList;
      cl.add('swk');
      cl.toggle('on', st.on === true);
      cl.toggle('off', st.on === false);
      cl.toggle('busy', !!st.busy);
      cl.toggle('swerr', !!st.err);
    }
  }

  function timerLeft(t, full) {
    if (!t) return full;
    if (t.end !== undefined) return Math.max(0, Math.round((t.end - Date.now()) / 1000));
    return t.left;
  }
  function timerText(k, el) {
    var full = k && k.secs > 0 ? k.secs : 300, t = S.timers[k ? k.id : ''], left = timerLeft(t, full);
    if (t && t.end !== undefined && left === 0) {
      if (!t.rang) {
        t.rang = true;
        ring(closest(el, '.key'));
      }
      return 'Done';
    }
    var h = Math.floor(left / 3600), m = Math.floor(left % 3600 / 60), s = left % 60;
    return h ? h + ':' + pad2(m) + ':' + pad2(s) : m + ':' + pad2(s);
  }
  function ring(keyEl) {
    try {
      if (navigator.vibrate) navigator.vibrate([300, 150, 300]);
    } catch (e) { /* no vibration */ }
    if (keyEl) {
      keyEl.classList.add('ring');
      setTimeout(function () { keyEl.classList.remove('ring'); }, 4000);
    }
    toast('Timer finished');
  }
  function tapTimer(k) {
    var full = k.secs > 0 ? k.secs : 300, t = S.timers[k.id], now = Date.now();
    if (!t || (t.end !== undefined && timerLeft(t, full) === 0)) S.timers[k.id] = {end: now + full * 1000};
    else if (t.end !== undefined) S.timers[k.id] = {left: timerLeft(t, full)};
    else S.timers[k.id] = {end: now + t.left * 1000};
    updateLive();
  }

  // The text of a live value, and the smaller text after it (the clock's "am" or "pm").
  function liveText(kind, id, el, d) {
    if (kind === 'clock') {
      var hr = d.getHours();
      return [(hr % 12 || 12) + ':' + pad2(d.getMinutes()), hr >= 12 ? ' pm' : ' am'];
    }
    if (kind === 'date') return [pad2(d.getDate()) + '-' + pad2(d.getMonth() + 1)];
    if (kind === 'cpu') return [S.cpu + '%'];
    if (kind === 'battery') return [S.batt < 0 ? '—' : S.batt + '%'];
    if (kind === 'timer') return [timerText(findKey(id) || {id: id}, el)];
    if (kind === 'shortcut' || kind === 'ha') {
      var st = S.sw[id] || {};
      return [st.text ? String(st.text) : st.err ? '!' : '—'];
    }
    return null;
  }
  function updateLive() {
    var els = app.querySelectorAll('[data-live]'), d = new Date();
    for (var i = 0; i < els.length; i++) {
      var el = els[i], v = liveText(el.getAttribute('data-live'), el.getAttribute('data-kid'), el, d);
      if (!v || el.orvText === v.join('')) continue;
      el.orvText = v.join('');
      el.innerHTML = esc(v[0]) + (v[1] ? '<span style="font-size:45%">' + v[1] + '</span>' : '');
      fitLive(el, v[0], v[1]);
    }
    updateSwitches();
  }

  // ---- Online mark ----
  function setOnline(on) {
    if (S.online === on) return;
    S.online = on;
    if (!on) stopRepeat();
    app.classList.toggle('offline', !on);
    var st = document.getElementById('status');
    if (!st) return;
    st.classList.toggle('off', !on);
    st.lastChild.textContent = on ? 'Connected' : 'Offline';
    refit();
  }

  // ---- Pressing a key ----
  function keyEl(id) {
    var els = app.querySelectorAll('.key[data-k]');
    for (var i = 0; i < els.length; i++) if (els[i].getAttribute('data-k') === id) return els[i];
    return null;
  }
  function flash(id, cls) {
    var el = keyEl(id);
    if (!el) return;
    el.classList.remove('ok', 'err');
    void el.offsetWidth;
    el.classList.add(cls);
    clearTimeout(el.orvFlash);
    el.orvFlash = setTimeout(function () { el.classList.remove(cls); }, 600);
  }
  function unreachable(id) {
    flash(id, 'err');
    setOnline(false);
    toast('The computer did not answer.');
  }
  function pick(i) {
    S.prof = i;
    S.page = 0;
    lsSet('orvProf', String(i));
    render();
  }

  function press(id) {
    var k = findKey(id), P = prof();
    if (!k || !P) return;
    var body = {p: P.id, g: S.page, k: id}, a = k.action;
    if (k.live === 'timer') return tapTimer(k);
    if (k.live === 'shortcut' || k.live === 'ha') {
      api('/api/press', {method: 'POST', body: body}).then(null, function () {});
      toast('Asking ' + (k.sc || 'the shortcut') + '…');
      return;
    }
    if (k.live || !a || !a.t) return;
    var ps = profs(), i;
    if (a.t === 'page') {
      var n = (P.pages || []).length, to = a.to;
      if (to === 'prev') S.page = (S.page - 1 + n) % n;
      else if (to === 'next') S.page = (S.page + 1) % n;
      else S.page = Math.max(0, Math.min(n - 1, parseInt(to, 10) || 0));
      render();
      return;
    }
    if (a.t === 'profile') {
      for (i = 0; i < ps.length; i++) {
        if (ps[i].id === a.to) return pick(i);
      }
      render();
      return;
    }
    if (a.t === 'switch') {
      var st = {}, old = S.sw[id] || {};
      for (var m in old) if (Object.prototype.hasOwnProperty.call(old, m)) st[m] = old[m];
      st.busy = true;
      S.sw[id] = st;
      updateSwitches();
      api('/api/press', {method: 'POST', body: body}).then(function (r) {
        var now = S.sw[id] || {};
        S.sw[id] = {on: r.on, text: now.text, err: r.ok ? '' : r.error || 'x'};
        updateSwitches();
        flash(id, r.ok ? 'ok' : 'err');
        if (!r.ok) toast(r.error || 'That key did not work.');
      }, function () {
        if (S.sw[id]) delete S.sw[id].busy;
        updateSwitches();
        unreachable(id);
      });
      return;
    }
    api('/api/press', {method: 'POST', body: body}).then(function (r) {
      flash(id, r.ok ? 'ok' : 'err');
      if (!r.ok) toast(r.error || 'That key did not work.');
    }, function () { unreachable(id); });
  }

  // ---- Keys that repeat while held ----
  // A single key or media key marked to repeat presses at touch-down, again after
  // 400 ms, then every 100 ms until the finger lifts or leaves it, the touch is
  // cancelled, the page is hidden or goes offline, and for 30 s at most, so a lost
  // touch end cannot repeat for ever. Only a few presses wait for an answer at a
  // time: on a slow link the rest are skipped rather than arriving after the lift.
  var REPEAT_FIRST = 400, REPEAT_EVERY = 100, REPEAT_FOR = 30000, REPEAT_WAITING = 3;
  var held = null;  // the key held: {id, el, start, timer, waiting, answered}

  function repeats(k) {
    var t = k && !k.live && k.action && k.action.t;
    return !!k && k.repeat === true && (t === 'key' || t === 'media');
  }
  // Starts repeating when the touch is on a repeating key; answers whether it did.
  function holdKey(cell) {
    var id = cell && cell.getAttribute('data-k');
    if (id === null || !repeats(findKey(id))) return false;
    stopRepeat();
    var h = {id: id, el: cell, start: Date.now(), timer: null, waiting: 0, answered: false};
    held = h;
    cell.classList.add('down');
    repeatPress(h);
    h.timer = setTimeout(function () { repeatTick(h); }, REPEAT_FIRST);
    return true;
  }
  function repeatTick(h) {
    if (held !== h) return;
    if (Date.now() - h.start >= REPEAT_FOR || S.edit || !app.contains(h.el)) {
      stopRepeat();
      return;
    }
    if (h.waiting < REPEAT_WAITING) repeatPress(h);
    h.timer = setTimeout(function () { repeatTick(h); }, REPEAT_EVERY);
  }
  function repeatPress(h) {
    var P = prof();
    if (!P) return stopRepeat();
    h.waiting++;
    api('/api/press', {method: 'POST', body: {p: P.id, g: S.page, k: h.id}}).then(function (r) {
      h.waiting--;
      if (r.ok) {
        if (!h.answered) flash(h.id, 'ok');
        h.answered = true;
        return;
      }
      if (held === h) stopRepeat();
      flash(h.id, 'err');
      toast(r.error || 'That key did not work.');
    }, function () {
      h.waiting--;
      if (held === h) stopRepeat();
      unreachable(h.id);
    });
  }
  // A finger that leaves the key held stops it.
  function followRepeat(e) {
    var t = e.changedTouches && e.changedTouches.length ? e.changedTouches[0] : e, b = held.el.getBoundingClientRect();
    if (t.clientX < b.left || t.clientX > b.right || t.clientY < b.top || t.clientY > b.bottom) stopRepeat();
  }
  function stopRepeat() {
    if (!held) return;
    clearTimeout(held.timer);
    held.el.classList.remove('down');
    held = null;
  }

  // ---- Turning pages and profiles ----
  function turn(dir) {
    var ps = profs(), P = ps[S.prof];
    if (!P) return;
    var n = (P.pages || []).length, np = ps.length, before = S.prof;
    if (S.page + dir >= 0 && S.page + dir <= n - 1) {
      S.page += dir;
    } else if (np > 1) {
      S.prof = (S.prof + dir + np) % np;
      var m = (ps[S.prof].pages || []).length;
      S.page = dir > 0 ? 0 : Math.max(0, m - 1);
      lsSet('orvProf', String(S.prof));
    } else if (n > 1) {
      S.page = dir > 0 ? 0 : n - 1;
    } else {
      return;
    }
    S.slide = dir;
    render();
    if (S.prof !== before) {
      var Q = ps[S.prof];
      toast(Q.name + ((Q.pages || []).length > 1 ? ' · page ' + (S.page + 1) : ''));
    }
  }

  // ---- Polling the computer ----
  function appMatch(P, name, id) {
    var apps = P.apps || [];
    for (var i = 0; i < apps.length; i++) {
      var e = String(apps[i] || '').toLowerCase();
      if (e && (e === id || e === name || name.indexOf(e + ' ') === 0)) return true;
    }
    return false;
  }
  function poll() {
    api('/api/state').then(function (r) {
      if (!S.deck) return;
      if (r._status === 401) {
        lsSet('orvKey', '');
        S.key = undefined;
        showPair('This device was removed on the computer. Scan the QR code again to reconnect.');
        return;
      }
      setOnline(true);
      S.cpu = typeof r.cpu === 'number' ? r.cpu : 0;
      S.batt = typeof r.battery === 'number' ? r.battery : -1;
      if (r.sw && typeof r.sw === 'object') S.sw = r.sw;
      var front = r.front || {};
      if (front.id) {
        S.frontName = front.name || '';
        S.frontId = front.id;
      }
      if (r.saved && r.saved !== S.saved) {
        if (S.edit) {
          S.stale = true;
        } else {
          load(true);
          return;
        }
      }
      if (S.deck.follow && !S.edit && front.id && front.id !== S.front) {
        S.front = front.id;
        var ps = profs(), name = String(front.name || '').toLowerCase(), id = String(front.id).toLowerCase();
        for (var i = 0; i < ps.length; i++) {
          if (!appMatch(ps[i], name, id)) continue;
          if (i !== S.prof) {
            S.prof = i;
            S.page = 0;
            render();
          }
          break;
        }
      }
      updateLive();
    }, function () { if (S.deck) setOnline(false); });
  }

  // ---- Touch and mouse ----
  var T = {active: false, x: 0, y: 0, moved: false, long: false, timer: null, key: null, skip: false, onKey: false};

  function point(e) {
    var t = e.changedTouches && e.changedTouches.length ? e.changedTouches[0] : e;
    return {x: t.pageX, y: t.pageY};
  }
  function stopLong() {
    clearTimeout(T.timer);
    T.timer = null;
  }
  function release() {
    if (T.key) T.key.classList.remove('down');
    T.key = null;
  }
  function startEditing() {
    ED.enter();
    toast(EDITING);
  }

  function onDown(e) {
    T.skip = !!closest(e.target, '.sheet-wrap');
    if (T.skip) return;
    var p = point(e);
    T.active = true;
    T.x = p.x;
    T.y = p.y;
    T.moved = false;
    T.long = false;
    T.onKey = !!closest(e.target, '.stage .key[data-k]');
    release();
    if (S.edit && ED) {
      ED.down(e, p);
      return;
    }
    var cell = closest(e.target, '.stage .key');
    if (holdKey(cell)) return;
    if (cell && cell.getAttribute('data-k') !== null) {
      T.key = cell;
      cell.classList.add('down');
    }
    if (cell && ED && S.deck) {
      T.timer = setTimeout(function () {
        T.timer = null;
        if (T.moved || !T.active) return;
        T.long = true;
        release();
        startEditing();
      }, 700);
    }
  }

  function onMove(e) {
    if (T.skip || !T.active) return;
    var p = point(e), dx = p.x - T.x, dy = p.y - T.y, ax = Math.abs(dx), ay = Math.abs(dy);
    if (held) followRepeat(e);
    if (!T.moved && (ax > 12 || ay > 12)) {
      T.moved = true;
      if (!S.edit) {
        stopLong();
        release();
      }
    }
    if (S.edit && ED) ED.move(e, p);
    // The browser scrolls the chip row, and a stage too wide for the screen while editing, unless the
    // finger is on a key there (a drag); other sideways moves are the page's own.
    var editKey = S.edit && ED && (ED.dragging() || T.onKey);
    if (e.cancelable && (editKey || (ax > 10 && ax > ay && !closest(e.target, '.chips, .stage.wide')))) e.preventDefault();
  }

  function barTap(target) {
    if (S.edit && ED) return !!ED.click(target);
    var b = closest(target, '.bar [data-prof], .bar [data-act], .nav [data-dir]');
    if (!b || !S.deck) return false;
    var act = b.getAttribute('data-act');
    if (act === 'grid' && ED) ED.grid();
    else if (act === 'edit' && ED) startEditing();
    else if (b.hasAttribute('data-prof')) pick(parseInt(b.getAttribute('data-prof'), 10));
    else if (b.hasAttribute('data-dir')) turn(parseInt(b.getAttribute('data-dir'), 10));
    else return false;
    return true;
  }

  function onUp(e) {
    if (T.skip) {
      T.skip = false;
      return;
    }
    if (!T.active) return;
    T.active = false;
    stopLong();
    stopRepeat();
    var p = point(e), dx = p.x - T.x, dy = p.y - T.y;
    var moved = T.moved || Math.abs(dx) > 12 || Math.abs(dy) > 12;
    var touch = e.type === 'touchend';
    if (T.long) {
      T.long = false;
      if (touch && e.cancelable) e.preventDefault();
      return;
    }
    if (!moved && !T.key && !(S.edit && ED && ED.busy()) && barTap(e.target)) {
      if (e.cancelable) e.preventDefault();
      return;
    }
    if (S.edit && ED) {
      ED.up(e, p);
      return;
    }
    if (T.key) {
      var id = T.key.getAttribute('data-k');
      release();
      if (!moved) press(id);
    } else if (Math.abs(dx) > 60 && Math.abs(dy) < 80 && S.deck) {
      turn(dx < 0 ? 1 : -1);
    }
    if (touch && e.cancelable && closest(e.target, '.stage')) e.preventDefault();
  }

  function onCancel() {
    stopLong();
    stopRepeat();
    release();
    T.active = false;
    T.skip = false;
  }

  if (hasTouch) {
    app.addEventListener('touchstart', onDown, {passive: true});
    app.addEventListener('touchmove', onMove, {passive: false});
    app.addEventListener('touchend', onUp, false);
    app.addEventListener('touchcancel', onCancel, false);
  } else {
    app.addEventListener('mousedown', function (e) { if (e.button === 0) onDown(e); });
    window.addEventListener('mousemove', function (e) { if (T.key || held || (S.edit && e.buttons & 1)) onMove(e); });
    window.addEventListener('mouseup', onUp);
  }

  window.addEventListener('resize', resized);
  window.addEventListener('orientationchange', function () { setTimeout(resized, 300); });
  window.addEventListener('hashchange', function () { if (PAIR.test(location.hash || '')) start(); });
  document.addEventListener('visibilitychange', function () { if (!document.hidden && S.deck) poll(); });
  document.addEventListener('visibilitychange', function () { if (document.hidden) stopRepeat(); });
  setInterval(function () {
    if (S.deck && !document.hidden) poll();
  }, 1500);
  setInterval(updateLive, 1000);

  window.ORV = {
    S: S, api: api, toast: toast, esc: esc, render: render, drawGrid: drawGrid, load: load, prof: prof,
    iconHTML: iconHTML, keyHTML: keyHTML, styleOf: styleOf, libSVG: libSVG, lsSet: lsSet, turn: turn, fitBar: refit
  };
  start();
})();
