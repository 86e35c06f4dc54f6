#include "server/tablet_api.hpp"

#include <mutex>

#include "core/store.hpp"
#include "core/version.hpp"
#include "platform/platform.hpp"

namespace orv {

namespace {
struct DeckAnswer {
  Deck deck;
  std::string os;
  std::string version;
};
}  // namespace

namespace json {
template <>
struct Fields<DeckAnswer> {
  static constexpr auto list = std::make_tuple(field("deck", &DeckAnswer::deck), field("os", &DeckAnswer::os),
                                               field("version", &DeckAnswer::version));
};
}  // namespace json

Reply deckAnswer(const Request&) {
  DeckAnswer a;
  a.os = platform().systemWord();
  a.version = kVersion;
  std::lock_guard lock(state().mu);
  a.deck = state().deck;
  return writeJ(200, a);
}

}  // namespace orv
