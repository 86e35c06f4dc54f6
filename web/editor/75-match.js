// Matching a profile's smart-home keys to this home's devices: a key whose device
// does not exist here is pointed at the device with the most similar name.

var STOP_WORDS = {the: 1, lights: 1, light: 1, on: 1, off: 1, is: 1, sensor: 1, 'switch': 1, group: 1, scene: 1};
var WANTED = {
  light: ['light', 'switch'], 'switch': ['switch', 'light', 'input_boolean'], fan: ['fan', 'switch'],
  humidifier: ['humidifier', 'switch'], scene: ['scene', 'script'], script: ['script', 'scene'], sensor: ['sensor'],
  binary_sensor: ['binary_sensor'], zone: ['zone', 'person'], climate: ['climate'], cover: ['cover'], lock: ['lock'],
  media_player: ['media_player'], vacuum: ['vacuum'], alarm_control_panel: ['alarm_control_panel']
};

function matchWords(text) {
  var parts = String(text || '').toLowerCase().replace(/[_.:]/g, ' ').split(/[^a-z0-9]+/), out = [];
  for (var i = 0; i < parts.length; i++) if (parts[i] && !STOP_WORDS[parts[i]]) out.push(parts[i]);
  return out;
}
function before(text, sep) { return String(text || '').split(sep)[0]; }

// The profile's smart-home keys, page by page in key order: {k, sys, dev, live}.
function smartKeys(P) {
  var out = [], pages = P.pages || [];
  for (var g = 0; g < pages.length; g++) {
    var ks = keysOf(pages[g]);
    for (var i = 0; i < ks.length; i++) {
      var k = ks[i], a = k.action || {};
      if (k.live === 'ha') out.push({k: k, sys: 'ha', dev: k.sc || '', live: true});
      else if (a.t === 'ha' || (a.t === 'switch' && a.via === 'ha')) out.push({k: k, sys: 'ha', dev: a.name || ''});
      else if (a.t === 'hue' || (a.t === 'switch' && a.via === 'hue')) out.push({k: k, sys: 'hue', dev: a.name || ''});
    }
  }
  return out;
}

function wantedKinds(sk) {
  if (sk.sys === 'hue') return [before(sk.dev, ':')];
  var domain = before(sk.dev, '.');
  return WANTED[domain] || [domain];
}
function deviceKind(sys, d) { return sys === 'hue' ? before(d.id, ':') : d.domain || ''; }

function matchScore(words, dw) {
  var score = 0;
  for (var i = 0; i < words.length; i++) {
    var w = words[i], part = 0;
    for (var j = 0; j < dw.length && part < 2; j++) {
      if (dw[j] === w) part = 2;
      else if (dw[j].indexOf(w) === 0 || w.indexOf(dw[j]) === 0) part = 1;
    }
    score += part;
  }
  return score;
}

// The best device for a key: {id, score}, or undefined below a whole word in common.
function bestDevice(sk, devices) {
  var want = wantedKinds(sk), words = matchWords(sk.k.label), oldKind = before(sk.dev, /[.:]/), best;
  for (var i = 0; i < devices.length; i++) {
    var d = devices[i], kind = deviceKind(sk.sys, d);
    if (want[0] && want.indexOf(kind) < 0) continue;
    var score = matchScore(words, matchWords(d.name + ' ' + d.id));
    if (score > 0 && kind === oldKind) score++;
    if (!best || score > best.score) best = {id: d.id, score: score};
  }
  return best && best.score >= 2 ? best : undefined;
}

// Decides the new device of each key: [{sk, id}], with the keys that already work and those left without.
function planMatches(sks) {
  var lists = {ha: E.haList, hue: E.hueList}, taken = {}, working = 0, cands = [], i;
  for (i = 0; i < sks.length; i++) {
    var sk = sks[i], known = false, list = lists[sk.sys];
    for (var j = 0; j < list.length; j++) if (list[j].id === sk.dev) known = true;
    if (known) {
      taken[sk.sys + '\n' + sk.dev] = 'working';
      working++;
      sk.done = true;
    } else {
      var b = bestDevice(sk, list);
      if (b) cands.push({sk: sk, id: b.id, score: b.score, at: i});
    }
  }
  cands.sort(function (a, b) { return b.score - a.score || a.at - b.at; });
  var byOld = {}, plan = [];
  for (i = 0; i < cands.length; i++) {
    var c = cands[i], slot = c.sk.sys + '\n' + c.id, owner = c.sk.sys + '\n' + c.sk.dev;
    if (taken[slot] && taken[slot] !== owner) continue;
    taken[slot] = owner;
    c.sk.done = true;
    plan.push(c);
    if (c.sk.dev) byOld[owner] = c.id;
  }
  var left = [];
  for (i = 0; i < sks.length; i++) {
    var s = sks[i];
    if (s.done) continue;
    var shared = s.dev && byOld[s.sys + '\n' + s.dev];
    if (shared) plan.push({sk: s, id: shared});
    else left.push(s);
  }
  return {plan: plan, working: working, left: left};
}

function matchProfile(at) {
  needSmartHome(true).then(function (conns) {
    var P = profs()[at];
    if (!P) return;
    if (!conns.ha && !conns.hue) {
      toast('Connect Home Assistant or the Hue Bridge first: on the computer, open the setup page → Smart home.');
      return;
    }
    var r = planMatches(smartKeys(P));
    if (r.plan.length) {
      change(function () {
        for (var i = 0; i < r.plan.length; i++) {
          var sk = r.plan[i].sk;
          if (sk.live) sk.k.sc = r.plan[i].id;
          else sk.k.action.name = r.plan[i].id;
        }
      });
    }
    toast(matchReport(r));
  });
}

function matchReport(r) {
  var n = r.plan.length, t = 'Matched ' + n + ' key' + (n === 1 ? '' : 's');
  if (r.working) t += ', ' + r.working + ' already worked';
  if (!r.left.length) return t + '.';
  var names = [];
  for (var i = 0; i < r.left.length && i < 6; i++) names.push(String(r.left[i].k.label || '').replace(/\n/g, ' '));
  return t + '. No match for: ' + names.join(', ') + (r.left.length > 6 ? '…' : '') + ' — tap those keys to choose.';
}
