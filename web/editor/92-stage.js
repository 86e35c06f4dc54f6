// Touches on the stage while editing: a tap opens the key sheet, a drag moves a
// key (swapping it with the key where it is dropped), a swipe turns the page.
// Points are page coordinates, as the deck page hands them over.

function stageDown(e, p) {
  dropDrag();
  var cell = closest(e.target, '#grid .key[data-slot]');
  if (cell) {
    E.down = {slot: parseInt(cell.getAttribute('data-slot'), 10), cell: cell, x: p.x, y: p.y,
      has: cell.hasAttribute('data-k')};
  } else if (closest(e.target, '#stage')) {
    E.down = {slot: -1, cell: null, x: p.x, y: p.y, has: false};
  } else {
    E.down = null;
  }
  if (E.down) E.down.scroll = stageScroll();
}

// Where a stage too wide (or tall) for the screen is scrolled to, as text.
function stageScroll() {
  var stage = document.getElementById('stage');
  return stage ? stage.scrollLeft + ',' + stage.scrollTop : '';
}

function stageMove(e, p) {
  var d = E.down;
  if (!d) return;
  if (E.drag) {
    followFinger(p);
  } else if (d.has && Math.abs(p.x - d.x) + Math.abs(p.y - d.y) > 10) {
    startDrag(d, p);
  }
}

function startDrag(d, p) {
  var r = d.cell.getBoundingClientRect(), ghost = d.cell.cloneNode(true);
  ghost.classList.remove('down');
  ghost.classList.add('ghost');
  ghost.style.left = r.left + 'px';
  ghost.style.top = r.top + 'px';
  ghost.style.width = r.width + 'px';
  ghost.style.height = r.height + 'px';
  document.body.appendChild(ghost);
  d.cell.classList.add('lifted');
  E.drag = {ghost: ghost, dx: d.x - window.pageXOffset - r.left, dy: d.y - window.pageYOffset - r.top, over: null};
  followFinger(p);
}

// Moves the floating copy with the finger and outlines the cell under it.
function followFinger(p) {
  var g = E.drag, x = p.x - window.pageXOffset, y = p.y - window.pageYOffset;
  g.p = p;
  edgeScroll(x);
  g.ghost.style.left = (x - g.dx) + 'px';
  g.ghost.style.top = (y - g.dy) + 'px';
  var cell = closest(document.elementFromPoint(x, y), '#grid .key[data-slot]');
  if (cell === E.down.cell) cell = null;
  if (cell === g.over) return;
  if (g.over) g.over.classList.remove('over');
  if (cell) cell.classList.add('over');
  g.over = cell;
}

// A key held near a side of a stage that scrolls sideways scrolls it that way, so it can be
// dropped on cells out of sight.
var EDGE = 36;
function edgeScroll(x) {
  var g = E.drag, stage = document.getElementById('stage'), r = stage && stage.getBoundingClientRect(), dir = 0;
  if (stage && stage.scrollWidth > stage.clientWidth) {
    if (x < r.left + EDGE && stage.scrollLeft > 0) dir = -1;
    else if (x > r.right - EDGE && stage.scrollLeft + stage.clientWidth < stage.scrollWidth) dir = 1;
  }
  g.edge = dir;
  if (!dir || g.edgeT) return;
  g.edgeT = setInterval(function () {
    if (E.drag !== g || !g.edge) {
      clearInterval(g.edgeT);
      g.edgeT = null;
      return;
    }
    stage.scrollLeft += g.edge * 6;
    followFinger(g.p);
  }, 16);
}

// Removes a floating copy left from a touch that never ended.
function dropDrag() {
  if (!E.drag) return;
  var g = E.drag.ghost;
  clearInterval(E.drag.edgeT);
  if (g.parentNode) g.parentNode.removeChild(g);
  E.drag = null;
}

function stageUp(e, p) {
  var d = E.down;
  E.down = null;
  // No click of the browser's after a touch: it would land in the sheet the tap opens.
  if (e.type === 'touchend' && e.cancelable) e.preventDefault();
  if (E.drag) {
    var over = E.drag.over;
    dropDrag();
    if (over) swapKeys(d.slot, parseInt(over.getAttribute('data-slot'), 10));
    else orv().render();
    return;
  }
  // A touch that scrolled the stage did only that; at its end a swipe turns the page.
  if (!d || d.scroll !== stageScroll()) return;
  var dx = p.x - d.x, dy = p.y - d.y;
  if (!d.has && Math.abs(dx) > 60 && Math.abs(dy) < 80) orv().turn(dx < 0 ? 1 : -1);
  else if (d.cell && Math.abs(dx) + Math.abs(dy) < 12) openKeySheet(d.slot);
}

document.addEventListener('touchcancel', function () {
  E.down = null;
  if (!E.drag) return;
  dropDrag();
  orv().render();
});

// The dragged key takes the target's slot, the key there (if any) the dragged key's;
// both lose the place a grid resize kept for them.
function swapKeys(from, to) {
  var ks = keysOf(curPage()), a, b;
  for (var i = 0; i < ks.length; i++) {
    if ((ks[i].slot || 0) === from) a = i;
    if ((ks[i].slot || 0) === to) b = i;
  }
  if (a === undefined) return orv().render();
  change(function () {
    var keys = curPage().keys;
    keys[a].slot = to;
    delete keys[a].home;
    if (b !== undefined) {
      keys[b].slot = from;
      delete keys[b].home;
    }
  });
}
