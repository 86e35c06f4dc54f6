// Live keys in the key sheet: the kind of value shown and its fields. A live key has no action.

function liveFormHTML(k) {
  return selectHTML('live', offered(LIVE_KINDS, k.live), k.live || 'clock', ' aria-label="Live info"') +
    '<div class="lfields">' + liveFieldsHTML(k) + '</div>';
}

function liveFieldsHTML(k) {
  if (k.live === 'timer') {
    var secs = k.secs > 0 ? k.secs : 300;
    return rowHTML(numberHTML('Minutes', 'min', 0, 1440, 1, Math.floor(secs / 60)) +
      numberHTML('Seconds', 'sec', 0, 59, 1, secs % 60));
  }
  var every = k.secs >= 10 ? k.secs : 60;
  if (k.live === 'shortcut') {
    return shortcutRowHTML('sc', k.sc, 'Name of the shortcut, e.g. Living Room Temperature') +
      rowHTML(numberHTML('Ask every', 'secs', 10, 86400, 1, every, 'seconds')) +
      note('The key shows the first line of the shortcut’s answer (end the shortcut with a Text or Show Result step). ' +
        'Tap the key to ask again.');
  }
  if (k.live === 'ha') {
    return textHTML('sc', k.sc, 'A sensor, e.g. sensor.living_room_temperature', ' list="orv-ha"') +
      notConnectedHTML('ha') + rowHTML(numberHTML('Read every', 'secs', 10, 86400, 1, every, 'seconds'));
  }
  return '';
}

// The live kind and its values, read onto the key (which has lost live, secs and sc before).
function readLive(box, k) {
  k.live = val(box, 'live');
  if (k.live === 'timer') {
    k.secs = held(Math.round(numberOf(val(box, 'min')) * 60 + numberOf(val(box, 'sec'))), 1, 86400);
  } else if (k.live === 'shortcut' || k.live === 'ha') {
    put(k, 'sc', trimmed(val(box, 'sc')));
    k.secs = held(Math.round(numberOf(val(box, 'secs'))) || 60, 10, 86400);
  }
}

// Another live kind: its fields drawn afresh.
function liveChosen(live) {
  KS.k.live = live;
  KS.s.body.querySelector('.lfields').innerHTML = liveFieldsHTML(KS.k);
}
