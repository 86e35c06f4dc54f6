// "Add a profile": a blank one, or a copy of a ready-made profile from the computer.

function openAddProfile() {
  fetchList('/api/starter', 'profiles').then(function (ready) {
    if (st().edit) addProfileSheet(ready || []);
  });
}

function addProfileSheet(ready) {
  var h = heading('A blank profile') + '<div class="row"><input type="text" name="name" maxlength="40" ' +
    'placeholder="Name, e.g. Photoshop" aria-label="Name">' + miniBtn('Add', 'blank', 'primary') + '</div>';
  if (ready.length) {
    h += heading('Or start from a ready-made one') + '<div class="row">';
    for (var i = 0; i < ready.length; i++) {
      var first = ready[i].pages && ready[i].pages[0];
      h += miniBtn(esc(ready[i].name) + ' (' + keysOf(first).length + ' keys)', 'ready', '', ' data-i="' + i + '"');
    }
    h += '</div>';
  }
  var s = openSheet({
    title: 'Add a profile', body: h,
    foot: '<span class="grow"></span>' + miniBtn('Cancel', 'close'),
    on: {
      blank: function () {
        var P = curProf() || {}, g = gridOf(P);
        addProfile({
          id: newId('p'), name: field(s.body, 'name').value.replace(/^\s+|\s+$/g, '').slice(0, 40) || 'New profile',
          color: '#2563eb', cols: g.cols, rows: g.rows, pages: [{keys: []}]
        });
      },
      ready: function (b) {
        var P = clone(ready[parseInt(b.getAttribute('data-i'), 10)]);
        P.id = newId('p');
        addProfile(P);
      }
    }
  });
}

// A name no other profile has: the name given, else followed by " 2", " 3"…
function uniqueName(name) {
  var taken = {}, ps = profs(), i, n = 2, v = name;
  for (i = 0; i < ps.length; i++) taken['=' + ps[i].name] = true;
  while (taken['=' + v]) v = name + ' ' + n++;
  return v;
}

function addProfile(P) {
  closeSheet();
  P.name = uniqueName(String(P.name || ''));
  change(function (deck) {
    deck.profiles.push(P);
    pickProfile(deck.profiles.length - 1);
  });
}
