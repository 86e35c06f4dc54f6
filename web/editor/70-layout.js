// "Layout and backups": following the app in front, downloading and loading the
// whole layout, and going back to the computer's backup of an earlier day.

var NOT_KEYS = 'That file does not contain Orvane keys.';

function openLayoutSheet() {
  fetchList('/api/backups', 'backups').then(function (names) {
    if (st().edit) layoutSheet(names || []);
  });
}

// "deck-2025-03-05.json" reads 05-03-2025.
function backupDay(name) {
  var m = /^deck-(\d{4})-(\d{2})-(\d{2})\.json$/.exec(name);
  return m ? m[3] + '-' + m[2] + '-' + m[1] : name;
}

function layoutSheet(names) {
  var deck = st().deck, h = '<label class="chk big"><input type="checkbox" name="follow"' +
    (deck.follow ? ' checked' : '') + '> Switch profile automatically with the app in front on the computer</label>' +
    (st().frontLimit ? note(esc(st().frontLimit), 'warn') : '') +
    note('Choose the apps for each profile by tapping its name (✎).') + awakeHTML() +
    heading('Backups') + note('Orvane keeps a copy of your keys for every day you change them, on the computer.') +
    '<div class="row">' + miniBtn('Download a copy of my keys', 'download') +
    '<span class="mini filebtn">Load keys from a file<input type="file" name="file" accept=".json,application/json" ' +
    'aria-label="Load keys from a file"></span></div>';
  if (names.length) {
    h += heading('Go back to an earlier day') + '<div class="row">';
    for (var i = 0; i < names.length && i < 30; i++) {
      h += miniBtn(esc(backupDay(names[i])), 'day', '', ' data-name="' + esc(names[i]) + '"');
    }
    h += '</div>';
  }
  openSheet({
    title: 'Layout and backups', body: h,
    foot: '<span class="grow"></span>' + miniBtn('Close', 'close', 'primary'),
    on: {
      download: downloadLayout,
      day: function (b) { loadBackup(b.getAttribute('data-name')); }
    },
    input: function (e) {
      if (e.type !== 'change') return;
      if (e.target.name === 'follow') {
        var on = e.target.checked;
        change(function (d) { d.follow = on; });
      } else if (e.target.name === 'awake') {
        window.ORVAwake.choose(e.target.checked);
      } else if (e.target.name === 'file' && e.target.files && e.target.files[0]) {
        loadFile(e.target.files[0]);
        e.target.value = '';
      }
    }
  });
}

// This device's own choice to keep its screen on while the keys show; not part of the
// layout. Offered where the deck page keeps the screen on (not this computer's editor page).
function awakeHTML() {
  var awake = window.ORVAwake;
  if (!awake) return '';
  return heading('This device') + '<label class="chk big"><input type="checkbox" name="awake"' +
    (awake.on() ? ' checked' : '') + '> Keep this screen on while the keys show</label>' +
    note('Each tablet or phone keeps its own choice. The screen may still sleep after a minute without the computer.');
}

function downloadLayout() {
  var d = new Date(), pad = function (n) { return (n < 10 ? '0' : '') + n; };
  var blob = new Blob([JSON.stringify(st().deck, null, 1)], {type: 'application/json'});
  var url = URL.createObjectURL(blob), a = document.createElement('a');
  a.href = url;
  a.download = 'Orvane keys ' + pad(d.getDate()) + '-' + pad(d.getMonth() + 1) + '-' + d.getFullYear() + '.json';
  document.body.appendChild(a);
  a.click();
  document.body.removeChild(a);
  setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
}

function loadFile(file) {
  var rd = new FileReader();
  rd.onload = function () {
    var v = null;
    try { v = JSON.parse(String(rd.result)); } catch (e) { v = null; }
    replaceLayout(v && typeof v === 'object' && v.deck !== undefined ? v.deck : v, 'the keys in “' + file.name + '”');
  };
  rd.onerror = function () { toast(NOT_KEYS); };
  rd.readAsText(file);
}

function loadBackup(name) {
  orv().api('/api/backups?name=' + encodeURIComponent(name)).then(function (r) {
    if (r.deck === undefined && r.error) toast(r.error);
    else replaceLayout(r.deck, 'the keys from ' + backupDay(name));
  }, function () { toast('The computer did not answer.'); });
}

// Puts a layout from a file or a backup in place of the current one, once the
// user agrees; whether it is valid is for the computer to say when it is saved.
function replaceLayout(cand, what) {
  var ps = cand && typeof cand === 'object' && cand.profiles;
  if (!(ps instanceof Array) || !ps.length || !allObjects(ps)) {
    toast(NOT_KEYS);
    return;
  }
  ask('Replace all your keys with ' + what + '? (Undo brings the current keys back.)', 'Replace keys', true, function () {
    closeSheet();
    change(function () {
      var S = st();
      cand.saved = S.saved;
      S.deck = cand;
      S.prof = 0;
      S.page = 0;
    });
  });
}

function allObjects(list) {
  for (var i = 0; i < list.length; i++) if (!list[i] || typeof list[i] !== 'object' || list[i] instanceof Array) return false;
  return true;
}
