// The choices the key sheet offers: what a key does, the kinds of steps and live
// values, keyboard keys, modifiers, media keys and the emoji. Lists are [value, text].

var KINDS = [
  ['none', 'Nothing yet'], ['app', 'Open an app'], ['open', 'Open a file or folder'], ['url', 'Open a website'],
  ['text', 'Type text'], ['key', 'Press a keyboard shortcut'], ['media', 'Media & volume'],
  ['multi', 'Several steps in one tap'], ['page', 'Go to another page'], ['profile', 'Switch profile'],
  ['live', 'Show live info (clock, CPU, timer…)'], ['shortcut', 'Run an Apple Shortcut (Apple Home scenes…)'],
  ['switch', 'On / off key: a light, plug, fan… (lights up when on)'],
  ['ha', 'Home Assistant: a scene, light, switch, script…'], ['hue', 'Philips Hue: a light, room or scene'],
  ['web', 'Call a web address in the background (webhooks, IFTTT…)']
];

var STEP_KINDS = [
  ['app', 'Open an app'], ['open', 'Open a file or folder'], ['url', 'Open a website'], ['text', 'Type text'],
  ['key', 'Press a shortcut'], ['media', 'Media & volume'], ['wait', 'Wait'], ['shortcut', 'Run an Apple Shortcut'],
  ['ha', 'Home Assistant'], ['hue', 'Philips Hue'], ['web', 'Call a web address']
];

var LIVE_KINDS = [
  ['clock', 'Clock'], ['date', 'Date'], ['cpu', 'Computer CPU use'], ['battery', 'Computer battery'],
  ['timer', 'Countdown timer (tap to start / pause)'], ['shortcut', 'An Apple Shortcut’s answer (temperature, door…)'],
  ['ha', 'A Home Assistant reading (temperature, door…)']
];

var MEDIA_KEYS = [
  ['play', 'Play / pause'], ['next', 'Next track'], ['prev', 'Previous track'], ['volup', 'Volume up'],
  ['voldown', 'Volume down'], ['mute', 'Mute']
];

// The modifier boxes, in order: the stored names a box stands for (a new tick stores the
// first) and its text. On a Mac one box per modifier; elsewhere Command and Control both
// press Ctrl, so one "Ctrl" box stands for both, and Option is "Alt".
var MAC_MODIFIERS = [[['cmd'], '⌘ Command'], [['ctrl'], '⌃ Control'], [['alt', 'option'], '⌥ Option'], [['shift'], '⇧ Shift']];
var PC_MODIFIERS = [[['ctrl', 'cmd'], 'Ctrl'], [['alt', 'option'], 'Alt'], [['shift'], 'Shift']];
function modifierBoxes() { return st().os === 'mac' ? MAC_MODIFIERS : PC_MODIFIERS; }

var KEY_NAMES = {
  'return': 'Return / Enter', tab: 'Tab', space: 'Space', escape: 'Esc', backspace: 'Backspace (delete left)',
  'delete': 'Delete (forward)', up: 'Arrow up', down: 'Arrow down', left: 'Arrow left', right: 'Arrow right',
  home: 'Home', end: 'End', pageup: 'Page up', pagedown: 'Page down'
};

// The keyboard keys in list order: letters, digits, the named keys, F1 to F12, punctuation.
var KEYBOARD = (function () {
  var out = [], i, n;
  for (i = 0; i < 26; i++) out.push(String.fromCharCode(97 + i));
  for (i = 0; i < 10; i++) out.push(String(i));
  for (n in KEY_NAMES) if (Object.prototype.hasOwnProperty.call(KEY_NAMES, n)) out.push(n);
  for (i = 1; i <= 12; i++) out.push('f' + i);
  out = out.concat(['-', '=', '[', ']', ';', "'", ',', '.', '/', '\\', '`']);
  for (i = 0; i < out.length; i++) out[i] = [out[i], KEY_NAMES[out[i]] || out[i].toUpperCase()];
  return out;
})();

var EMOJI = ('📋 📥 ↩️ ↪️ 💾 🔎 🖨️ 📄 📁 📂 🗂️ 📝 ✏️ 📌 📎 🗑️ 📸 🖥️ 💻 ⌨️ 🖱️ 🪟 🔒 🔓 ⚙️ 🔧 🧮 📊 📈 🗓️ ⏰ ⏱️ ⏲️ ' +
  '🔔 🔕 📣 💬 ✉️ 📧 📞 ☎️ 📱 🎙️ 🎧 📷 🎥 🎬 🎵 🎶 ⏯️ ⏮️ ⏭️ ⏸️ ⏹️ 🔇 🔈 🔉 🔊 🌐 🔗 🏠 🏢 🛒 💳 💰 🧾 📦 🚚 ✈️ ' +
  '🚗 ☕ 🍕 🍽️ 💡 🔦 🌙 ☀️ ⭐ ❤️ 👍 👋 ✋ 🙏 🎉 ✅ ❌ ⚠️ ❓ ➕ ➖ ▶️ ⬅️ ➡️ ⬆️ ⬇️ 🔄 🔁 🚀 🎯 🧠 🛠️ 🧹 🗝️ ' +
  '🟥 🟧 🟨 🟩 🟦 🟪').split(' ');

// A choice list; a value that is not among the choices (from an older or imported
// layout) is kept as an extra entry, so reading the form never loses it.
function selectHTML(name, choices, value, attrs) {
  var h = '<select name="' + name + '"' + (attrs || '') + '>', found = false;
  for (var i = 0; i < choices.length; i++) {
    var on = choices[i][0] === value;
    found = found || on;
    h += '<option value="' + esc(choices[i][0]) + '"' + (on ? ' selected' : '') + '>' + esc(choices[i][1]) + '</option>';
  }
  if (!found && value) h += '<option value="' + esc(value) + '" selected>' + esc(value) + '</option>';
  return h + '</select>';
}

// The choices without the Apple Shortcuts ones, unless the computer is a Mac or the key already uses one.
function offered(choices, value) {
  if (st().os === 'mac' || value === 'shortcut') return choices;
  var out = [];
  for (var i = 0; i < choices.length; i++) if (choices[i][0] !== 'shortcut') out.push(choices[i]);
  return out;
}
