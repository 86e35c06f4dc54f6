// Saving the key sheet: the checks of what its fields need, in order, then the key
// on the current page through one change. The computer validates the rest.

// The first thing the key still needs, as the sentence to show; empty when it can be saved.
function keyProblem(k) {
  var a = k.action || {}, t = a.t, hue = t === 'hue' || (t === 'switch' && a.via === 'hue');
  if (t === 'app' && !a.path) return 'Choose the app to open.';
  if (t === 'open' && !a.path) return 'Choose the file or folder.';
  if (t === 'url' && !a.url) return 'Type the web address.';
  if (t === 'text' && !a.text) return 'Type the text this key should type.';
  if (t === 'multi' && !(a.steps && a.steps.length)) return 'Add at least one step.';
  if ((t === 'ha' || t === 'hue' || (t === 'switch' && a.via)) && !a.name) {
    return hue ? 'Choose the Hue light, room or scene.' : 'Choose the Home Assistant device.';
  }
  if (t === 'web' && !a.url) return 'Type the web address to call.';
  if ((t === 'shortcut' || t === 'switch') && !a.name) return 'Type the name of the shortcut.';
  if (t === 'switch' && !a.via && a.mode === 'pair' && !a.off) return 'Type the shortcut that switches it off.';
  if ((k.live === 'shortcut' || k.live === 'ha') && !k.sc) {
    return k.live === 'ha' ? 'Choose the Home Assistant sensor.' : 'Type the name of the shortcut.';
  }
  return '';
}

function saveKey() {
  var k = KS.k, a = k.action, problem = keyProblem(k);
  if (problem) return toast(problem);
  if (a && a.t === 'app') {
    if (!k.icon) k.icon = 'app:' + a.path;
    if (!trimmed(k.label)) k.label = appLabel(a.path);
  }
  if (!k.icon) delete k.icon;
  if (a) delete a.mode;
  var isNew = KS.isNew;
  closeSheet();
  change(function () {
    var pg = curPage();
    if (!pg) return;
    pg.keys = pg.keys || [];
    for (var i = 0; i < pg.keys.length && !isNew; i++) {
      if (pg.keys[i].id === k.id) {
        pg.keys[i] = k;
        return;
      }
    }
    pg.keys.push(k);
  });
}

function askDeleteKey() {
  var id = KS.k.id;
  ask('Delete this key? (Undo brings it back.)', 'Delete key', true, function () {
    closeSheet();
    change(function () {
      var pg = curPage(), ks = keysOf(pg);
      for (var i = 0; i < ks.length; i++) {
        if (ks[i].id === id) {
          ks.splice(i, 1);
          return;
        }
      }
    });
  });
}
