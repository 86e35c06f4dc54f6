/*
 * Runs a ready request through its guard and handler, or the fallback when it has no route, and
 * packs the result into an Outcome. answerAtOnce gives nullopt when it cannot finish without
 * waiting; the same Ready can then go to answerRequest, which starts again from the guard. Work in
 * both runs inside guarded, so a standard or unknown exception becomes a 500.
 */
#include "server/answer.hpp"

#include <exception>

namespace orv {

namespace {

// Runs the work; a failure inside Orvane becomes 500 and one line for the log,
// which never carries the request's content.
template <class Work>
Outcome guarded(Work&& work) {
  Outcome out;
  try {
    out.verdict = std::forward<Work>(work)();
    return out;
  } catch (const std::exception& e) {
    out.failure = std::string("a request handler failed: ") + e.what();
  } catch (...) {
    out.failure = "a request handler failed: an exception of unknown type";
  }
  out.verdict = errorReply(500, "Something went wrong inside Orvane.");
  return out;
}

}  // namespace

std::optional<Outcome> answerAtOnce(const Routes& routes, const Ready& ready) {
  const Request& req = *ready.request;
  if (!ready.route) return guarded([&] { return Verdict(routes.fallback()(req)); });
  const Route& route = *ready.route;
  if (ready.stage != Stage::guard && !route.quick) return std::nullopt;

  // An empty Verdict already means that the guard lets the body come, so waiting needs its own
  // flag. If the work throws, the flag stays false and the 500 goes out at once.
  bool wouldWait = false;
  Outcome out = guarded([&]() -> Verdict {
    if (ready.stage != Stage::handler) {
      const std::optional<Verdict> refused = routes.refusalNow(route, req);
      // Two layers: an empty outer optional means the guard would have to wait, an empty inner one
      // that it does not refuse.
      if (!refused) {
        wouldWait = true;
        return std::nullopt;
      }
      if (*refused || ready.stage == Stage::guard) return *refused;
    }
    std::optional<Reply> reply = route.quick(req);
    wouldWait = !reply;
    return reply;
  });
  if (wouldWait) return std::nullopt;
  return out;
}

Outcome answerRequest(const Routes& routes, const Ready& ready) {
  const Request& req = *ready.request;
  if (!ready.route) return guarded([&] { return Verdict(routes.fallback()(req)); });
  const Route& route = *ready.route;
  return guarded([&]() -> Verdict {
    if (ready.stage != Stage::handler) {
      if (auto refused = routes.refusal(route, req)) return refused;
      if (ready.stage == Stage::guard) return std::nullopt;
    }
    return route.handle(req);
  });
}

}  // namespace orv
