#pragma once
// The route table: every API path with its guard, method rule and body limit.
// The server checks guard and method before it reads a body; paths not in the
// table go to the static pages.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "server/api_services.hpp"
#include "server/http.hpp"

namespace orv {

using Handler = std::function<Reply(const Request&)>;
// Answers at once when that needs nothing but memory (and the state lock,
// when it is free); none: the route's handler answers on the blocking pool.
using QuickHandler = std::function<std::optional<Reply>(const Request&)>;

enum class Guard {
  open,        // anyone
  paired,      // a paired device or this computer; else 401 {"error": "not paired"}
  pairedText,  // the same, refused with the plain text "not paired" (images)
  local,       // this computer only; else 403 {"error": "only on this computer"}
};

enum class Method {
  any,
  postElseNotPaired,  // other methods get 401 {"error": "not paired"}
  postOnly,           // other methods get 405 {"error": "POST only"}: routes that act, which
                      // a link or an image on another page must not reach
};

// Routes with no stated limit take bodies up to 64 MiB.
inline constexpr std::size_t kDefaultBodyLimit = std::size_t(64) << 20;

struct Route {
  std::string path;
  Guard guard = Guard::open;
  Method method = Method::any;
  std::size_t bodyLimit = kDefaultBodyLimit;
  Handler handle;
  // Routes that answer from memory (the state, the layout, cached icons) set
  // it and answer on the I/O thread; the others run on the blocking pool.
  QuickHandler quick = {};
};

using WebFiles = std::map<std::string_view, std::string_view>;
// Whether a request comes from a paired device or this computer.
using PairedCheck = std::function<bool(const Request&)>;
// The same without waiting: none when telling would wait for the state lock.
using QuickPairedCheck = std::function<std::optional<bool>(const Request&)>;

// A route's word on a request: an answer, or none (the request goes on).
using Verdict = std::optional<Reply>;

class Routes {
 public:
  // Without a quick check, the paired guard is always asked on the blocking pool.
  Routes(Handler fallback, PairedCheck isPaired, QuickPairedCheck isPairedNow = {})
      : fallback_(std::move(fallback)), isPaired_(std::move(isPaired)), isPairedNow_(std::move(isPairedNow)) {}
  void add(Route r);
  // The route of exactly this path, or none.
  const Route* find(std::string_view path) const;
  // Every route by its path.
  const std::map<std::string, Route, std::less<>>& table() const { return table_; }
  // Answers paths that are not in the table.
  const Handler& fallback() const { return fallback_; }

  // The answer a route gives without running its handler when the request may
  // not use it (guard, method, or a foreign page acting on this computer); none
  // lets it through. For paired routes the paired check may take the state lock.
  std::optional<Reply> refusal(const Route& r, const Request& req) const;
  // The same without waiting: none when the guard would wait for the state lock.
  std::optional<Verdict> refusalNow(const Route& r, const Request& req) const;

 private:
  // The refusal once the paired check, when the route asks it, has said `paired`.
  std::optional<Reply> refusalGiven(const Route& r, const Request& req, bool paired) const;

  std::map<std::string, Route, std::less<>> table_;
  Handler fallback_;
  PairedCheck isPaired_;
  QuickPairedCheck isPairedNow_;
};

// Serves the pages given (normally those compiled into the program).
Handler staticPages(const WebFiles& files);

// Every route of the program.
Routes makeRoutes(const ApiServices& services, const WebFiles& pages);

}  // namespace orv
