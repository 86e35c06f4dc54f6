// Line icons for keys: the inner drawing of a 24 x 24 vector icon, meant to be stroked only
// (no fill, stroke in the text colour, width 2, round caps and joins). The editor shows them in this order.
(function () {
  'use strict';
  var speaker = '<path d="M11 5L6 9H2v6h4l5 4z"/>';
  var micBody = '<rect x="9" y="2" width="6" height="12" rx="3"/><path d="M5 10v1a7 7 0 0 0 14 0v-1"/>' +
    '<path d="M12 18v4"/><path d="M8 22h8"/>';
  var camBody = '<rect x="2" y="6" width="14" height="12" rx="2"/><path d="M16 10l6-3v10l-6-3"/>';
  window.ORV_ICONS = {
    'mic': micBody,
    'mic-off': micBody + '<path d="M3 3l18 18"/>',
    'camera': camBody,
    'camera-off': camBody + '<path d="M2 3l20 18"/>',
    'phone': '<path d="M5 3h3l2 5-2.5 1.5a11 11 0 0 0 6 6L15 13l5 2v3a2 2 0 0 1-2 2A16 16 0 0 1 3 5a2 2 0 0 1 2-2z"/>',
    'phone-end': '<path d="M2.5 14.5a13.5 13.5 0 0 1 19 0l-2.5 3-4-1.5v-3a11 11 0 0 0-6 0v3l-4 1.5z"/>',
    'hand': '<path d="M6.5 13V6.75a1.75 1.75 0 0 1 3.5 0V11"/><path d="M10 11V4.75a1.75 1.75 0 0 1 3.5 0V11"/>' +
      '<path d="M13.5 11V6.75a1.75 1.75 0 0 1 3.5 0V15a7 7 0 0 1-7 7h-1a6 6 0 0 1-4.6-2.2l-3-3.9a1.6 1.6 0 0 1 2.5-2L6.5 16"/>',
    'screen': '<rect x="2" y="3" width="20" height="14" rx="2"/><path d="M12 17v4"/><path d="M8 21h8"/>',
    'mail': '<rect x="2" y="5" width="20" height="14" rx="2"/><path d="M2 7l10 7 10-7"/>',
    'chat': '<path d="M4 4h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H9l-5 4v-4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z"/>',
    'globe': '<circle cx="12" cy="12" r="10"/><path d="M2 12h20"/><path d="M12 2a15 15 0 0 1 0 20a15 15 0 0 1 0-20z"/>',
    'link': '<path d="M10 14a4.5 4.5 0 0 0 6.4 0l3-3a4.5 4.5 0 0 0-6.4-6.4L11.5 6"/>' +
      '<path d="M14 10a4.5 4.5 0 0 0-6.4 0l-3 3a4.5 4.5 0 0 0 6.4 6.4l1.5-1.5"/>',
    'folder': '<path d="M3 6a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
    'file': '<path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z"/><path d="M14 2v6h6"/>',
    'save': '<path d="M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"/><path d="M7 3v5h8V3"/>' +
      '<rect x="7" y="13" width="10" height="8"/>',
    'print': '<path d="M6 9V2h12v7"/><rect x="2" y="9" width="20" height="8" rx="2"/><rect x="6" y="14" width="12" height="8"/>',
    'search': '<circle cx="10.5" cy="10.5" r="7"/><path d="M21 21l-5.5-5.5"/>',
    'edit': '<path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z"/><path d="M14 6l3 3"/>',
    'trash': '<path d="M3 6h18"/><path d="M8 6V4a1 1 0 0 1 1-1h6a1 1 0 0 1 1 1v2"/>' +
      '<path d="M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6"/>',
    'copy': '<rect x="9" y="9" width="12" height="12" rx="2"/><path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"/>',
    'paste': '<path d="M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2"/>' +
      '<rect x="8" y="2" width="8" height="4" rx="1"/>',
    'undo': '<path d="M9 14L4 9l5-5"/><path d="M20 20v-7a4 4 0 0 0-4-4H4"/>',
    'redo': '<path d="M15 14l5-5-5-5"/><path d="M4 20v-7a4 4 0 0 1 4-4h12"/>',
    'play': '<path d="M6 4l14 8-14 8z"/>',
    'pause': '<rect x="6" y="4" width="4" height="16" rx="1"/><rect x="14" y="4" width="4" height="16" rx="1"/>',
    'next': '<path d="M5 4l10 8-10 8z"/><path d="M19 5v14"/>',
    'prev': '<path d="M5 5v14"/><path d="M19 20L9 12l10-8z"/>',
    'vol-up': speaker + '<path d="M15.5 8.5a5 5 0 0 1 0 7"/><path d="M19 5a10 10 0 0 1 0 14"/>',
    'vol-down': speaker + '<path d="M15.5 8.5a5 5 0 0 1 0 7"/>',
    'mute': speaker + '<path d="M16 9l6 6"/><path d="M22 9l-6 6"/>',
    'music': '<path d="M9 18V5l12-2v13"/><circle cx="6" cy="18" r="3"/><circle cx="18" cy="16" r="3"/>',
    'lock': '<rect x="4" y="11" width="16" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>',
    'power': '<path d="M18.4 6.6a9 9 0 1 1-12.8 0"/><path d="M12 2v10"/>',
    'home': '<path d="M3 10.5L12 3l9 7.5V20a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"/><path d="M9.5 21v-6h5v6"/>',
    'settings': '<circle cx="12" cy="12" r="4"/><path d="M15.7 13.53L20.31 15.44M13.53 15.7L15.44 20.31' +
      'M10.47 15.7L8.56 20.31M8.3 13.53L3.69 15.44M8.3 10.47L3.69 8.56M10.47 8.3L8.56 3.69M13.53 8.3L15.44 3.69' +
      'M15.7 10.47L20.31 8.56"/>',
    'calendar': '<rect x="3" y="4" width="18" height="17" rx="2"/><path d="M3 10h18"/><path d="M8 2v4"/><path d="M16 2v4"/>',
    'clock': '<circle cx="12" cy="12" r="10"/><path d="M12 6v6l4 2"/>',
    'timer': '<circle cx="12" cy="14" r="8"/><path d="M12 14l3-3"/><path d="M10 2h4"/><path d="M12 2v4"/>',
    'bell': '<path d="M6 16v-5a6 6 0 0 1 12 0v5l2 2H4z"/><path d="M10.5 21h3"/>',
    'star': '<path d="M12 2.8L14.53 9.32L21.51 9.71L16.09 14.13L17.88 20.89L12 17.1L6.12 20.89L7.91 14.13L2.49 9.71L9.47 9.32z"/>',
    'heart': '<path d="M12 20L4.3 12.3a4.6 4.6 0 0 1 6.5-6.5L12 7l1.2-1.2a4.6 4.6 0 0 1 6.5 6.5z"/>',
    'bolt': '<path d="M13 2L4 14h7l-1 8 9-12h-7z"/>',
    'bulb': '<path d="M8.5 14A6.5 6.5 0 1 1 15.5 14L15 17H9z"/><path d="M9.5 20h5"/><path d="M10.5 22.5h3"/>',
    'sun': '<circle cx="12" cy="12" r="4.5"/><path d="M19.5 12H22M17.3 17.3L19.07 19.07M12 19.5V22M6.7 17.3L4.93 19.07' +
      'M4.5 12H2M6.7 6.7L4.93 4.93M12 4.5V2M17.3 6.7L19.07 4.93"/>',
    'moon': '<path d="M20 14.5A8.5 8.5 0 1 1 9.5 4a7 7 0 0 0 10.5 10.5z"/>',
    'cart': '<path d="M2 3h3l2.5 12h11L21 7H6.2"/><circle cx="9" cy="20" r="1.5"/><circle cx="17" cy="20" r="1.5"/>',
    'image': '<rect x="3" y="3" width="18" height="18" rx="2"/><circle cx="8.5" cy="8.5" r="1.5"/><path d="M3 18l5-5 3 3 4-5 6 6"/>',
    'code': '<path d="M8 7l-5 5 5 5"/><path d="M16 7l5 5-5 5"/><path d="M14 4l-4 16"/>',
    'terminal': '<rect x="2" y="4" width="20" height="16" rx="2"/><path d="M6 9l3 3-3 3"/><path d="M12 15h5"/>',
    'refresh': '<path d="M20 11A8 8 0 0 0 5.3 6.7L3 9"/><path d="M3 4v5h5"/><path d="M4 13a8 8 0 0 0 14.7 4.3L21 15"/>' +
      '<path d="M21 20v-5h-5"/>',
    'download': '<path d="M12 3v12"/><path d="M7 10l5 5 5-5"/><path d="M4 20h16"/>',
    'upload': '<path d="M4 4h16"/><path d="M12 21V9"/><path d="M7 13l5-5 5 5"/>',
    'plus': '<path d="M12 5v14"/><path d="M5 12h14"/>',
    'check': '<path d="M4 12.5l5 5L20 6.5"/>',
    'x': '<path d="M6 6l12 12"/><path d="M18 6L6 18"/>',
    'left': '<path d="M15 5l-7 7 7 7"/>',
    'right': '<path d="M9 5l7 7-7 7"/>',
    'up': '<path d="M5 15l7-7 7 7"/>',
    'down': '<path d="M5 9l7 7 7-7"/>',
    'grid': '<rect x="3" y="3" width="7.5" height="7.5" rx="1.5"/><rect x="13.5" y="3" width="7.5" height="7.5" rx="1.5"/>' +
      '<rect x="3" y="13.5" width="7.5" height="7.5" rx="1.5"/><rect x="13.5" y="13.5" width="7.5" height="7.5" rx="1.5"/>',
    'keyboard': '<rect x="2" y="6" width="20" height="12" rx="2"/><path d="M6 10h.01M10 10h.01M14 10h.01M18 10h.01"/>' +
      '<path d="M7 14h10"/>',
    'user': '<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>',
    'pin': '<path d="M12 22L6.4 14.8A8 8 0 1 1 17.6 14.8z"/><circle cx="12" cy="10" r="3"/>',
    'wifi': '<path d="M3.5 10.5a12 12 0 0 1 17 0"/><path d="M6.3 13.3a8 8 0 0 1 11.4 0"/>' +
      '<path d="M9.2 16.2a4 4 0 0 1 5.6 0"/><path d="M12 19.5h.01"/>',
    'battery': '<rect x="2" y="7" width="17" height="10" rx="2"/><path d="M22 11v2"/><path d="M6 10v4"/><path d="M10 10v4"/>',
    'cpu': '<rect x="5" y="5" width="14" height="14" rx="2"/><rect x="9" y="9" width="6" height="6"/>' +
      '<path d="M10 2v3M14 2v3M10 19v3M14 19v3M2 10h3M2 14h3M19 10h3M19 14h3"/>'
  };
})();
