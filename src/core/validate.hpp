#pragma once
// Checks and tidies a layout (or one action) from a browser before it is used.
#include <string>
#include <string_view>

#include "core/deck.hpp"
#include "core/json.hpp"
#include "os/result.hpp"

namespace orv {

// Succeeds when the layout is acceptable (possibly after repairs made in
// place), else fails with the refusal's sentence. Give it the caller's own copy.
Result<> checkDeck(Deck& d);

// Depth 0 for a key's own action, 1 for a step. May remove steps.
Result<> checkAction(std::optional<Action>& a, int depth);
Result<> checkAction(Action& a, int depth);

// What reading a layout or an action for a check keeps of its lists: one item
// past the most a check accepts (a key past the largest grid), and no steps
// inside steps, which a check removes or refuses unseen. Input of any length
// is then read in bounded memory, and the check answers as for all of it.
const json::KeepLimits& checkedReadLimits();

// A layout sent to be stored: the layout, the saved stamp it was edited from,
// and whether to store it without comparing the stamps.
struct LayoutSave {
  Deck deck;
  std::string base;
  bool force = false;
};

// Reads a save's body and checks its layout, in memory bounded by the body's
// length. Fails with the sentence the editor shows: "That layout could not be
// read." or "Not saved: " and the check's refusal.
Result<LayoutSave> readLayoutSave(std::string_view body);

namespace json {
template <>
struct Fields<LayoutSave> {
  static constexpr auto list = std::make_tuple(field("deck", &LayoutSave::deck), field("base", &LayoutSave::base),
                                               field("force", &LayoutSave::force));
};
}  // namespace json

}  // namespace orv
