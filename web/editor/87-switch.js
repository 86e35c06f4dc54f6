// On / off keys in the key sheet: by Home Assistant, by Hue, or by Apple Shortcuts,
// either two shortcuts (on and off) or one that toggles. While edited, a key of two
// shortcuts carries mode "pair"; it is dropped when the key is saved.

var VIAS = [['', 'Using Apple Shortcuts'], ['ha', 'Using Home Assistant'], ['hue', 'Using Philips Hue']];
var SWITCH_MODES = [['pair', 'Two shortcuts: one switches on, one switches off'], ['single', 'One shortcut that toggles']];

FIELDS['switch'] = {
  html: function (a) {
    var via = a.via || '', h = selectHTML('via', viasOffered(), via, ' aria-label="Switched by"');
    if (via === 'ha') {
      h += textHTML('name', a.name, 'A light, switch, fan… e.g. light.living_room', ' list="orv-ha"') + switchWarningHTML('ha');
    } else if (via === 'hue') {
      h += hueFieldHTML(a.name, switchWarningHTML('hue'));
    } else {
      return h + shortcutSwitchHTML(a);
    }
    return h + note('The key lights up when it is on and dims when off, and stays right when it is switched somewhere else.');
  },
  read: function (box) {
    var via = val(box, 'via'), o = {t: 'switch'};
    if (via) return put(put(o, 'via', via), 'name', trimmed(val(box, 'name')));
    put(o, 'name', trimmed(val(box, 'name')));
    if (val(box, 'mode') === 'pair') {
      put(o, 'off', trimmed(val(box, 'off')));
      o.mode = 'pair';
    }
    put(o, 'status', trimmed(val(box, 'status')));
    var poll = Math.round(numberOf(val(box, 'poll')));
    return put(o, 'poll', poll > 0 ? held(poll, 10, 86400) : 0);
  }
};

// Apple Shortcuts run only on a Mac: elsewhere a key is switched by Home Assistant or Hue,
// unless it is stored as a Shortcuts switch, which keeps that choice.
function viasOffered() {
  if (st().os === 'mac') return VIAS;
  var ks = keysOf(curPage());
  for (var i = 0; i < ks.length; i++) {
    var a = ks[i].action;
    if (ks[i].id === KS.k.id && a && a.t === 'switch' && !a.via) return VIAS;
  }
  return VIAS.slice(1);
}
// Elsewhere than on a Mac with no smart home connected, no on / off key can work yet: say how to connect one.
function switchWarningHTML(sys) {
  if (st().os === 'mac' || (E.conns && (E.conns.ha || E.conns.hue))) return notConnectedHTML(sys);
  return note('On / off keys work through Home Assistant or Philips Hue, and neither is connected yet: ' +
    'on the computer, open Orvane’s setup page → Smart home.', 'warn');
}

function shortcutSwitchHTML(a) {
  var pair = !!a.off || a.mode === 'pair';
  return selectHTML('mode', SWITCH_MODES, pair ? 'pair' : 'single', ' aria-label="Shortcuts"') +
    heading(pair ? 'Switch on' : 'Toggle') + shortcutRowHTML('name', a.name, pair ? 'e.g. Sofa Lights ON' : 'e.g. Sofa Lights') +
    (pair ? heading('Switch off') + shortcutRowHTML('off', a.off, 'e.g. Sofa Lights OFF') : '') +
    heading('Check if it is on (optional)') + shortcutRowHTML('status', a.status, 'e.g. Is Sofa Lights On') +
    rowHTML(numberHTML('Check every', 'poll', 0, 86400, 1, a.poll || 0, 'seconds')) + note('0 = only when switched') +
    note('The key lights up when on and dims when off. A status shortcut keeps it right when the device is switched ' +
      'elsewhere (its answer should say on / off, or give a number).');
}

// Another way of switching starts the key afresh with just that; Apple Shortcuts in the two-shortcut form.
function viaChosen(via) {
  KS.k.action = via ? {t: 'switch', via: via} : {t: 'switch', mode: 'pair'};
  drawKindFields();
}
// The other switch mode: the form read (which drops "off" for one shortcut) and drawn again.
function modeChosen() {
  readForm();
  drawKindFields();
}
