// Lists from the computer, fetched once per page life and shared by every sheet.
// Each function answers a promise of its list. A list that cannot be fetched is
// empty and is asked for again next time; connections that cannot be fetched
// count as none.

function fetchList(path, member) {
  return orv().api(path).then(function (r) {
    return r[member] instanceof Array ? r[member] : null;
  }, function () { return null; });
}

// Installed apps: [{name, path}].
function needApps() {
  if (E.apps) return Promise.resolve(E.apps);
  return fetchList('/api/apps', 'apps').then(function (list) {
    E.apps = list;
    return list || [];
  });
}

// Apple Shortcuts: [{name, folder}]; fresh asks the computer to list them anew.
function needShortcuts(fresh) {
  if (E.scs && !fresh) return Promise.resolve(E.scs);
  return fetchList('/api/shortcuts' + (fresh ? '?fresh=1' : ''), 'shortcuts').then(function (list) {
    if (list || !fresh) E.scs = list;  // a refresh that fails keeps the list known
    return E.scs || [];
  });
}

// The smart-home connections, then Home Assistant's entities and the Hue items in parallel.
function needSmartHome(fresh) {
  if (E.conns && !fresh) return Promise.resolve(E.conns);
  return orv().api('/api/connections').then(function (r) {
    return {ha: !!r.ha, hue: !!r.hue};
  }, function () {
    return {ha: false, hue: false};
  }).then(function (c) {
    return Promise.all([
      c.ha ? fetchList('/api/ha/entities', 'entities') : null,
      c.hue ? fetchList('/api/hue/items', 'items') : null
    ]).then(function (lists) {
      E.conns = c;
      E.haList = lists[0] || [];
      E.hueList = lists[1] || [];
      return c;
    });
  });
}

// ---- Suggestions for fields ----
// The lists above as the browser's suggestion lists (datalists), kept in the page outside
// any sheet: each is built again only when its list was fetched anew, so a sheet opens
// without making thousands of entries. Each row: id, the list, an entry's value and text.
var SUGGESTIONS = [
  ['orv-apps', function () { return E.apps; }, function (a) { return [a.name, '']; }],
  ['orv-sc', function () { return E.scs; }, function (s) { return [s.name, s.folder || '']; }],
  ['orv-ha', function () { return E.haList; }, function (d) {
    return [d.id, d.name + ' (' + d.state + (d.unit ? ' ' + d.unit : '') + ')'];
  }],
  ['orv-hue', function () { return E.hueList; }, function (d) { return [d.id, d.kind + ': ' + d.name]; }]
];

function showSuggestions() {
  var box = document.getElementById('orv-lists');
  if (!box) {
    box = document.createElement('div');
    box.id = 'orv-lists';
    box.hidden = true;
    document.body.appendChild(box);
  }
  for (var i = 0; i < SUGGESTIONS.length; i++) {
    var id = SUGGESTIONS[i][0], list = SUGGESTIONS[i][1]() || [], dl = document.getElementById(id);
    if (!dl) {
      dl = document.createElement('datalist');
      dl.id = id;
      box.appendChild(dl);
    }
    if (dl.orvList === list) continue;
    dl.orvList = list;
    dl.innerHTML = optionsHTML(list, SUGGESTIONS[i][2]);
  }
}
function optionsHTML(list, entry) {
  var h = '';
  for (var i = 0; i < list.length; i++) {
    var e = entry(list[i]);
    h += '<option value="' + esc(e[0]) + '">' + esc(e[1]) + '</option>';
  }
  return h;
}
