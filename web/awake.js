// Keeping the screen on while the keys show, for a tablet used as a key panel.
// Where the browser offers a screen wake lock (only on secure pages: https, or this
// computer) the page holds one; elsewhere, as on a tablet reaching the computer over
// plain http, a tiny video with a silent sound track plays inline, started by a touch.
// Browsers keep the screen on only for a playing video with sound that is neither
// muted nor set to loop, so it plays with its silence and jumps back before its end.
// The screen may sleep while the page is hidden, and after a minute offline.
// Each device keeps its own choice; the editor's layout sheet changes it (ORVAwake).
// Plain script for old Safari (iOS 12): no modules, arrow functions, template strings or classes.
(function () {
  'use strict';

  var ORV = window.ORV;
  if (!ORV) return;
  var S = ORV.S;
  var CHOICE = 'orvAwake';        // "0" when this device lets its screen sleep
  var OFFLINE_GRACE = 60000;      // how long the screen stays on while the computer does not answer
  var VIDEO_LENGTH = 10, VIDEO_BACK_AT = 5;
  var native = !!(navigator.wakeLock && navigator.wakeLock.request);

  var A = {
    lock: null,        // the wake lock held
    asking: false,     // a wake lock request is under way
    refused: false,    // the last request was refused: asked again after a touch or when shown again
    video: null,       // the silent video, once made
    loading: false,    // its file is being fetched
    started: false,    // a touch started it once, so the page may start it again by itself
    offSince: 0        // when the page went offline (0 while online)
  };

  function chosen() {
    try {
      return window.localStorage.getItem(CHOICE) !== '0';
    } catch (e) {
      return true;
    }
  }

  // Whether the screen should stay on now.
  function wanted() {
    if (S.online || !S.deck) A.offSince = 0;
    else if (!A.offSince) A.offSince = Date.now();
    if (!chosen() || !S.deck || S.local || document.hidden) return false;
    return !A.offSince || Date.now() - A.offSince < OFFLINE_GRACE;
  }

  function refresh(touched) {
    if (touched) A.refused = false;
    if (!wanted()) {
      letSleep();
    } else if (native) {
      askLock();
    } else if (touched || A.started) {
      playVideo();
    } else {
      makeVideo();
    }
  }

  function letSleep() {
    if (A.lock) {
      var lock = A.lock;
      A.lock = null;
      lock.release().then(null, function () { /* already released by the browser */ });
    }
    if (A.video && !A.video.paused) A.video.pause();
  }

  // ---- The screen wake lock ----
  function askLock() {
    if (A.lock || A.asking || A.refused) return;
    A.asking = true;
    navigator.wakeLock.request('screen').then(function (lock) {
      A.asking = false;
      A.lock = lock;
      // The browser lets go of it by itself when the page is hidden.
      lock.addEventListener('release', function () { if (A.lock === lock) A.lock = null; });
      if (!wanted()) letSleep();
    }, function () {
      A.asking = false;
      A.refused = true;
    });
  }

  // ---- The silent video ----
  // Made as soon as the keys show, so that a touch can start it at once: browsers
  // start media with sound only from a touch, a click or a key.
  function makeVideo() {
    if (A.video) return A.video;
    var v = document.createElement('video');
    v.setAttribute('playsinline', '');
    v.setAttribute('webkit-playsinline', '');
    v.setAttribute('aria-hidden', 'true');
    v.setAttribute('tabindex', '-1');
    v.className = 'awake';
    v.preload = 'auto';
    v.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none';
    v.addEventListener('timeupdate', function () {
      if (v.currentTime > VIDEO_BACK_AT && v.currentTime < VIDEO_LENGTH) v.currentTime = 0;
    });
    document.body.appendChild(v);
    A.video = v;
    loadVideo(v);
    return v;
  }

  // The file becomes a data address: a video fetched by the player itself would need
  // the server to answer requests for parts of it, which Safari insists on.
  function loadVideo(v) {
    if (A.loading || v.getAttribute('src')) return;
    A.loading = true;
    fetch('awake.mp4').then(function (r) {
      if (!r.ok) throw new Error('no video');
      return r.blob();
    }).then(function (blob) {
      var rd = new FileReader();
      rd.onload = function () {
        A.loading = false;
        v.src = 'data:video/mp4;base64,' + String(rd.result).split(',')[1];
      };
      rd.onerror = function () { A.loading = false; };
      rd.readAsDataURL(blob);
    }).then(null, function () { A.loading = false; });
  }

  function playVideo() {
    var v = makeVideo();
    if (!v.getAttribute('src')) {
      loadVideo(v);
      return;
    }
    if (!v.paused) return;
    var p = v.play();
    if (p && p.then) {
      p.then(function () {
        A.started = true;
        if (!wanted()) v.pause();
      }, function () { /* not started: the next touch tries again */ });
    } else {
      A.started = true;
    }
  }

  function touched() { refresh(true); }
  document.addEventListener('touchend', touched, true);
  document.addEventListener('click', touched, true);
  document.addEventListener('keydown', touched, true);
  // Shown again: the lock is asked for afresh (the browser dropped it) and the video goes on.
  document.addEventListener('visibilitychange', function () {
    A.refused = false;
    refresh(false);
  });
  // The keys showing, the page going offline and back: followed once a second.
  setInterval(function () { refresh(false); }, 1000);

  window.ORVAwake = {
    on: chosen,
    choose: function (on) {
      ORV.lsSet(CHOICE, on ? '1' : '0');
      refresh(true);
    }
  };
  refresh(false);
})();
