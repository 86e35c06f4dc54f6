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
