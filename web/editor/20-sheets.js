// Sheets and questions: modal dialogs over the darkened page, one sheet at a
// time, a question above it. A sheet closes through "×", its Cancel or Close
// button and the Escape key, never through a tap beside it.

// Opens a sheet in place of any open one. o: title, body and foot (markup), on
// (data-act name to function(el, event) for taps on elements carrying data-act),
// input (function(event) for every input or change in it).
// data-act="close" closes the sheet; data-act="swatch" picks a colour swatch.
function openSheet(o) {
  closeSheet();
  var wrap = document.createElement('div');
  wrap.className = 'sheet-wrap';
  wrap.innerHTML = '<div class="sheet" role="dialog" aria-modal="true">' +
    '<div class="sh-head"><span class="sh-title">' + esc(o.title) + '</span>' +
    '<button type="button" class="x" data-act="close" aria-label="Close">×</button></div>' +
    '<div class="sh-body">' + (o.body || '') + '</div>' +
    (o.foot ? '<div class="sh-foot">' + o.foot + '</div>' : '') + '</div>';
  var s = {el: wrap, body: wrap.querySelector('.sh-body'), o: o};
  wrap.addEventListener('click', function (e) { sheetTap(s, e); });
  function changed(e) {
    if (sheet !== s) return;
    if (closest(e.target, '.sw.custom')) pickColour(e.target, e.target.value);
    if (o.input) o.input(e);
  }
  wrap.addEventListener('input', changed);
  wrap.addEventListener('change', changed);
  document.body.appendChild(wrap);
  sheet = s;
  return s;
}

function sheetTap(s, e) {
  var b = closest(e.target, '[data-act]');
  if (!b || b.disabled || sheet !== s) return;
  var act = b.getAttribute('data-act');
  if (act === 'close') {
    closeSheet();
  } else if (act === 'swatch') {
    pickColour(b, b.getAttribute('data-c'));
    if (s.o.input) s.o.input(e);
  } else if (s.o.on && s.o.on[act]) {
    s.o.on[act](b, e);
  }
}

function closeSheet() {
  closeQuestion();
  if (!sheet) return;
  var s = sheet;
  sheet = null;
  if (s.el.parentNode) s.el.parentNode.removeChild(s.el);
}

// Asks a yes-or-no question above any sheet; yes() runs when confirmed.
// The confirming button is red for steps that destroy something, else blue.
function ask(message, label, danger, yes) {
  closeQuestion();
  var wrap = document.createElement('div');
  wrap.className = 'sheet-wrap ask';
  wrap.innerHTML = '<div class="sheet small" role="alertdialog" aria-modal="true">' +
    '<div class="sh-body"><p>' + esc(message) + '</p></div><div class="sh-foot"><span class="grow"></span>' +
    '<button type="button" class="mini" data-act="no">Cancel</button>' +
    '<button type="button" class="mini ' + (danger ? 'danger' : 'primary') + '" data-act="yes">' + esc(label) +
    '</button></div></div>';
  var q = {el: wrap};
  question = q;
  wrap.addEventListener('click', function (e) {
    var b = closest(e.target, '[data-act]');
    if (!b || question !== q) return;
    closeQuestion();
    if (b.getAttribute('data-act') === 'yes') yes();
  });
  document.body.appendChild(wrap);
}

function closeQuestion() {
  if (!question) return;
  var q = question;
  question = null;
  if (q.el.parentNode) q.el.parentNode.removeChild(q.el);
}

document.addEventListener('keydown', function (e) {
  if (e.keyCode !== 27 && e.key !== 'Escape') return;
  if (question) closeQuestion();
  else if (sheet) closeSheet();
  else return;
  e.preventDefault();
});

// ---- Pieces of forms ----
function miniBtn(label, act, cls, attrs) {
  return '<button type="button" class="mini' + (cls ? ' ' + cls : '') + '" data-act="' + act + '"' +
    (attrs || '') + '>' + label + '</button>';
}
function heading(text) { return '<div class="lbl">' + esc(text) + '</div>'; }
function note(html, cls) { return '<p class="note' + (cls ? ' ' + cls : '') + '">' + html + '</p>'; }

// A list of the whole numbers from..to, the value chosen.
function numSelect(name, from, to, value) {
  var h = '<select name="' + name + '">';
  for (var i = from; i <= to; i++) h += '<option value="' + i + '"' + (i === value ? ' selected' : '') + '>' + i + '</option>';
  return h + '</select>';
}
function field(root, name) { return root.querySelector('[name="' + name + '"]'); }

// ---- Colour swatches ----
var SWATCHES = ['#1f4e8c', '#2563eb', '#0e7490', '#12665a', '#15803d', '#b8730a', '#c2410c', '#9b1c1c',
  '#be123c', '#a21caf', '#5b3a9e', '#1b2433', '#000000'];
var HEX6 = /^#[0-9a-fA-F]{6}$/;

// The swatches and the colour picker, the given colour chosen; swatchColour reads the choice.
function swatchesHTML(color) {
  var cur = String(color || '').toLowerCase(), h = '<div class="swatches" data-color="' + esc(color || '') + '">';
  for (var i = 0; i < SWATCHES.length; i++) {
    h += '<button type="button" class="sw' + (SWATCHES[i] === cur ? ' on' : '') + '" data-act="swatch" data-c="' +
      SWATCHES[i] + '" style="background:' + SWATCHES[i] + '" aria-label="' + SWATCHES[i] + '"></button>';
  }
  return h + '<span class="sw custom" title="Any colour">＋<input type="color" value="' +
    (HEX6.test(color || '') ? esc(cur) : '#1f4e8c') + '" aria-label="Any colour"></span></div>';
}
function pickColour(el, color) {
  var box = closest(el, '.swatches');
  if (!box) return;
  box.setAttribute('data-color', color);
  var sws = box.querySelectorAll('.sw');
  for (var i = 0; i < sws.length; i++) sws[i].classList.toggle('on', sws[i] === el);
}
function swatchColour(root) {
  var box = root.querySelector('.swatches');
  return box ? box.getAttribute('data-color') : '';
}
