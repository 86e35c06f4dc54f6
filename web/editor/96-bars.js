// The editing top bar and bottom bar, and what a tap on them does.

function barHTML() {
  var S = st(), ps = profs(), P = curProf() || {}, g = gridOf(P);
  var h = '<div class="bar editbar"><div class="chips">';
  for (var i = 0; i < ps.length; i++) {
    var on = i === S.prof, col = HEX6.test(ps[i].color || '') ? ps[i].color : '#3ba4ff';
    h += '<button type="button" class="chip' + (on ? ' on' : '') + '" data-prof="' + i + '"' +
      (on ? ' style="background:' + col + ';color:#fff"' : '') + '>' + esc(ps[i].name) +
      (on ? '<span class="cog"> ✎</span>' : '') + '</button>';
  }
  // "+ Profile" follows the chip row, not inside it, so that it is never scrolled out of sight;
  // a crowded bar breaks after it (.brk) and puts the buttons on a second row.
  h += '</div><button type="button" class="chip add" data-act="addprof" title="Add a profile">+<span> Profile</span></button>' +
    '<span class="brk"></span><span class="' + statusClass() + '">' + statusHTML(E.status) + '</span>' +
    miniBtn('▦<span> Grid ' + g.cols + ' × ' + g.rows + '</span>', 'grid', '', ' title="Grid size"') +
    miniBtn('Undo', 'undo', '', E.undo.length ? '' : ' disabled') +
    miniBtn('⚙<span> Layout</span>', 'layout', '', ' title="Layout and backups"');
  if (S.local) h += '<a class="mini" href="/setup">Setup</a>';
  else h += miniBtn('Done', 'done', 'primary');
  return h + '</div>';
}

function navHTML() {
  var S = st(), P = curProf() || {}, n = (P.pages || []).length, one = n > 1 ? '' : ' disabled';
  var pg = curPage() || {};
  return '<div class="nav editnav">' +
    '<button type="button" class="arrow" data-act="prev"' + one + '>‹</button>' +
    '<span class="pgl">Page ' + (S.page + 1) + ' of ' + n + '</span>' +
    '<button type="button" class="arrow" data-act="next"' + one + '>›</button>' +
    miniBtn('+ Page', 'addpage') +
    miniBtn('🎨<span> Page style: ' + esc(styleName(pg.style)) + '</span>', 'pagestyle', '',
      ' title="How the keys on this page look"') +
    (n > 1 ? miniBtn('Delete page', 'delpage') : '') +
    '<span class="hint">Tap a key to change it · drag to move it · tap + to add one</span></div>';
}

var BAR_ACTS = {
  addprof: function () { openAddProfile(); },
  undo: undo,
  layout: function () { openLayoutSheet(); },
  grid: function () { openGridSheet(); },
  pagestyle: function () { openPageStyle(); },
  done: function () { exitEditing(); },
  prev: function () { stepPage(-1); },
  next: function () { stepPage(1); },
  addpage: addPage,
  delpage: askDeletePage
};

// A tap on the bars; answers whether it was one of theirs.
function barClick(target) {
  var b = closest(target, '.editbar [data-prof], .editbar [data-act], .editnav [data-act]');
  if (!b || b.disabled) return false;
  if (b.hasAttribute('data-prof')) {
    var i = parseInt(b.getAttribute('data-prof'), 10);
    if (i === st().prof) {
      openProfileSheet();
    } else {
      pickProfile(i);
      orv().render();
    }
    return true;
  }
  var fn = BAR_ACTS[b.getAttribute('data-act')];
  if (!fn) return false;
  fn();
  return true;
}

// The previous or next page, wrapping around within the profile.
function stepPage(dir) {
  var S = st(), n = ((curProf() || {}).pages || []).length;
  if (n < 2) return;
  S.page = (S.page + dir + n) % n;
  S.slide = dir;
  orv().render();
}

function addPage() {
  change(function () {
    var S = st();
    curProf().pages.splice(S.page + 1, 0, {keys: []});
    S.page++;
  });
}

function askDeletePage() {
  var S = st(), n = keysOf(curPage()).length;
  if (!n) return deletePage();
  ask('Delete page ' + (S.page + 1) + ' and its ' + n + ' key' + (n === 1 ? '' : 's') + '? (Undo brings it back.)',
    'Delete page', true, deletePage);
}
function deletePage() {
  closeSheet();
  if (((curProf() || {}).pages || []).length < 2) return;
  change(function () {
    var S = st();
    curProf().pages.splice(S.page, 1);
    S.page = Math.max(0, S.page - 1);
  });
}
