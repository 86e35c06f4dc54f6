// Entering and leaving editing.

function enterEditing() {
  var S = st();
  if (S.edit) return;
  S.edit = true;
  E.undo = [];
  E.leaving = false;
  setStatus(SAVED);
  orv().render();
}

// "Done": editing ends once the save under way, and any queued behind it, is answered.
function exitEditing() {
  if (!st().edit || E.leaving) return;
  closeSheet();
  if (E.saveT || E.saving) {
    E.leaving = true;
    if (E.saveT) {
      clearTimeout(E.saveT);
      E.saveT = null;
      save();
    }
    return;
  }
  endEditing();
}

function endEditing() {
  var S = st();
  E.leaving = false;
  E.down = null;
  dropDrag();
  S.edit = false;
  orv().render();
  if (S.stale) orv().load(true);
}
