/*
 * Builds a three-profile layout from fixed tables of keys, then puts the caller's apps into the
 * first profile. Small builders each make one sort of key on top of a common base, and a last one
 * wraps a list of them into a one-page profile. The app step edits keys by their place in the
 * finished list, so it depends on the order of the first table.
 */
#include "core/starter.hpp"

#include "core/text.hpp"

namespace orv {

namespace {

constexpr const char* kLive = "#1b2433";

// The id comes from the slot alone, so slot 7 gives "k7" in each profile; ids are unique within a
// starter page, not across the layout.
Key baseKey(int slot, const char* label, const char* icon, const char* color) {
  Key k;
  k.id = "k" + std::to_string(slot);
  k.slot = slot;
  k.label = label;
  k.icon = icon;
  k.color = color;
  return k;
}

// The path is stored twice, in the action and, behind "app:", as the icon; a change to one must be
// made to the other.
Key app(int slot, const char* label, const char* path) {
  Key k = baseKey(slot, label, "", "#2a3445");
  k.icon = std::string("app:") + path;
  Action a;
  a.kind = "app";
  a.path = path;
  k.action = a;
  return k;
}

// The modifiers stay apart from the key name: Redo below is key "z" with "cmd" and "shift".
Key combo(int slot, const char* label, const char* icon, const char* color, const char* key,
          std::initializer_list<std::string> mods) {
  Key k = baseKey(slot, label, icon, color);
  Action a;
  a.kind = "key";
  a.key = key;
  a.modifiers = List<std::string>(mods);
  k.action = a;
  return k;
}

Key media(int slot, const char* label, const char* icon, const char* name) {
  Key k = baseKey(slot, label, icon, "#5b3a9e");
  Action a;
  a.kind = "media";
  a.media = name;
  k.action = a;
  return k;
}

Key text(int slot, const char* label, const char* icon, const char* words) {
  Key k = baseKey(slot, label, icon, "#b8730a");
  Action a;
  a.kind = "text";
  a.text = words;
  k.action = a;
  return k;
}

// Sets no action, so code that writes through a key's action must not be given one of these.
Key live(int slot, const char* label, const char* kind) {
  Key k = baseKey(slot, label, "", kLive);
  k.live = kind;
  return k;
}

// Six columns by three rows give 18 places, which the tables below number 0 to 17. Each profile
// starts with a single page.
Profile profile(const char* id, const char* name, const char* color, List<Key> keys) {
  Profile p;
  p.id = id;
  p.name = name;
  p.color = color;
  p.columns = 6;
  p.rows = 3;
  Page page;
  page.keys = std::move(keys);
  page.keys.present();
  p.pages = List<Page>{page};
  return p;
}

}  // namespace

Deck starterDeck(const std::vector<StarterApp>& apps) {
  const char* blue = "#1f4e8c";
  const char* grey = "#2a3445";
  const char* red = "#9b1c1c";
  const char* green = "#12665a";
  const char* purple = "#5b3a9e";

  Deck d;
  d.version = 1;
  // A key's slot is independent of its position in the list: the clock of "Video calls" is listed
  // last yet holds slot 5. Slots may also be left out, as 4 and 9 to 11 are there.
  d.profiles = List<Profile>{
      profile("home", "General", blue,
              {
                  app(0, "Safari", "/Applications/Safari.app"),
                  app(1, "Mail", "/System/Applications/Mail.app"),
                  app(2, "Calendar", "/System/Applications/Calendar.app"),
                  app(3, "Notes", "/System/Applications/Notes.app"),
                  app(4, "Finder", "/System/Library/CoreServices/Finder.app"),
                  live(5, "Time", "clock"),
                  combo(6, "Copy", "emoji:📋", blue, "c", {"cmd"}),
                  combo(7, "Paste", "emoji:📥", blue, "v", {"cmd"}),
                  combo(8, "Undo", "emoji:↩️", blue, "z", {"cmd"}),
                  combo(9, "Screenshot", "emoji:📸", blue, "4", {"cmd", "shift"}),
                  combo(10, "Mission\nControl", "emoji:🪟", blue, "up", {"ctrl"}),
                  live(11, "CPU", "cpu"),
                  media(12, "Previous", "emoji:⏮️", "prev"),
                  media(13, "Play /\nPause", "emoji:⏯️", "play"),
                  media(14, "Next", "emoji:⏭️", "next"),
                  media(15, "Volume −", "emoji:🔉", "voldown"),
                  media(16, "Volume +", "emoji:🔊", "volup"),
                  combo(17, "Lock\nscreen", "emoji:🔒", red, "q", {"cmd", "ctrl"}),
              }),
      profile("calls", "Video calls", green,
              {
                  combo(0, "Zoom\nmic", "emoji:🎙️", green, "a", {"cmd", "shift"}),
                  combo(1, "Zoom\ncamera", "emoji:📷", green, "v", {"cmd", "shift"}),
                  combo(2, "Zoom\nshare", "emoji:🖥️", green, "s", {"cmd", "shift"}),
                  combo(3, "Zoom\nhand", "emoji:✋", green, "y", {"alt"}),
                  combo(6, "Meet\nmic", "emoji:🎙️", blue, "d", {"cmd"}),
                  combo(7, "Meet\ncamera", "emoji:📷", blue, "e", {"cmd"}),
                  combo(8, "Meet\nhand", "emoji:✋", blue, "h", {"cmd", "ctrl"}),
                  combo(12, "Teams\nmic", "emoji:🎙️", purple, "m", {"cmd", "shift"}),
                  combo(13, "Teams\ncamera", "emoji:📷", purple, "o", {"cmd", "shift"}),
                  combo(14, "Teams\nhand", "emoji:✋", purple, "k", {"cmd", "shift"}),
                  combo(15, "Teams\nleave", "emoji:📞", red, "h", {"cmd", "shift"}),
                  live(5, "Time", "clock"),
              }),
      profile("office", "Office", "#b8730a",
              {
                  combo(0, "Save", "emoji:💾", blue, "s", {"cmd"}),
                  combo(1, "Find", "emoji:🔎", blue, "f", {"cmd"}),
                  combo(2, "Print", "emoji:🖨️", blue, "p", {"cmd"}),
                  combo(3, "New", "emoji:📄", blue, "n", {"cmd"}),
                  combo(4, "Select\nall", "emoji:🔲", blue, "a", {"cmd"}),
                  combo(6, "Bold", "emoji:🅱️", grey, "b", {"cmd"}),
                  combo(7, "Italic", "emoji:𝐼", grey, "i", {"cmd"}),
                  combo(8, "Underline", "emoji:U̲", grey, "u", {"cmd"}),
                  combo(9, "Undo", "emoji:↩️", grey, "z", {"cmd"}),
                  combo(10, "Redo", "emoji:↪️", grey, "z", {"cmd", "shift"}),
                  text(12, "Regards", "emoji:✉️", "Thanks and regards,\n"),
                  text(13, "On my\nway", "emoji:🚗", "On my way — be there in 10 minutes."),
                  text(14, "Call you\nback", "emoji:📞", "In a meeting, will call you back shortly."),
                  live(5, "Date", "date"),
              }),
  };
  // Profile 0 must stay "General" with its five app keys first, since the loop below uses an app's
  // index as the key's list position.
  List<Key>& general = d.profiles[0].pages[0].keys;
  // Stops at five because position 5 is the live clock, which has no action to write a path into;
  // further apps are ignored.
  for (std::size_t i = 0; i < apps.size() && i < 5; ++i) {
    // Skipping does not shift the rest: with the third path empty, Calendar stays and the fourth
    // app still replaces Notes.
    if (apps[i].path.empty()) continue;
    Key& key = general[i];
    key.label = cutUTF8(apps[i].label, 60);
    key.icon = "app:" + apps[i].path;
    key.action->path = apps[i].path;
  }
  return d;
}

}  // namespace orv
