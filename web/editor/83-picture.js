// A picture for a key, shrunk in the browser: it fits whole into 192 × 192 pixels,
// centred, the rest left transparent, and is kept in the layout as a PNG data address.

var PICTURE_PX = 192;

function addPicture(file) {
  var s = KS.s, rd = new FileReader();
  function failed() {
    if (sheet === s) toast('That picture could not be opened.');
  }
  rd.onerror = failed;
  rd.onload = function () {
    var img = new Image();
    img.onerror = failed;
    img.onload = function () {
      var png = shrinkPicture(img);
      if (!png) return failed();
      if (!keySheetOpen() || KS.s !== s) return;
      setIcon('img:' + png);
      drawIconPanel();
      showKey();
      toast('Picture added');
    };
    img.src = String(rd.result);
  };
  rd.readAsDataURL(file);
}

// The picture drawn into the square, as a data address; empty when it cannot be drawn.
function shrinkPicture(img) {
  var w = img.naturalWidth || img.width, h = img.naturalHeight || img.height;
  if (!(w > 0 && h > 0)) return '';
  var c = document.createElement('canvas'), scale = Math.min(PICTURE_PX / w, PICTURE_PX / h);
  c.width = c.height = PICTURE_PX;
  var dw = w * scale, dh = h * scale;
  try {
    c.getContext('2d').drawImage(img, (PICTURE_PX - dw) / 2, (PICTURE_PX - dh) / 2, dw, dh);
    return c.toDataURL('image/png');
  } catch (e) {
    return '';
  }
}
