// The key sheet's look of the key: the live preview, the style tabs and the icon
// tabs with their panels (none, emoji, the icon set, an app's icon, a picture).

// The preview, drawn as the deck draws keys; an app key without an icon shows the
// app's icon, as saving will give it.
function showKey() {
  var k = KS.k, a = k.action || {}, shown = k;
  if (!k.icon && a.t === 'app' && a.path) {
    shown = clone(k);
    shown.icon = 'app:' + a.path;
  }
  KS.s.body.querySelector('.pvbox').innerHTML = orv().keyHTML(shown, 120, null, (curPage() || {}).style);
  if (KS.itab === 'app') drawAppIconUse();
}

// ---- Style ----
function styleTabsHTML(k) {
  var tabs = [['', 'Same as page (' + styleName((curPage() || {}).style) + ')'], ['plain', 'Classic']], h = '', i;
  for (i = 1; i < STYLES.length; i++) tabs.push([STYLES[i].v, STYLES[i].name]);
  for (i = 0; i < tabs.length; i++) {
    h += '<button type="button" class="tab sm' + (tabs[i][0] === (k.style || '') ? ' on' : '') + '" data-act="style" data-v="' +
      tabs[i][0] + '">' + esc(tabs[i][1]) + '</button>';
  }
  return h;
}
function markTab(b) {
  var tabs = b.parentNode.children;
  for (var i = 0; i < tabs.length; i++) tabs[i].classList.toggle('on', tabs[i] === b);
}

// ---- Icon ----
var ICON_TABS = [['none', 'None'], ['emoji', 'Emoji'], ['lib', 'Icon set'], ['app', 'App icon'], ['pic', 'Picture']];
var ICON_PREFIX = {'emoji:': 'emoji', 'lib:': 'lib', 'app:': 'app', 'img:': 'pic'};

function iconTab(icon) {
  var m = /^(emoji:|lib:|app:|img:)/.exec(icon || '');
  return m ? ICON_PREFIX[m[1]] : 'none';
}
function iconTabsHTML() {
  var h = '';
  for (var i = 0; i < ICON_TABS.length; i++) {
    h += '<button type="button" class="tab sm' + (ICON_TABS[i][0] === KS.itab ? ' on' : '') + '" data-act="itab" data-t="' +
      ICON_TABS[i][0] + '">' + ICON_TABS[i][1] + '</button>';
  }
  return h;
}

function drawIconPanel() {
  var k = KS.k, t = KS.itab, h;
  if (t === 'emoji') h = emojiPanelHTML(k.icon || '');
  else if (t === 'lib') h = libPanelHTML(k.icon || '');
  else if (t === 'app') h = appIconPanelHTML();
  else if (t === 'pic') h = picturePanelHTML(k);
  else h = note('Text only — the label fills the key.');
  KS.s.body.querySelector('.ipanel').innerHTML = h;
}

function emojiPanelHTML(icon) {
  var h = '<div class="egrid">', listed = false;
  for (var i = 0; i < EMOJI.length; i++) {
    var on = icon === 'emoji:' + EMOJI[i];
    listed = listed || on;
    h += '<button type="button" class="eb' + (on ? ' on' : '') + '" data-act="emoji" data-e="' + EMOJI[i] + '">' + EMOJI[i] +
      '</button>';
  }
  return h + '</div>' + textHTML('emoji', !listed && iconTab(icon) === 'emoji' ? icon.slice(6) : '',
    '…or type / paste any emoji', ' maxlength="16"');
}

function libPanelHTML(icon) {
  var lib = window.ORV_ICONS || {}, h = '<div class="egrid">';
  for (var n in lib) {
    if (!Object.prototype.hasOwnProperty.call(lib, n)) continue;
    h += '<button type="button" class="eb' + (icon === 'lib:' + n ? ' on' : '') + '" data-act="lib" data-n="' + esc(n) +
      '" title="' + esc(n) + '" aria-label="' + esc(n) + '">' + orv().libSVG(n) + '</button>';
  }
  return h + '</div>';
}

function appIconPanelHTML() {
  return rowHTML(textHTML('appicon', '', 'Start typing an app name', ' list="orv-apps"') + miniBtn('Use', 'useapp')) +
    '<div class="appuse"></div>' + ((E.apps || []).length ? '' :
    note('App icons come from the computer. Type the app’s full path if it is not listed.'));
}
// "Use the icon of …" while the key opens an app with a path; kept in step with the action.
function drawAppIconUse() {
  var box = KS.s.body.querySelector('.appuse'), a = KS.k.action || {}, path = a.t === 'app' && a.path ? a.path : '';
  if (!box || box.getAttribute('data-path') === path) return;
  box.setAttribute('data-path', path);
  box.innerHTML = path ? rowHTML(miniBtn('Use the icon of ' + esc(appName(path)), 'appicon')) : '';
}

function picturePanelHTML(k) {
  return rowHTML('<span class="mini filebtn">Choose a picture…<input type="file" name="pic" accept="image/*" ' +
    'aria-label="Choose a picture"></span>') +
    note('Any picture or logo. It is shrunk to key size and kept inside your layout.') +
    (iconTab(k.icon) === 'pic' ? '<label class="chk big"><input type="checkbox" name="fill"' + (k.fill ? ' checked' : '') +
      '> Picture fills the whole key (no label underneath)</label>' : '');
}

function setIcon(icon) {
  if (icon) KS.k.icon = icon;
  else delete KS.k.icon;
  if (iconTab(icon) !== 'pic') delete KS.k.fill;
}
// A typed emoji sets the icon, or none when the field is empty; the grid marks it when listed.
function emojiTyped(text) {
  var e = trimmed(text), ebs = KS.s.body.querySelectorAll('.eb');
  setIcon(e ? 'emoji:' + e : '');
  for (var i = 0; i < ebs.length; i++) ebs[i].classList.toggle('on', ebs[i].getAttribute('data-e') === e);
}
function markIcon(b) {
  var ebs = KS.s.body.querySelectorAll('.eb');
  for (var i = 0; i < ebs.length; i++) ebs[i].classList.toggle('on', ebs[i] === b);
}

var LOOK_ACTS = {
  style: function (b) {
    var v = b.getAttribute('data-v');
    if (v) KS.k.style = v;
    else delete KS.k.style;
    markTab(b);
    showKey();
  },
  itab: function (b) {
    KS.itab = b.getAttribute('data-t');
    if (KS.itab === 'none') setIcon('');
    markTab(b);
    drawIconPanel();
    showKey();
  },
  emoji: function (b) {
    setIcon('emoji:' + b.getAttribute('data-e'));
    markIcon(b);
    field(KS.s.body, 'emoji').value = '';
    showKey();
  },
  lib: function (b) {
    setIcon('lib:' + b.getAttribute('data-n'));
    markIcon(b);
    showKey();
  },
  useapp: function () {
    var text = trimmed(val(KS.s.body, 'appicon'));
    if (!text) return;
    setIcon('app:' + appPath(text));
    showKey();
  },
  appicon: function () {
    setIcon('app:' + KS.k.action.path);
    showKey();
  }
};
