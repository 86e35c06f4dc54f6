// Layout validation of any layout a browser could send: an accepted layout
// keeps every limit and passes again unchanged, and a refusal is one of the
// sentences the editor shows; read within the reading limits, a layout gets
// the same answer. The same for one action, as "try" checks it.
// Links: orv_core
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "core/deck.hpp"
#include "core/text.hpp"
#include "core/validate.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace orv;
using fuzz::require;

// Puts one fuzz input through three independent checks: read loosely as a layout, read strictly as
// a layout with and without the reading limits, and read loosely as one action. A refusal must be
// a known sentence, compared whole except for the unknown action one, where the text after the
// quote is left open. On acceptance requireLimits walks profiles, pages and keys and hands a key's
// action to requireActionLimits, which calls itself for steps. The sentence set is built once;
// everything else is local to a call.
bool isRefusal(const std::string& sentence) {
  static const std::set<std::string> sentences = {
      "a layout needs between 1 and 30 profiles", "two profiles have the same id",
      "a grid can be 1–12 keys wide and 1–10 keys tall", "at most 30 pages in a profile",
      "two keys have the same id", "a key is outside the grid or on top of another key",
      "pictures must be stored inside the layout", "a key picture is too big", "unknown live key",
      "a shortcut name is too long", "a timer can be at most 24 hours", "an action is too long",
      "unknown kind of on / off key", "an on / off key cannot be a step", "steps cannot contain more steps",
      "at most 30 steps in one key", "only a key press or a media key can repeat while held"};
  return sentences.count(sentence) || sentence.starts_with("unknown action \"");
}

void requireActionLimits(const Action& a, int depth) {
  // Sizes count bytes, not characters, and each bound is inclusive; 86400 seconds are 24 hours.
  require(!a.kind.empty() && a.text.size() <= 5000 && a.path.size() <= 1000 && a.url.size() <= 2000 &&
              a.modifiers.size() <= 5 && a.name.size() <= 200 && a.pollSeconds >= 0 && a.pollSeconds <= 86400,
          "an accepted action keeps its limits");
  // Depth 0 is the key's own action. A multi found among steps has depth 1 and fails here, so
  // accepted steps go one level down at most.
  require(a.kind == "multi" ? depth == 0 && a.steps.size() <= 30 : a.steps.empty(), "only a key's multi has steps");
  require(!(a.kind == "switch" && depth > 0), "no on / off step");
  for (const Action& step : a.steps) requireActionLimits(step, depth + 1);
}

void requireLimits(const Deck& d) {
  require(!d.profiles.empty() && d.profiles.size() <= 30, "1 to 30 profiles");
  std::set<std::string> profileIDs;
  for (const Profile& p : d.profiles) {
    // insert(...).second is false for an id already in the set, so one pass finds duplicates.
    require(!p.id.empty() && profileIDs.insert(p.id).second, "profile ids unique");
    require(!p.name.empty() && p.name.size() <= 40, "profile names of 1 to 40 bytes");
    require(p.columns >= 1 && p.columns <= 12 && p.rows >= 1 && p.rows <= 10, "grid in range");
    require(!p.pages.empty() && p.pages.size() <= 30, "1 to 30 pages");
    for (const Page& page : p.pages) {
      require(!page.keys.writesNull(), "a page has a list of keys");
      // Both sets start empty on each page: two pages may share a key id or a slot, two keys of
      // one page may not.
      std::set<std::string> keyIDs;
      std::set<std::int64_t> slots;
      for (const Key& k : page.keys) {
        require(!k.id.empty() && keyIDs.insert(k.id).second, "key ids unique on a page");
        // Slots count from 0: a grid of 5 by 3 has slots 0 to 14, and 15 is outside.
        require(k.slot >= 0 && k.slot < p.columns * p.rows && slots.insert(k.slot).second, "one key per cell");
        require(k.label.size() <= 60 && k.icon.size() <= 400000 && k.shortcut.size() <= 200, "key texts in limits");
        require(k.seconds >= 0 && k.seconds <= 86400, "seconds in range");
        // These are the largest grid and page count, counted from 0, not this profile's own: a
        // home may lie outside the present grid.
        require(!k.home || (k.home->page >= 0 && k.home->page <= 29 && k.home->row >= 0 && k.home->row <= 9 &&
                            k.home->column >= 0 && k.home->column <= 11),
                "home in range");
        if (k.action) requireActionLimits(*k.action, 0);
      }
    }
  }
}

void checkLayout(std::string_view text) {
  Deck d;
  // The outcome is ignored on purpose: whatever the text left in the deck, even if that is
  // nothing, has to pass the check or be refused.
  json::decodeLoosely(text, d);
  auto checked = checkDeck(d);
  if (!checked) {
    require(isRefusal(checked.error()), "a refusal is one of the editor's sentences");
    return;
  }
  // checkDeck may change the deck it is given, such as by cutting a long name, so the limits are
  // required of d after the call.
  requireLimits(d);
  // The second check gets a copy, so that d stays as the first one left it for the comparison.
  Deck again = d;
  require(static_cast<bool>(checkDeck(again)), "an accepted layout passes again");
  // Unchanged, but for a name cut to 40 bytes that ended in white space, trimmed now.
  for (Profile& p : d.profiles) p.name = trimSpace(p.name);
  require(again == d, "an accepted layout passes again unchanged");
  Deck reread;
  // d now holds the trimmed names; writing, reading and writing it again must give the same text.
  require(json::decode(json::compact(d), reread) && json::compact(reread) == json::compact(d),
          "an accepted layout reads back the same");
}

// Read within the reading limits, as saves are read, a layout gets the same
// answer as read whole, and an accepted one is all there.
void checkWithinLimits(std::string_view text) {
  Deck whole, held;
  const bool wholeRead = json::decode(text, whole);
  require(json::decode(text, held, &checkedReadLimits()) == wholeRead, "reading within limits succeeds alike");
  if (!wholeRead) return;
  auto wholeChecked = checkDeck(whole);
  auto heldChecked = checkDeck(held);
  // The sentences are compared too, so the reading limits cannot change which refusal is shown.
  require(static_cast<bool>(wholeChecked) == static_cast<bool>(heldChecked) &&
              wholeChecked.error() == heldChecked.error(),
          "a layout read within limits gets the same answer");
  // A refused layout may differ between the two readings; an accepted one must not have lost
  // anything to the limits.
  require(!wholeChecked || whole == held, "an accepted layout read within limits is all there");
}

void checkOneAction(std::string_view text) {
  Action a;
  json::decodeLoosely(text, a);
  // Depth 0 checks it as a key's own action, where a multi or a switch is allowed.
  auto checked = checkAction(a, 0);
  if (!checked) {
    require(isRefusal(checked.error()), "a refusal is one of the editor's sentences");
    return;
  }
  requireActionLimits(a, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input has no terminating NUL, so its size has to travel with it.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkLayout(text);
  checkWithinLimits(text);
  checkOneAction(text);
  return 0;
}
