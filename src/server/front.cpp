#include "server/front.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace orv {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using Parser = http::request_parser<http::string_body>;

// The parser keeps a field's length in 16 bits and throws past it.
static_assert(kHeaderLimit < std::numeric_limits<std::uint16_t>::max() - 2);

// Parses what `bytes` holds: the header, or as much of the body as has come,
// taking what it used. need_more is no error here: the parser is simply not done.
void feed(Parser& p, std::string_view& bytes, error_code& ec) {
  const bool header = !p.is_header_done();
  ec = {};
  while (!bytes.empty()) {
    const std::size_t used = p.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    bytes.remove_prefix(used);
    if (ec == http::error::need_more) {
      ec = {};
      return;
    }
    if (ec || (header ? p.is_header_done() : p.is_done()) || used == 0) return;
  }
}

std::string_view trimSpaceAndTab(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The status that refuses a request's framing, 0 when it is sound. Without a
// final "chunked" coding the body's end is unknown (400), as it is with any
// coding on HTTP/1.0; a coding besides "chunked" Orvane does not decode (501).
int framingFault(const Parser::value_type& msg) {
  std::vector<std::string_view> codings;
  bool present = false;
  for (const auto& f : msg) {
    if (f.name() != http::field::transfer_encoding) continue;
    present = true;
    std::string_view list = f.value();
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      if (auto coding = trimSpaceAndTab(list.substr(start, comma - start)); !coding.empty()) codings.push_back(coding);
      start = comma + 1;
    }
  }
  if (!present) return 0;
  auto chunked = [](std::string_view c) { return beast::iequals(c, "chunked"); };
  if (msg.version() < 11 || codings.empty() || !chunked(codings.back())) return 400;
  if (std::count_if(codings.begin(), codings.end(), chunked) > 1) return 400;
  return codings.size() > 1 ? 501 : 0;
}

// Fills path and query from the request target (origin or absolute form).
bool splitTarget(std::string_view target, Request& req) {
  auto u = !target.empty() && target[0] == '/' ? boost::urls::parse_origin_form(target)
                                                : boost::urls::parse_absolute_uri(target);
  if (!u) return false;
  req.path = u->path();
  if (req.path.empty()) req.path.push_back('/');
  req.query = std::string(u->encoded_query());
  return true;
}

// What the server decides about a request from its header alone: the route
// (none: the pages answer), how much body it may bring, and whether the
// route's guard is asked before the body is read.
struct RouteDecision {
  const Route* route = nullptr;
  std::size_t bodyLimit = 0;
  bool guardBeforeBody = false;
};

RouteDecision decideRoute(const Routes& routes, const Request& head, bool hasBody) {
  RouteDecision d;
  d.route = routes.find(head.path);
  if (!d.route) return d;  // the pages take no body
  d.bodyLimit = d.route->bodyLimit;
  if (d.route->guard == Guard::open) d.bodyLimit = std::min(d.bodyLimit, kStrangerBodyLimit);
  d.guardBeforeBody = hasBody;
  return d;
}

}  // namespace

// One request on its way through the front.
struct RequestFront::Exchange {
  Parser parser;
  Request request;
  RouteDecision decision;
  unsigned version = 11;
  bool head = false;
  bool keepAlive = false;
  bool bodyStarted = false;  // the header is done and its route takes the body
  bool guardAsked = false;   // the guard let the body come
};

RequestFront::RequestFront(const Routes& routes, HandlerThreads& threads, Request peer)
    : routes_(routes), threads_(threads), peer_(std::move(peer)) {}

RequestFront::~RequestFront() = default;

FrontStep RequestFront::advance(std::string_view& bytes) {
  if (!exchange_) {
    exchange_ = std::make_unique<Exchange>();
    exchange_->parser.header_limit(kHeaderLimit);
    exchange_->parser.body_limit(boost::none);  // the route's limit applies once the header is known
  }
  const bool body = exchange_->bodyStarted;
  try {
    return body ? readBody(bytes) : readHeader(bytes);
  } catch (const std::length_error&) {
    return body ? refuse(400, "Bad Request") : refuse(431, "Request Header Fields Too Large");
  } catch (const std::exception&) {
    return refuse(400, "Bad Request");
  }
}

FrontStep RequestFront::readHeader(std::string_view& bytes) {
  Exchange& ex = *exchange_;
  error_code ec;
  feed(ex.parser, bytes, ec);
  if (ec == http::error::header_limit) return refuse(431, "Request Header Fields Too Large");
  if (ec) return refuse(400, "Bad Request");
  if (!ex.parser.is_header_done()) {
    FrontStep more{.read = true};
    more.wait = ex.parser.got_some() ? Wait::header : first_ ? Wait::firstRequest : Wait::nextRequest;
    return more;
  }

  const auto& msg = ex.parser.get();
  ex.request = peer_;
  ex.request.method = std::string(msg.method_string());
  for (const auto& f : msg) ex.request.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  ex.version = msg.version();
  ex.head = msg.method() == http::verb::head;
  ex.keepAlive = msg.keep_alive();
  if (const int fault = framingFault(msg)) return refuse(fault, fault == 501 ? "Not Implemented" : "Bad Request");
  if (!splitTarget(msg.target(), ex.request)) return refuse(400, "Bad Request");

  const bool hasBody = !ex.parser.is_done();
  ex.decision = decideRoute(routes_, ex.request, hasBody);
  if (!ex.decision.route) {
    // Pages from memory; a body sent to them is never read.
    auto page = run([&]() -> std::optional<Reply> { return routes_.fallback()(ex.request); });
    return answer(std::move(*page), hasBody);
  }
  return hasBody ? startBody(bytes) : handle();
}

FrontStep RequestFront::startBody(std::string_view& bytes) {
  Exchange& ex = *exchange_;
  if (ex.decision.guardBeforeBody) {
    auto refused = run([&] { return routes_.refusal(*ex.decision.route, ex.request); });
    if (refused) return answer(std::move(*refused), true);
    ex.guardAsked = true;
  }
  const auto announced = ex.parser.content_length();
  if (announced && *announced > ex.decision.bodyLimit) {
    ex.request.bodyTooLong = true;  // not read: the handler sees it as too long
    return handle();
  }
  ex.parser.body_limit(ex.decision.bodyLimit);
  ex.bodyStarted = true;
  if (beast::iequals(ex.parser.get()[http::field::expect], "100-continue")) {
    FrontStep proceed{.interim = true};
    proceed.version = ex.version;
    return proceed;
  }
  return readBody(bytes);
}

FrontStep RequestFront::readBody(std::string_view& bytes) {
  Exchange& ex = *exchange_;
  error_code ec;
  feed(ex.parser, bytes, ec);
  if (ec == http::error::body_limit) {
    ex.request.bodyTooLong = true;
    return handle();
  }
  if (ec) return refuse(400, "Bad Request");
  if (!ex.parser.is_done()) {
    // Body bytes are taken as they come; what waits whole is a chunk's size
    // line or the trailer fields, and those get no more room than a header.
    if (bytes.size() >= kHeaderLimit) return refuse(400, "Bad Request");
    return FrontStep{.read = true, .wait = Wait::body};
  }
  ex.request.body = std::move(ex.parser.get().body());
  return handle();
}

FrontStep RequestFront::handle() {
  Exchange& ex = *exchange_;
  const Route& route = *ex.decision.route;
  auto reply = run([&] {
    if (!ex.guardAsked) {
      if (auto refused = routes_.refusal(route, ex.request)) return refused;
    }
    return std::optional<Reply>(route.handle(ex.request));
  });
  return answer(std::move(*reply), ex.request.bodyTooLong);
}

std::optional<Reply> RequestFront::run(const std::function<std::optional<Reply>()>& work) {
  try {
    return threads_.run(work);
  } catch (const std::exception& e) {
    threads_.failed(std::string("a request handler failed: ") + e.what());
  } catch (...) {
    threads_.failed("a request handler failed: an exception of unknown type");
  }
  return errorReply(500, "Something went wrong inside Orvane.");
}

FrontStep RequestFront::answer(Reply reply, bool unreadLeft) {
  const Exchange& ex = *exchange_;
  FrontStep s{.reply = std::move(reply), .version = ex.version, .head = ex.head};
  s.unreadLeft = unreadLeft;
  s.close = unreadLeft || !ex.keepAlive;
  s.keepAlive = !s.close;
  exchange_.reset();
  first_ = false;
  return s;
}

FrontStep RequestFront::refuse(int status, const char* text) {
  FrontStep s{.reply = textReply(status, text), .version = exchange_ ? exchange_->version : 11u};
  s.close = true;
  s.unreadLeft = true;
  exchange_.reset();
  first_ = false;
  return s;
}

}  // namespace orv
