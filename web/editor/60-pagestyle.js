// The page-style sheet: the four styles, each shown on a sample of the page's own keys.

// The styles of a page's keys (a key can also have its own: the key sheet offers them).
var STYLES = [
  {v: '', name: 'Classic', d: 'Each key in its own colour'},
  {v: 'a', name: 'Pro Keys', d: 'Navy keys, colour strip on top'},
  {v: 'd', name: 'Neon', d: 'Black keys, glowing colour lines'},
  {v: 'g', name: 'App tiles', d: 'Colour tiles, name underneath'}
];
function styleName(v) {
  for (var i = 0; i < STYLES.length; i++) if (STYLES[i].v === (v || '')) return STYLES[i].name;
  return STYLES[0].name;
}

var DEMO_KEYS = [
  {id: 'demo-save', label: 'Save', icon: 'lib:save', color: '#2563eb'},
  {id: 'demo-find', label: 'Find', icon: 'lib:search', color: '#15803d'},
  {id: 'demo-play', label: 'Play', icon: 'lib:play', color: '#a21caf'}
];

// The page's first three keys in slot order that are not full pictures, without
// their own style and live kind, filled up with the demo keys.
function sampleKeys(pg) {
  var ks = keysOf(pg).slice(), out = [], i;
  ks.sort(function (a, b) { return (a.slot || 0) - (b.slot || 0); });
  for (i = 0; i < ks.length && out.length < 3; i++) {
    if (ks[i].fill && /^img:data:image\//.test(ks[i].icon || '')) continue;
    var k = clone(ks[i]);
    delete k.style;
    delete k.live;
    if (!k.action) k.action = {};
    out.push(k);
  }
  for (i = 0; out.length < 3; i++) out.push({id: DEMO_KEYS[i].id, label: DEMO_KEYS[i].label, icon: DEMO_KEYS[i].icon,
    color: DEMO_KEYS[i].color, action: {}});
  return out;
}

function sampleHTML(keys, style) {
  var h = '<div class="grid" style="--gap:5px;grid-template-columns:repeat(3,42px);grid-auto-rows:42px">';
  for (var i = 0; i < keys.length; i++) h += orv().keyHTML(keys[i], 42, null, style);
  return h + '</div>';
}

function pageStyleNote(pageNo, own) {
  var h = 'Choose how the keys on <b>page ' + pageNo + '</b> look. Other pages keep their own style.';
  if (own) {
    h += ' ' + own + ' key' + (own === 1 ? ' has' : 's have') + ' a style of its own and keep' + (own === 1 ? 's' : '') +
      ' it (change that in the key itself).';
  }
  return note(h + ' Keys that show a whole picture keep their picture.');
}

function openPageStyle() {
  var S = st(), pg = curPage();
  if (!pg) return;
  var ks = keysOf(pg), own = 0, i, keys = sampleKeys(pg), cur = pg.style || '';
  for (i = 0; i < ks.length; i++) if (ks[i].style) own++;
  var h = pageStyleNote(S.page + 1, own) + '<div class="stpick">';
  for (i = 0; i < STYLES.length; i++) {
    var t = STYLES[i];
    h += '<button type="button" class="stp' + (t.v === cur ? ' on' : '') + '" data-act="style" data-v="' + t.v + '">' +
      sampleHTML(keys, t.v) + '<b>' + t.name + '</b><span class="d">' + t.d + '</span></button>';
  }
  openSheet({
    title: 'Page style', body: h + '</div>',
    foot: '<span class="grow"></span>' + miniBtn('Close', 'close'),
    on: {
      style: function (b) {
        var v = b.getAttribute('data-v'), at = S.page;
        closeSheet();
        change(function () {
          var p = curProf().pages[at];
          if (v) p.style = v;
          else delete p.style;
        });
        toast('Page ' + (at + 1) + ': ' + styleName(v));
      }
    }
  });
}
