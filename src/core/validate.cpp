/*
 * Decides whether a layout is accepted, and repairs small faults in place on the way.
 * readLayoutSave decodes a body under checkedReadLimits, then checkDeck walks profiles, pages and
 * keys, and checkKey hands the key's action to checkAction. The first refusal ends the walk and
 * travels back up unchanged until readLayoutSave puts its prefix before it. Repairs made before a
 * refusal stay in the caller's object.
 */
#include "core/validate.hpp"

#include <set>
#include <unordered_set>

#include "core/kinds.hpp"
#include "core/text.hpp"

namespace orv {

namespace {

// The most of each a check accepts.
constexpr std::size_t kMostProfiles = 30;
// These counts also set the read limits in checkedReadLimits, and the refusal sentences spell some
// of them out, so a change here needs the sentences changed too.
constexpr std::size_t kMostPages = 30;
constexpr std::int64_t kMostColumns = 12;
constexpr std::int64_t kMostRows = 10;
constexpr std::size_t kMostModifiers = 5;
constexpr std::size_t kMostSteps = 30;

const std::set<std::string> kLiveKinds = {"", "clock", "date", "cpu", "battery", "timer", "shortcut", "ha"};
const std::set<std::string> kPageStyles = {"", "a", "d", "g"};
const std::set<std::string> kKeyStyles = {"", "plain", "a", "d", "g"};

bool actionTooLong(const Action& a) {
  return a.text.size() > 5000 || a.path.size() > 1000 || a.url.size() > 2000 || a.modifiers.size() > kMostModifiers ||
         a.name.size() > 200 || a.offShortcut.size() > 200 || a.statusShortcut.size() > 200 || a.pollSeconds < 0 ||
         a.pollSeconds > 86400 || a.headers.size() > 4000 || a.method.size() > 10;
}

}  // namespace

Result<> checkAction(std::optional<Action>& a, int depth) {
  if (!a) return {};
  return checkAction(*a, depth);
}

Result<> checkAction(Action& a, int depth) {
  if (!isActionKind(a.kind)) return fail("unknown action " + quoteText(a.kind));
  if (actionTooLong(a)) return fail("an action is too long");
  if (!a.via.empty() && a.via != "ha" && a.via != "hue") return fail("unknown kind of on / off key");
  if (a.kind == "switch" && depth > 0) return fail("an on / off key cannot be a step");
  if (a.kind != "multi") {
    // Only "multi" uses steps, so other kinds lose theirs unchecked; the list is marked null
    // rather than left as an empty one.
    a.steps = List<Action>{};
    a.steps.isNull = true;
    return {};
  }
  if (depth > 0) return fail("steps cannot contain more steps");
  if (a.steps.size() > kMostSteps) return fail("at most 30 steps in one key");
  // Steps are checked at depth 1, where "switch" and "multi" are refused, so the recursion goes
  // one level down at most.
  for (Action& step : a.steps) {
    if (auto checked = checkAction(step, depth + 1); !checked) return checked;
  }
  return {};
}

namespace {

// Checks and tidies one key of a page whose grid has cells cells; keyIDs and
// slots are those of the page's keys checked before it.
Result<> checkKey(Key& k, std::int64_t cells, std::unordered_set<std::string>& keyIDs,
                  std::unordered_set<std::int64_t>& slots) {
  if (k.id.empty() || !keyIDs.insert(k.id).second) return fail("two keys have the same id");
  // The range tests come first, so slots only receives cells of this grid: with 5 columns and 3
  // rows, 0 to 14.
  if (k.slot < 0 || k.slot >= cells || !slots.insert(k.slot).second)
    return fail("a key is outside the grid or on top of another key");
  k.label = cutUTF8(k.label, 60);
  if (k.icon.rfind("img:", 0) == 0 && k.icon.rfind("img:data:image/", 0) != 0)
    return fail("pictures must be stored inside the layout");
  if (k.icon.size() > 400000) return fail("a key picture is too big");
  if (!kLiveKinds.count(k.live)) return fail("unknown live key");
  if (!kKeyStyles.count(k.style)) k.style.clear();
  if (k.shortcut.size() > 200) return fail("a shortcut name is too long");
  if (k.seconds < 0 || k.seconds > 86400) return fail("a timer can be at most 24 hours");
  // Tested against the largest grid and page count, not this profile's own; a home out of range is
  // dropped, not refused.
  if (k.home && (k.home->page < 0 || k.home->page >= static_cast<std::int64_t>(kMostPages) || k.home->row < 0 ||
                 k.home->row >= kMostRows || k.home->column < 0 || k.home->column >= kMostColumns))
    k.home.reset();
  if (auto checked = checkAction(k.action, 0); !checked) return checked;
  // Repeating suits one key or media key; other actions would run again and again.
  if (k.repeat && (!k.action || (k.action->kind != "key" && k.action->kind != "media")))
    return fail("only a key press or a media key can repeat while held");
  return {};
}

}  // namespace

Result<> checkDeck(Deck& d) {
  if (d.profiles.empty() || d.profiles.size() > kMostProfiles) return fail("a layout needs between 1 and 30 profiles");
  std::unordered_set<std::string> profileIDs;
  for (Profile& p : d.profiles) {
    // Trimmed before the test for empty, so a name of spaces becomes "Profile".
    p.name = trimSpace(p.name);
    if (p.id.empty() || !profileIDs.insert(p.id).second) return fail("two profiles have the same id");
    if (p.name.empty()) p.name = "Profile";
    p.name = cutUTF8(p.name, 40);
    if (p.columns < 1 || p.columns > kMostColumns || p.rows < 1 || p.rows > kMostRows)
      return fail("a grid can be 1–12 keys wide and 1–10 keys tall");
    if (p.pages.empty()) {
      Page empty;
      empty.keys.present();
      p.pages = List<Page>{empty};
    }
    if (p.pages.size() > kMostPages) return fail("at most 30 pages in a profile");
    // Both factors are within range by now, so the product is at most 12 × 10 = 120 and cannot
    // overflow.
    const std::int64_t cells = p.columns * p.rows;
    for (Page& page : p.pages) {
      if (!kPageStyles.count(page.style)) page.style.clear();
      page.keys.present();  // an empty page has an empty list, never null
      // New sets for each page: ids and slots must differ within a page, but may repeat on
      // another.
      std::unordered_set<std::string> keyIDs;
      std::unordered_set<std::int64_t> slots;
      for (Key& k : page.keys) {
        if (auto checked = checkKey(k, cells, keyIDs, slots); !checked) return checked;
      }
    }
  }
  return {};
}

// The limits are one past the accepted counts, so that a list too long still looks too long after
// reading: of 40 profiles 31 are kept, and checkDeck refuses 31.
const json::KeepLimits& checkedReadLimits() {
  // A page of more keys than the largest grid has cells is refused within its first cells + 1 keys.
  static const json::KeepLimits limits = json::KeepLimits()
                                             .atMost(&Deck::profiles, kMostProfiles + 1)
                                             .atMost(&Profile::pages, kMostPages + 1)
                                             .atMost(&Page::keys, static_cast<std::size_t>(kMostColumns * kMostRows) + 1)
                                             .atMost(&Action::modifiers, kMostModifiers + 1)
                                             .atMost(&Action::steps, kMostSteps + 1, 0);
  return limits;
}

Result<LayoutSave> readLayoutSave(std::string_view body) {
  LayoutSave save;
  if (!json::decode(body, save, &checkedReadLimits())) return fail("That layout could not be read.");
  // The repairs are made in save.deck itself, so the caller gets the tidied layout.
  if (auto checked = checkDeck(save.deck); !checked) return fail("Not saved: " + checked.error());
  return save;
}

}  // namespace orv
