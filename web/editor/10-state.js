// The layout editor's shared state, its one change operation with Undo, and saving.
// The files of this folder are joined in name order into editor.js, inside one
// function scope: they share their functions, and only ORVEditor is global.
// The editor keeps no layout of its own: it edits the deck page's state and
// reaches the page only through window.ORV.
//
// Each file uses only what it and the files before it declare, so the numbers
// read from the ground up: 10-20 this state, the lists from the computer and the
// sheets; 52-76 the sheets of the layout; 80-90 the key sheet, opened last by
// 90-keysheet.js; 92-99 the stage, entering and leaving, the bars, the editor object.
// A file reaches a later one only through these (tests/layers/editor_order.mjs checks it):
// Entry points: endEditing.
//   endEditing (94-editing.js): the last save answered while "Done" waits ends editing.

var SAVED = 'All changes saved';
var UNDO_CHARS = 40000000;

// ---- The shared state: declared here only, each part with who may change it ----
// The deck page's state, window.ORV.S (st()), is changed by the editor thus: deck
// through change(), undo() and takeLatest(); saved and stale by saving (this file);
// prof and page by pickProfile and clampPlace (this file), by the page buttons
// (96-bars.js) and, inside change(), by moving a profile (76-profile.js) and
// replacing the layout (70-layout.js); slide by the page buttons; edit by
// entering and leaving (94-editing.js).

var E = {
  // Undo and saving: changed by this file; entering editing empties undo, and "Done"
  // sets leaving and sends a waiting save at once (94-editing.js).
  undo: [],          // the layout as JSON text before each change, oldest first
  saveT: null,       // the pending delayed save
  saving: false,     // a save request is under way
  again: false,      // another save was asked for meanwhile
  leaving: false,    // "Done" waits for the saves under way
  status: SAVED,     // the save status shown in the top bar
  // Touches: changed by 92-stage.js; leaving editing clears them (94-editing.js).
  down: null,        // the touch in progress on the stage
  drag: null,        // the key being dragged
  // Lists from the computer: changed by 15-lists.js only.
  apps: null,        // installed apps, fetched once
  scs: null,         // Apple Shortcuts, fetched once (again on request)
  conns: null,       // smart-home connections: {ha, hue}
  haList: [],        // Home Assistant entities
  hueList: []        // Hue lights, rooms and scenes
};

// The open sheet, {el, body, o}, and the open question above it, {el}: changed by
// 20-sheets.js only.
var sheet = null;
var question = null;

// The key sheet last opened: {k: working copy, isNew, itab: icon tab shown, s: its sheet}.
// Set by openKeyForm (90-keysheet.js) only; the key sheet's files (80-90) change k and itab.
var KS = null;

// Whether the key sheet is still open (answers that arrive later change nothing once it closed).
function keySheetOpen() { return !!KS && sheet === KS.s; }

function orv() { return window.ORV; }
function st() { return window.ORV.S; }
function esc(t) { return window.ORV.esc(t); }
function toast(t) { window.ORV.toast(t); }
function closest(el, sel) { return el && el.closest ? el.closest(sel) : null; }

function profs() { return (st().deck && st().deck.profiles) || []; }
function curProf() { return profs()[st().prof]; }
function curPage() {
  var P = curProf();
  return P && P.pages ? P.pages[st().page] : undefined;
}
function keysOf(pg) { return (pg && pg.keys) || []; }
function gridOf(P) { return {cols: P.cols || 6, rows: P.rows || 3}; }
function clone(v) { return JSON.parse(JSON.stringify(v)); }
function trimmed(v) { return String(v === undefined || v === null ? '' : v).replace(/^\s+|\s+$/g, ''); }

// A new id: the letter and up to seven random base-36 characters.
function newId(letter) { return letter + Math.random().toString(36).slice(2, 9); }

function pickProfile(i) {
  var S = st();
  S.prof = i;
  S.page = 0;
  orv().lsSet('orvProf', String(i));
}

// Brings the profile and page indexes into range after the layout changed.
function clampPlace() {
  var S = st(), n = profs().length;
  if (!(S.prof < n)) S.prof = Math.max(0, n - 1);
  if (!(S.prof >= 0)) S.prof = 0;
  var P = curProf(), pages = (P && P.pages) || [];
  if (!(S.page < pages.length)) S.page = Math.max(0, pages.length - 1);
  if (!(S.page >= 0)) S.page = 0;
}

// The few steps of Undo that fit in the memory budget for a layout of this size.
function undoLimit(chars) {
  return Math.max(3, Math.min(60, Math.floor(UNDO_CHARS / Math.max(1, chars))));
}

// Every change of the layout goes through here: an Undo step, the change, a redraw, a save.
function change(fn) {
  var S = st(), text = JSON.stringify(S.deck);
  E.undo.push(text);
  var max = undoLimit(text.length);
  if (E.undo.length > max) E.undo.splice(0, E.undo.length - max);
  fn(S.deck);
  clampPlace();
  orv().render();
  queueSave();
}

function undo() {
  if (!E.undo.length) {
    toast('Nothing to undo');
    return;
  }
  st().deck = JSON.parse(E.undo.pop());
  clampPlace();
  orv().render();
  queueSave();
}

// ---- Saving ----
function setStatus(text) {
  E.status = text;
  var el = document.querySelector('.editbar .savest');
  if (!el) return;
  el.innerHTML = statusHTML(text);
  el.className = statusClass();
  orv().fitBar();
}
// A status saying the change is not saved shows as a warning.
function statusClass() { return 'savest' + (E.status.indexOf('Not saved') === 0 ? ' warn' : ''); }
// The status, what follows its " — " in a part that a crowded bar leaves out ("Not saved").
function statusHTML(text) {
  var at = text.indexOf(' — ');
  return at < 0 ? esc(text) : esc(text.slice(0, at)) + '<span class="more">' + esc(text.slice(at)) + '</span>';
}

function queueSave() {
  setStatus('Saving…');
  clearTimeout(E.saveT);
  if (E.leaving) {
    E.saveT = null;
    save();
    return;
  }
  E.saveT = setTimeout(function () {
    E.saveT = null;
    save();
  }, 350);
}

function save() {
  if (E.saving) {
    E.again = true;
    return;
  }
  E.saving = true;
  var S = st();
  saveBody(JSON.stringify(S.deck), S.saved, function (body) {
    orv().api('/api/deck/save', {method: 'POST', body: body}).then(answered, unreachable);
  });
}

// The save request's body, {deck, base}, as a Blob made a slice at a time: turning
// the text of a large layout into bytes at once would hold the page far longer
// than making the text did.
var SLICE = 524288;
function saveBody(deckText, base, done) {
  var parts = ['{"deck":'], at = 0;
  (function next() {
    var end = Math.min(deckText.length, at + SLICE), c = deckText.charCodeAt(end - 1);
    if (end < deckText.length && c >= 0xd800 && c <= 0xdbff) end++;  // never split a surrogate pair
    parts.push(new Blob([deckText.slice(at, end)]));
    at = end;
    if (at < deckText.length) {
      setTimeout(next, 0);
      return;
    }
    parts.push(',"base":' + JSON.stringify(base) + '}');
    done(new Blob(parts, {type: 'application/json'}));
  })();
}

function answered(r) {
  var S = st();
  if (r.ok) {
    S.saved = r.saved || '';
    if (S.deck) S.deck.saved = S.saved;
    if (!E.again && !E.saveT) setStatus(SAVED);
    saved();
  } else if (r._status === 409) {
    toast(r.error || 'The keys were changed on another device.');
    takeLatest();
  } else {
    setStatus('Not saved');
    toast(r.error || 'Could not save the change.');
    saved();
  }
}
function unreachable() {
  setStatus('Not saved — computer not reachable');
  toast('The computer did not answer, so the change was not saved.');
  saved();
}

// A save has been answered: save again what changed meanwhile, or finish leaving.
function saved() {
  E.saving = false;
  if (E.again) {
    E.again = false;
    save();
    return;
  }
  if (E.leaving && !E.saveT) endEditing();
}

// After a conflict: the latest layout replaces the one on screen. Changes made
// meanwhile were made on the conflicting layout and are dropped with it.
function takeLatest() {
  var S = st();
  function dropPending() {
    clearTimeout(E.saveT);
    E.saveT = null;
    E.again = false;
  }
  dropPending();
  orv().api('/api/deck').then(function (r) {
    dropPending();
    if (r.deck && typeof r.deck === 'object') {
      S.deck = r.deck;
      S.saved = r.deck.saved || '';
      S.stale = false;
      E.undo = [];
      clampPlace();
      setStatus(SAVED);
      orv().render();
    } else {
      setStatus('Not saved');
    }
    saved();
  }, function () {
    dropPending();
    setStatus('Not saved — computer not reachable');
    saved();
  });
}
