// Reading the key sheet into its working copy, on every input and before every
// button; and the fields of the chosen kind, drawn afresh when the kind changes.

// What the key does, as the "What it does" list names it.
function kindOf(k) {
  if (k.live) return 'live';
  return (k.action && k.action.t) || 'none';
}

function kindSelectHTML(k) {
  return selectHTML('what', offered(KINDS, kindOf(k)), kindOf(k), ' aria-label="What it does"');
}

function drawKindFields() {
  var k = KS.k, kind = kindOf(k), f = FIELDS[kind], box = KS.s.body.querySelector('.kfields');
  box.setAttribute('data-kind', kind);
  if (kind === 'live') box.innerHTML = liveFormHTML(k);
  else box.innerHTML = (f ? f.html(k.action || {}) : '') + repeatHTML(k, kind);
}

// Another kind: the key starts from that kind's first record and its fields are drawn.
function kindChosen(kind) {
  var k = KS.k;
  delete k.live;
  delete k.secs;
  delete k.sc;
  delete k.action;
  delete k.repeat;
  if (kind === 'live') k.live = 'clock';
  else if (kind === 'multi') k.action = {t: 'multi', steps: [{t: 'app'}]};
  else if (kind === 'switch') k.action = switchStart();
  else if (kind !== 'none') k.action = {t: kind};
  drawKindFields();
}

// A new on / off key: on a Mac by two Apple Shortcuts; elsewhere, where Shortcuts cannot
// run, by the first smart home connected (Home Assistant when none is).
function switchStart() {
  if (st().os === 'mac') return {t: 'switch', mode: 'pair'};
  return {t: 'switch', via: E.conns && !E.conns.ha && E.conns.hue ? 'hue' : 'ha'};
}

function readForm() {
  var k = KS.k, body = KS.s.body, box = body.querySelector('.kfields'), kind = box.getAttribute('data-kind');
  var color = swatchColour(body), fill = field(body, 'fill');
  k.label = field(body, 'label').value;
  if (color) k.color = color;
  if (fill && fill.checked) k.fill = true;
  if ((fill && !fill.checked) || !/^img:/.test(k.icon || '')) delete k.fill;
  delete k.live;
  delete k.secs;
  delete k.sc;
  if (kind === 'live') {
    readLive(box, k);
    delete k.action;
  } else if (FIELDS[kind] && FIELDS[kind].read) {
    k.action = FIELDS[kind].read(box);
  } else if (kind === 'none') {
    delete k.action;
  }
  readRepeat(box, k, kind);
}

// ---- Repeating while held: for a single key or media key only ----
function canRepeat(kind) { return kind === 'key' || kind === 'media'; }
function repeatHTML(k, kind) {
  if (!canRepeat(kind)) return '';
  return '<div class="krepeat">' + checkHTML('repeat', '1', k.repeat === true, 'Repeat while held') +
    note('Pressed again and again while your finger stays on it, as for volume or arrows. ' +
      'A long press then repeats it, so change it later with ✎ Edit.') + '</div>';
}
// The member is there only when ticked, so keys saved before read as they did.
function readRepeat(box, k, kind) {
  var f = field(box, 'repeat');
  if (canRepeat(kind) && f && f.checked) k.repeat = true;
  else delete k.repeat;
}
