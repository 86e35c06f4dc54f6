// The grid-size sheet: presets with their drawings, any size, and the choice of
// using it for every profile.

var PRESETS = [
  [3, 2, 'Small phone'], [4, 3, 'Phone'], [5, 3, 'Large phone'], [6, 3, 'Small tablet'],
  [6, 4, 'iPad'], [8, 4, 'Large iPad'], [8, 5, 'Big screen'], [10, 6, 'Lots of keys']
];
var GROWS_NOTE = 'If the grid gets smaller, keys that no longer fit move to the next free place or a new page';

// "Keys across" and "Keys down" lists, preset to a size.
function sizeRowHTML(g) {
  return '<div class="row"><label>Keys across ' + numSelect('cols', 1, 12, g.cols) + '</label>' +
    '<label>Keys down ' + numSelect('rows', 1, 10, g.rows) + '</label></div>';
}

function presetHTML(p, on) {
  var cells = '';
  for (var i = 0; i < p[0] * p[1]; i++) cells += '<i></i>';
  return '<button type="button" class="gp' + (on ? ' on' : '') + '" data-act="preset" data-c="' + p[0] +
    '" data-r="' + p[1] + '"><span class="mg" style="grid-template-columns:repeat(' + p[0] + ',1fr);' +
    'grid-template-rows:repeat(' + p[1] + ',1fr)">' + cells + '</span><b>' + p[0] + ' × ' + p[1] + '</b><small>' +
    p[2] + '</small></button>';
}

function openGridSheet() {
  var P = curProf();
  if (!P) return;
  var g = gridOf(P), n = profs().length, h = '', i;
  h += '<p>How many keys fit on one page of “' + esc(P.name) + '”. Bigger grids give more keys but smaller ones. ' +
    'Pick one that suits the screen size of your tablet or phone.</p><div class="gpick">';
  for (i = 0; i < PRESETS.length; i++) h += presetHTML(PRESETS[i], PRESETS[i][0] === g.cols && PRESETS[i][1] === g.rows);
  h += '</div>' + heading('Or any size') + sizeRowHTML(g);
  if (n > 1) h += '<label class="chk big"><input type="checkbox" name="all"> Use this size for all ' + n + ' profiles</label>';
  h += note(GROWS_NOTE + ' — nothing is lost.');
  var s = openSheet({
    title: 'Grid size', body: h,
    foot: '<span class="grow"></span>' + miniBtn('Cancel', 'close') + miniBtn('Use this size', 'use', 'primary'),
    on: {
      preset: function (b) {
        field(s.body, 'cols').value = b.getAttribute('data-c');
        field(s.body, 'rows').value = b.getAttribute('data-r');
        markPreset(s.body);
      },
      use: function () {
        var nc = parseInt(field(s.body, 'cols').value, 10), nr = parseInt(field(s.body, 'rows').value, 10);
        var all = field(s.body, 'all') && field(s.body, 'all').checked, at = st().prof;
        closeSheet();
        var ps = profs(), to = [];
        for (var j = 0; j < ps.length; j++) {
          var pg = gridOf(ps[j]);
          if ((all || j === at) && (pg.cols !== nc || pg.rows !== nr)) to.push(ps[j]);
        }
        if (!to.length) return;
        change(function () {
          for (var k = 0; k < to.length; k++) resizeProfile(to[k], nc, nr);
        });
      }
    },
    input: function (e) {
      if (e.target.tagName === 'SELECT') markPreset(s.body);
    }
  });
}

// Marks the preset of the size the lists show, if there is one.
function markPreset(root) {
  var c = field(root, 'cols').value, r = field(root, 'rows').value, gps = root.querySelectorAll('.gp');
  for (var i = 0; i < gps.length; i++) {
    gps[i].classList.toggle('on', gps[i].getAttribute('data-c') === c && gps[i].getAttribute('data-r') === r);
  }
}
