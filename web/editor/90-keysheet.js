// The key sheet: the dialog for one key of the current page, opened by a tap on its
// cell while editing. Every edit changes a working copy of the key, read anew from
// the form on each input; the copy enters the layout only through "Save".

// The key sheet for a slot of the current page. The lists the fields suggest from
// are fetched first, each only when not yet known.
function openKeySheet(slot) {
  var S = st(), at = S.prof + '/' + S.page, shown = sheet, lists = [needApps(), needSmartHome()];
  if (S.os === 'mac') lists.push(needShortcuts());
  Promise.all(lists).then(function () {
    if (S.edit && sheet === shown && S.prof + '/' + S.page === at && curPage()) openKeyForm(slot);
  });
}

function openKeyForm(slot) {
  var ks = keysOf(curPage()), old = null;
  for (var i = 0; i < ks.length && !old; i++) if ((ks[i].slot || 0) === slot) old = ks[i];
  var k = old ? clone(old) : {id: newId('k'), slot: slot, label: '', color: '#1f4e8c'};
  KS = {k: k, isNew: !old, itab: iconTab(k.icon)};
  KS.s = openSheet({
    title: old ? 'Change key' : 'New key',
    body: keyFormHTML(k),
    // Cancel and Save stay together, Save at the end, when the row wraps on a phone.
    foot: (old ? miniBtn('Delete key', 'delkey', 'danger') : '') + '<span class="grow"></span>' + miniBtn('Try it', 'try') +
      '<span class="pair">' + miniBtn('Cancel', 'close') + miniBtn('Save', 'save', 'primary') + '</span>',
    on: keySheetActs(),
    input: keyInput
  });
  drawIconPanel();
  drawKindFields();
  showKey();
  // Lists fetched anew become suggestions once the frame showing the sheet is drawn.
  requestAnimationFrame(function () { requestAnimationFrame(showSuggestions); });
}

// The preview in a column of its own beside all the fields (above them on a phone), where it
// stays in sight while they scroll.
function keyFormHTML(k) {
  return '<div class="kgrid"><div class="pvcol"><div class="pvbox"></div></div><div class="kside">' + heading('Label') +
    '<textarea name="label" rows="2" maxlength="60" placeholder="Shown on the key (optional)" aria-label="Label">' +
    esc(k.label) + '</textarea>' + heading('Colour') + swatchesHTML(k.color) +
    heading('Style') + '<div class="tabs kstyle">' + styleTabsHTML(k) + '</div>' +
    heading('Icon') + '<div class="tabs itabs">' + iconTabsHTML() + '</div><div class="ipanel"></div>' +
    heading('What it does') + kindSelectHTML(k) + '<div class="kfields"></div></div></div>';
}

// Taps on the sheet's buttons: the form is read first, then the button acts.
function keySheetActs() {
  var on = {}, tables = [LOOK_ACTS, STEP_ACTS, BUTTON_ACTS];
  function readFirst(fn) {
    return function (b, e) {
      if (!keySheetOpen()) return;
      readForm();
      fn(b, e);
    };
  }
  for (var t = 0; t < tables.length; t++) {
    for (var n in tables[t]) if (Object.prototype.hasOwnProperty.call(tables[t], n)) on[n] = readFirst(tables[t][n]);
  }
  return on;
}

// Every input or change in the sheet (and a swatch picked): lists that redraw fields
// act first, then the whole form is read and the preview drawn again.
function keyInput(e) {
  if (!keySheetOpen()) return;
  var t = e.target, name = t.name, a = KS.k.action || {};
  if (name === 'pic') {
    if (e.type === 'change' && t.files && t.files[0]) {
      addPicture(t.files[0]);
      t.value = '';
    }
    return;
  }
  if (name === 'what' && t.value !== KS.s.body.querySelector('.kfields').getAttribute('data-kind')) kindChosen(t.value);
  else if (name === 'live' && t.value !== KS.k.live) liveChosen(t.value);
  else if (name === 'via' && t.value !== (a.via || '')) viaChosen(t.value);
  else if (name === 'mode' && (t.value === 'pair') !== (!!a.off || a.mode === 'pair')) modeChosen();
  else if (name === 'step') stepKindChosen(t);
  else if (name === 'emoji') emojiTyped(t.value);
  readForm();
  showKey();
}
