// The fields of each kind of action in the key sheet, and the record read back
// from them. FIELDS[kind].html(action) gives the markup; FIELDS[kind].read(box)
// the action, from the fields inside box (the sheet's field area, or one step).

// ---- Pieces of the fields ----
function inputHTML(type, name, value, placeholder, attrs) {
  return '<input type="' + type + '" name="' + name + '" value="' + esc(value === undefined ? '' : value) +
    '" placeholder="' + esc(placeholder) + '" aria-label="' + esc(placeholder) + '"' + (attrs || '') + '>';
}
function textHTML(name, value, placeholder, attrs) { return inputHTML('text', name, value, placeholder, attrs); }
function areaHTML(name, rows, value, placeholder) {
  return '<textarea name="' + name + '" rows="' + rows + '" placeholder="' + esc(placeholder) + '" aria-label="' +
    esc(placeholder) + '">' + esc(value || '') + '</textarea>';
}
function checkHTML(name, value, on, text) {
  return '<label class="chk"><input type="checkbox" name="' + name + '" value="' + value + '"' + (on ? ' checked' : '') +
    '>' + esc(text) + '</label>';
}
// A number field between its words: "Check every [60] seconds".
function numberHTML(before, name, from, to, step, value, after) {
  return '<label class="numrow">' + esc(before) + ' <input type="number" name="' + name + '" min="' + from + '" max="' +
    to + '" step="' + step + '" value="' + value + '" inputmode="decimal">' + (after ? ' ' + esc(after) : '') + '</label>';
}
function rowHTML(inner) { return '<div class="row">' + inner + '</div>'; }
// A shortcut's name with its suggestions and the button that makes or opens it in Shortcuts.
function shortcutRowHTML(name, value, placeholder) {
  return rowHTML(textHTML(name, value, placeholder, ' list="orv-sc"') +
    miniBtn('Make / change in Shortcuts', 'make', '', ' title="Opens the Shortcuts app on the Mac"'));
}
// The warning under a Home Assistant or Hue field while that system is not connected.
function notConnectedHTML(sys) {
  if (E.conns && E.conns[sys]) return '';
  return note((sys === 'ha' ? 'Home Assistant' : 'The Hue Bridge') +
    ' is not connected yet: on the computer, open Orvane’s setup page → Smart home.', 'warn');
}

// ---- Reading fields ----
function val(box, name) {
  var f = field(box, name);
  return f ? f.value : '';
}
// Sets o[name] to v unless v is empty; gives o.
function put(o, name, v) {
  if (v) o[name] = v;
  return o;
}
// A typed number, 0 when it is not one.
function numberOf(text) {
  var n = parseFloat(text);
  return isFinite(n) ? n : 0;
}
function held(n, lo, hi) { return Math.max(lo, Math.min(hi, n)); }

// ---- Apps by name and path ----
function appAt(path) {
  var apps = E.apps || [];
  for (var i = 0; i < apps.length; i++) if (apps[i].path === path) return apps[i];
  return undefined;
}
// The path of the app named so (ignoring case), else the text itself as a path.
function appPath(text) {
  var t = trimmed(text), lower = t.toLowerCase(), apps = E.apps || [];
  for (var i = 0; i < apps.length; i++) if (String(apps[i].name).toLowerCase() === lower) return apps[i].path;
  return t;
}
// An app's name: the listed name, else the path's last part.
function appName(path) {
  var a = appAt(path);
  return a ? a.name : lastPart(path);
}
// The label of an app key: the app's name as the last part of a path, without ".app" or ".exe".
function appLabel(path) { return lastPart(appName(path)).replace(/\.(app|exe)$/i, ''); }
function lastPart(path) { return String(path).replace(/[\/\\]+$/, '').replace(/^.*[\/\\]/, ''); }

var METHODS = [['GET', 'GET'], ['POST', 'POST'], ['PUT', 'PUT'], ['PATCH', 'PATCH'], ['DELETE', 'DELETE']];

var FIELDS = {
  none: {
    html: function () { return note('Pick what happens when the key is tapped.'); }
  },
  app: {
    html: function (a) {
      var app = appAt(a.path);
      return textHTML('path', app ? app.name : a.path, 'Start typing an app name', ' list="orv-apps"');
    },
    read: function (box) { return put({t: 'app'}, 'path', appPath(val(box, 'path'))); }
  },
  open: {
    html: function (a) {
      return textHTML('path', a.path, '/Users/you/Documents/report.pdf') + (st().local ? '<div class="row">' +
        miniBtn('Choose a file…', 'choose', '', ' data-kind="file"') +
        miniBtn('Choose a folder…', 'choose', '', ' data-kind="folder"') + '</div>'
        : note('Tip: picking a file is easiest on the computer — open “Edit keys…” from the Orvane icon there.'));
    },
    read: function (box) { return put({t: 'open'}, 'path', trimmed(val(box, 'path'))); }
  },
  url: {
    html: function (a) { return inputHTML('url', 'url', a.url, 'https://www.example.com'); },
    read: function (box) { return put({t: 'url'}, 'url', trimmed(val(box, 'url'))); }
  },
  text: {
    html: function (a) {
      return areaHTML('text', 3, a.text, 'The text to type') + checkHTML('enter', '1', a.enter, 'Press Return after typing');
    },
    read: function (box) {
      var o = {t: 'text', text: val(box, 'text')};
      if (field(box, 'enter').checked) o.enter = true;
      return o;
    }
  },
  key: {
    html: function (a) {
      var mods = a.mods || [], boxes = modifierBoxes(), h = '<div class="row">';
      // A ticked box holds the names the key has stored for it, so they come back unchanged.
      for (var i = 0; i < boxes.length; i++) {
        var names = boxes[i][0], stored = [];
        for (var j = 0; j < mods.length; j++) if (names.indexOf(mods[j]) >= 0) stored.push(mods[j]);
        h += checkHTML('mod', (stored.length ? stored : names.slice(0, 1)).join(' '), stored.length > 0, boxes[i][1]);
      }
      return h + '</div>' + selectHTML('key', KEYBOARD, a.key || 'c', ' aria-label="Key"');
    },
    read: function (box) {
      var o = {t: 'key', key: val(box, 'key')}, boxes = box.querySelectorAll('[name="mod"]'), mods = [];
      for (var i = 0; i < boxes.length; i++) if (boxes[i].checked) mods = mods.concat(boxes[i].value.split(' '));
      return put(o, 'mods', mods.length ? mods : null);
    }
  },
  media: {
    html: function (a) { return selectHTML('media', MEDIA_KEYS, a.media || 'play', ' aria-label="Media key"'); },
    read: function (box) { return {t: 'media', media: val(box, 'media')}; }
  },
  wait: {
    html: function (a) { return rowHTML(numberHTML('Seconds', 'secs', 0.1, 10, 0.1, a.ms > 0 ? a.ms / 1000 : 0.5)); },
    read: function (box) { return {t: 'wait', ms: Math.round(held(numberOf(val(box, 'secs')) || 0.5, 0.1, 10) * 1000)}; }
  },
  page: {
    html: function (a) {
      var pages = (curProf() || {}).pages || [], to = [['next', 'Next page'], ['prev', 'Previous page']];
      for (var i = 0; i < pages.length; i++) to.push([String(i), 'Page ' + (i + 1)]);
      return selectHTML('to', to, a.to === undefined || a.to === '' ? 'next' : String(a.to), ' aria-label="Page"');
    },
    read: function (box) { return {t: 'page', to: val(box, 'to')}; }
  },
  profile: {
    html: function (a) {
      var ps = profs(), to = [];
      for (var i = 0; i < ps.length; i++) to.push([ps[i].id, ps[i].name]);
      return selectHTML('to', to, a.to || (ps[0] || {}).id, ' aria-label="Profile"');
    },
    read: function (box) { return {t: 'profile', to: val(box, 'to')}; }
  },
  shortcut: {
    html: function (a) {
      return shortcutRowHTML('name', a.name, 'Name of the shortcut, e.g. Good Night') +
        textHTML('text', a.text, 'Text to give the shortcut (optional, e.g. 50 for a brightness)') +
        note('Make the shortcut in Apple’s Shortcuts app on the Mac (for Apple Home: add a “Control Home” step), ' +
          'then type its name here.');
    },
    read: function (box) { return put(put({t: 'shortcut'}, 'name', trimmed(val(box, 'name'))), 'text', val(box, 'text')); }
  },
  ha: {
    html: function (a) {
      return textHTML('name', a.name, 'Start typing, e.g. living room — or light.living_room', ' list="orv-ha"') +
        notConnectedHTML('ha') + textHTML('text', a.text, 'Brightness % for a light (optional, e.g. 30)') +
        note('Scenes and scripts run, buttons press, lights, switches, fans, covers and locks switch over.');
    },
    read: function (box) { return readDevice(box, 'ha'); }
  },
  hue: {
    html: function (a) {
      return hueFieldHTML(a.name) + textHTML('text', a.text, 'Brightness % (optional, e.g. 50)') +
        note('A light or room switches on / off; a scene is set. With a brightness, the light or room turns on at that level.');
    },
    read: function (box) { return readDevice(box, 'hue'); }
  },
  web: {
    html: function (a) {
      return '<div class="row">' + selectHTML('method', METHODS, a.method || (a.text ? 'POST' : 'GET'), ' aria-label="Method"') +
        inputHTML('url', 'url', a.url, 'https://maker.ifttt.com/trigger/… or http://192.168.1.50/on') + '</div>' +
        areaHTML('text', 2, a.text, 'Body to send (optional, e.g. {"value1": "hello"})') +
        areaHTML('hdr', 2, a.hdr, 'Extra header lines (optional), e.g. Authorization: Bearer …') +
        note('Runs on the computer without opening a browser — for webhooks (IFTTT, Home Assistant, SmartThings, ' +
          'Zapier…) and devices with a web address.');
    },
    read: function (box) {
      var o = {t: 'web', method: val(box, 'method') || 'GET'};
      put(o, 'url', trimmed(val(box, 'url')));
      put(o, 'text', val(box, 'text'));
      return put(o, 'hdr', trimmed(val(box, 'hdr')));
    }
  }
};

// The Hue item field, followed by the warning given, else the one shown while no bridge is paired.
function hueFieldHTML(name, warning) {
  return textHTML('name', name, 'Choose a Hue light, room or scene', ' list="orv-hue"') +
    (warning === undefined ? notConnectedHTML('hue') : warning);
}
// A Home Assistant or Hue action: the device and the optional brightness.
function readDevice(box, t) {
  return put(put({t: t}, 'name', trimmed(val(box, 'name'))), 'text', trimmed(val(box, 'text')));
}
