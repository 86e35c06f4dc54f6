#pragma once
// Answering a request the front has made ready, from the route table alone:
// its guard, its method rule and its handler, or the pages. Quick routes
// answer at once on the I/O thread; everything else, and a quick route that
// would wait for the state lock, answers on the blocking pool.
#include <optional>
#include <string>

#include "server/routes.hpp"

namespace orv {

// What a ready request needs.
enum class Stage {
  guard,    // only its header has come: the guard says whether the body may come
  whole,    // all of it has come: the guard, then the handler
  handler,  // all of it has come, and the guard let its body come: the handler
};

// A request ready for its route (none: the pages answer it).
struct Ready {
  const Route* route = nullptr;
  const Request* request = nullptr;
  Stage stage = Stage::whole;
};

struct Outcome {
  // For the guard: a refusal, or none (the body may come). Otherwise the answer.
  Verdict verdict;
  // What went wrong inside Orvane, one line for the log; empty when nothing did.
  std::string failure;
};

// The outcome when it comes without waiting for anything, else none: the
// request goes to the blocking pool.
std::optional<Outcome> answerAtOnce(const Routes& routes, const Ready& ready);

// The outcome, waiting as long as the route's work takes. Never throws: a
// handler that fails gets 500.
Outcome answerRequest(const Routes& routes, const Ready& ready);

}  // namespace orv
