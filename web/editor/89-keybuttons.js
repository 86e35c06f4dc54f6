// The key sheet's other buttons: "Try it", "Make / change in Shortcuts" and, on the
// computer itself, "Choose a file…" and "Choose a folder…".

// Runs the action once on the computer; the layout stays as it is.
function tryKey() {
  var k = KS.k, a = k.action;
  if (!a || !a.t) return toast(k.live ? 'Live keys only show information.' : 'Choose what the key does first.');
  if (a.t === 'page' || a.t === 'profile') return toast('This key moves the deck — it works once saved.');
  orv().api('/api/try', {method: 'POST', body: a}).then(function (r) {
    toast(r.ok ? 'Done — that is what the key will do' : r.error || 'That did not work.');
  }, function () { toast('The computer did not answer.'); });
}

// Opens the shortcut named in the field beside the button in Shortcuts on the Mac,
// or makes a new one there when no shortcut has that name.
function makeShortcut(b) {
  var input = closest(b, '.row').querySelector('input'), name = trimmed(input && input.value), known = false;
  if (!name) return toast('Type a name for the shortcut first.');
  for (var i = 0; i < (E.scs || []).length; i++) known = known || E.scs[i].name === name;
  orv().api('/api/shortcuts/open', {method: 'POST', body: {name: name, 'do': known ? 'edit' : 'create'}}).then(function (r) {
    if (!r.ok) return toast(r.error || 'Shortcuts could not be opened.');
    if (known) return toast('Opened “' + name + '” in Shortcuts on the Mac.');
    toast('Shortcuts opened on the Mac with a new shortcut “' + name + '”. Add a Control Home step, then come back.');
    setTimeout(refreshShortcuts, 8000);
  }, function () { toast('Shortcuts could not be opened.'); });
}
// The shortcut list asked for afresh; the suggestions follow it.
function refreshShortcuts() { needShortcuts(true).then(showSuggestions); }

// Asks the computer for a path and puts it into the path field of the same step (or of the key).
function choosePath(b) {
  var box = closest(b, '.step') || closest(b, '.kfields'), input = field(box, 'path'), s = KS.s;
  orv().api('/api/choose?kind=' + b.getAttribute('data-kind'), {method: 'POST'}).then(function (r) {
    if (typeof r.path !== 'string' || !r.path || !keySheetOpen() || KS.s !== s || !s.body.contains(input)) return;
    input.value = r.path;
    readForm();
    showKey();
  }, function () {});
}

var BUTTON_ACTS = {
  save: function () { saveKey(); },
  delkey: function () { askDeleteKey(); },
  'try': function () { tryKey(); },
  make: makeShortcut,
  choose: choosePath
};
