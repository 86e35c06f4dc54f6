// The profile sheet: name, colour, grid size and the apps that switch to the
// profile are taken over by "Save"; moving, duplicating, deleting and matching act at once.

function openProfileSheet() {
  var at = st().prof;
  needApps().then(function () {
    if (st().edit && st().prof === at && curProf()) profileSheet(at);
  });
}

function tagsHTML(list) {
  if (!list.length) return '<span class="note">None</span>';
  var h = '';
  for (var i = 0; i < list.length; i++) {
    h += '<span class="tag">' + esc(list[i]) + '<button type="button" data-act="rmapp" data-i="' + i +
      '" aria-label="Remove">×</button></span>';
  }
  return h;
}

function profileSheet(at) {
  var S = st(), P = profs()[at], n = profs().length, list = (P.apps || []).slice();
  var h = heading('Name') + '<input type="text" name="name" maxlength="40" value="' + esc(P.name) + '">' +
    heading('Colour') + swatchesHTML(P.color || '#1f4e8c') +
    heading('Grid size') + sizeRowHTML(gridOf(P)) + note(GROWS_NOTE + '.') +
    heading('Switch to this profile when one of these apps is in front') + '<div class="tags"></div>' +
    '<div class="row"><input type="text" name="app" list="orv-apps" placeholder="Add an app" aria-label="Add an app">' +
    miniBtn('Add', 'addapp') + '</div>' +
    (S.frontName ? '<div class="row">' + miniBtn('Add the app in front now (' + esc(S.frontName) + ')', 'addfront') +
      '</div>' : '') +
    note('This works when “Switch profile automatically” is on in ⚙ Layout.') +
    '<div class="row">' + miniBtn('← Move left', 'left', '', at ? '' : ' disabled') +
    miniBtn('Move right →', 'right', '', at < n - 1 ? '' : ' disabled') + miniBtn('Duplicate', 'dup') +
    (n > 1 ? miniBtn('Delete profile', 'del', 'danger') : '') + '</div>';
  if (smartKeys(P).length) {
    h += heading('Smart home') + '<div class="row">' + miniBtn('Match these keys to my devices', 'match', 'primary') +
      '</div>' + note('Points each Home Assistant / Hue key at your device with the most similar name ' +
      '(e.g. the “Living Room” key → your living room light). Keys that already work are left alone. Undo puts them back.');
  }
  var s = openSheet({
    title: 'Profile: ' + P.name, body: h,
    foot: '<span class="grow"></span>' + miniBtn('Cancel', 'close') + miniBtn('Save', 'save', 'primary'),
    on: {
      rmapp: function (b) {
        list.splice(parseInt(b.getAttribute('data-i'), 10), 1);
        showTags();
      },
      addapp: function () {
        var f = field(s.body, 'app'), v = f.value.replace(/^\s+|\s+$/g, '');
        if (v && list.indexOf(v) < 0) list.push(v);
        f.value = '';
        showTags();
      },
      addfront: function () {
        if (S.frontName && list.indexOf(S.frontName) < 0) list.push(S.frontName);
        showTags();
      },
      left: function () { moveProfile(at, -1); },
      right: function () { moveProfile(at, 1); },
      dup: function () { duplicateProfile(at); },
      del: function () { askDeleteProfile(at); },
      match: function () {
        closeSheet();
        matchProfile(at);
      },
      save: function () { saveProfile(s, at, list); }
    }
  });
  function showTags() { s.body.querySelector('.tags').innerHTML = tagsHTML(list); }
  showTags();
  showSuggestions();
}

function saveProfile(s, at, list) {
  var name = field(s.body, 'name').value.replace(/^\s+|\s+$/g, '').slice(0, 40) || 'Profile';
  var color = swatchColour(s.body) || '#1f4e8c';
  var nc = parseInt(field(s.body, 'cols').value, 10), nr = parseInt(field(s.body, 'rows').value, 10);
  closeSheet();
  change(function () {
    var P = profs()[at];
    if (!P) return;
    P.name = name;
    P.color = color;
    if (list.length) P.apps = list;
    else delete P.apps;
    resizeProfile(P, nc, nr);
  });
}

function moveProfile(at, dir) {
  closeSheet();
  change(function (deck) {
    var ps = deck.profiles, P = ps.splice(at, 1)[0];
    ps.splice(at + dir, 0, P);
    st().prof = at + dir;
    orv().lsSet('orvProf', String(at + dir));
  });
}

function duplicateProfile(at) {
  closeSheet();
  change(function (deck) {
    var copy = clone(deck.profiles[at]);
    copy.id = newId('p');
    copy.name = (copy.name + ' copy').slice(0, 40);
    deck.profiles.splice(at + 1, 0, copy);
    pickProfile(at + 1);
  });
}

function askDeleteProfile(at) {
  var P = profs()[at];
  ask('Delete the profile “' + P.name + '” and all its keys? (Undo brings it back.)', 'Delete profile', true, function () {
    closeSheet();
    change(function (deck) {
      deck.profiles.splice(at, 1);
      pickProfile(Math.max(0, at - 1));
    });
  });
}
