#include "core/validate.hpp"

#include <set>

#include "core/text.hpp"

namespace orv {

namespace {

const std::set<std::string> kActionKinds = {"app",  "open",    "url",  "text",     "key",
                                            "media", "multi",  "page", "profile",  "wait",
                                            "shortcut", "switch", "web", "ha",      "hue"};
const std::set<std::string> kLiveKinds = {"", "clock", "date", "cpu", "battery", "timer", "shortcut", "ha"};
const std::set<std::string> kPageStyles = {"", "a", "d", "g"};
const std::set<std::string> kKeyStyles = {"", "plain", "a", "d", "g"};

bool actionTooLong(const Action& a) {
  return a.Text.size() > 5000 || a.Path.size() > 1000 || a.URL.size() > 2000 || a.Mods.size() > 5 ||
         a.Name.size() > 200 || a.Off.size() > 200 || a.Status.size() > 200 || a.Poll < 0 ||
         a.Poll > 86400 || a.Hdr.size() > 4000 || a.Method.size() > 10;
}

}  // namespace

Error checkAction(std::optional<Action>& a, int depth) {
  if (!a) return {};
  return checkAction(*a, depth);
}

Error checkAction(Action& a, int depth) {
  if (!kActionKinds.count(a.T)) return "unknown action " + quoteText(a.T);
  if (actionTooLong(a)) return "an action is too long";
  if (!a.Via.empty() && a.Via != "ha" && a.Via != "hue") return "unknown kind of on / off key";
  if (a.T == "switch" && depth > 0) return "an on / off key cannot be a step";
  if (a.T != "multi") {
    a.Steps = List<Action>{};
    a.Steps.isNull = true;
    return {};
  }
  if (depth > 0) return "steps cannot contain more steps";
  if (a.Steps.size() > 30) return "at most 30 steps in one key";
  for (Action& step : a.Steps) {
    if (auto e = checkAction(step, depth + 1)) return e;
  }
  return {};
}

Error checkDeck(Deck& d) {
  if (d.Profiles.empty() || d.Profiles.size() > 30) return "a layout needs between 1 and 30 profiles";
  std::set<std::string> profileIDs;
  for (Profile& p : d.Profiles) {
    p.Name = trimSpace(p.Name);
    if (p.ID.empty() || !profileIDs.insert(p.ID).second) return "two profiles have the same id";
    if (p.Name.empty()) p.Name = "Profile";
    p.Name = cutUTF8(p.Name, 40);
    if (p.Cols < 1 || p.Cols > 12 || p.Rows < 1 || p.Rows > 10)
      return "a grid can be 1–12 keys wide and 1–10 keys tall";
    if (p.Pages.empty()) {
      Page empty;
      empty.Keys.present();
      p.Pages = List<Page>{empty};
    }
    if (p.Pages.size() > 30) return "at most 30 pages in a profile";
    const std::int64_t cells = p.Cols * p.Rows;
    for (Page& page : p.Pages) {
      if (!kPageStyles.count(page.Style)) page.Style.clear();
      std::set<std::string> keyIDs;
      std::set<std::int64_t> slots;
      for (Key& k : page.Keys) {
        if (k.ID.empty() || !keyIDs.insert(k.ID).second) return "two keys have the same id";
        if (k.Slot < 0 || k.Slot >= cells || !slots.insert(k.Slot).second)
          return "a key is outside the grid or on top of another key";
        k.Label = cutUTF8(k.Label, 60);
        if (k.Icon.rfind("img:", 0) == 0 && k.Icon.rfind("img:data:image/", 0) != 0)
          return "pictures must be stored inside the layout";
        if (k.Icon.size() > 400000) return "a key picture is too big";
        if (!kLiveKinds.count(k.Live)) return "unknown live key";
        if (!kKeyStyles.count(k.Style)) k.Style.clear();
        if (k.Sc.size() > 200) return "a shortcut name is too long";
        if (k.Secs < 0 || k.Secs > 86400) return "a timer can be at most 24 hours";
        if (k.Home && (k.Home->G < 0 || k.Home->G > 29 || k.Home->R < 0 || k.Home->R > 9 ||
                       k.Home->C < 0 || k.Home->C > 11))
          k.Home.reset();
        if (auto e = checkAction(k.Action, 0)) return e;
      }
    }
  }
  return {};
}

}  // namespace orv
