// The editor object the deck page calls.

window.ORVEditor = {
  enter: enterEditing,
  exit: exitEditing,
  grid: openGridSheet,
  barHTML: barHTML,
  navHTML: navHTML,
  click: barClick,
  down: stageDown,
  move: stageMove,
  up: stageUp,
  dragging: function () { return !!E.drag; },
  busy: function () { return !!(E.down || E.drag); }
};
