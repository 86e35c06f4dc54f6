// Multi-step keys in the key sheet: one numbered box per step with its kind,
// "↑" and "✕", then "+ Add a step".

FIELDS.multi = {
  html: function (a) {
    var steps = a.steps || [], h = '<div class="steps">';
    for (var i = 0; i < steps.length; i++) h += stepHTML(steps[i] || {}, i);
    h += '</div>';
    if (!steps.length) h += note('Example: open Safari, wait 1 second, press ⌘L, type a web address, press Return.');
    return h + '<div class="row">' + miniBtn('+ Add a step', 'stepadd') + '</div>';
  },
  read: function (box) {
    var els = box.querySelectorAll('.step'), steps = [];
    for (var i = 0; i < els.length; i++) steps.push(readStep(els[i]));
    return {t: 'multi', steps: steps};
  }
};

function stepHTML(s, i) {
  var t = s.t || '', f = stepFields(t);
  return '<div class="step" data-i="' + i + '" data-t="' + esc(t) + '"><div class="row"><span class="sn">' + (i + 1) + '</span>' +
    selectHTML('step', offered(STEP_KINDS, t), t, ' class="kind" aria-label="Step ' + (i + 1) + '"') +
    '<span class="stepbtns">' + miniBtn('↑', 'stepup', '', ' title="Move up" aria-label="Move up"' + (i ? '' : ' disabled')) +
    miniBtn('✕', 'steprm', '', ' title="Remove step" aria-label="Remove step"') + '</span></div>' +
    (f ? f.html(s) : '') + '</div>';
}

// The fields of a kind of step; none for what cannot be a step (from an imported layout,
// say), which keeps its record for the computer to refuse when the layout is saved.
function stepFields(t) {
  for (var i = 0; i < STEP_KINDS.length; i++) if (STEP_KINDS[i][0] === t) return FIELDS[t];
  return null;
}
function readStep(el) {
  var t = field(el, 'step').value, f = stepFields(t), old = ((KS.k.action || {}).steps || [])[+el.getAttribute('data-i')];
  if (f) return f.read(el);
  return old && old.t === t ? old : {t: t};
}

function stepIndex(b) { return +closest(b, '.step').getAttribute('data-i'); }

// The step buttons and a step's kind list change the steps, then draw them again.
function changeSteps(fn) {
  var steps = KS.k.action.steps = KS.k.action.steps || [];
  fn(steps);
  drawKindFields();
  showKey();
}
var STEP_ACTS = {
  stepadd: function () { changeSteps(function (steps) { steps.push({t: 'key'}); }); },
  stepup: function (b) {
    var i = stepIndex(b);
    if (i > 0) changeSteps(function (steps) { steps.splice(i - 1, 0, steps.splice(i, 1)[0]); });
  },
  steprm: function (b) {
    var i = stepIndex(b);
    changeSteps(function (steps) { steps.splice(i, 1); });
  }
};
// Another kind for a step: an empty step of that kind in its place.
function stepKindChosen(sel) {
  var box = closest(sel, '.step'), i = +box.getAttribute('data-i');
  if (box.getAttribute('data-t') === sel.value) return;
  readForm();
  changeSteps(function (steps) { steps[i] = {t: sel.value}; });
}
