#include "server/front.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

// Room kept for the next request's header and body; more is let go.
constexpr std::size_t kKeptHeaderRoom = 8 * 1024;
constexpr std::size_t kKeptBodyRoom = 64 * 1024;

static_assert(kHeaderLimit < std::numeric_limits<std::uint32_t>::max());

// Beast's HTTP/1.1 grammar writing straight into the connection's request,
// whose buffers keep their room from one request to the next. Trailer fields
// after a chunked body are checked, not kept.
class RequestParser final : public http::basic_parser<true> {
 public:
  RequestParser(Request& request, std::string& target) : request_(request), target_(target) {}

  unsigned version() const { return version_; }
  bool head() const { return head_; }

 private:
  void on_request_impl(http::verb method, beast::string_view methodText, beast::string_view target, int version,
                       error_code&) override {
    request_.method.assign(methodText.data(), methodText.size());
    target_.assign(target.data(), target.size());
    version_ = static_cast<unsigned>(version);
    head_ = method == http::verb::head;
  }
  void on_response_impl(int, beast::string_view, int, error_code&) override {}
  void on_field_impl(http::field, beast::string_view name, beast::string_view value, error_code&) override {
    if (!headerDone_) request_.headers.add({name.data(), name.size()}, {value.data(), value.size()});
  }
  void on_header_impl(error_code&) override { headerDone_ = true; }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    if (length && *length <= kKeptBodyRoom) request_.body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(beast::string_view bytes, error_code&) override {
    request_.body.append(bytes.data(), bytes.size());
    return bytes.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view bytes, error_code& ec) override {
    return on_body_impl(bytes, ec);
  }
  void on_finish_impl(error_code&) override {}

  Request& request_;
  std::string& target_;
  unsigned version_ = 11;
  bool head_ = false;
  bool headerDone_ = false;
};

// Parses what `bytes` holds: the header, or as much of the body as has come,
// taking what it used. need_more is no error here: the parser is simply not done.
void feed(RequestParser& p, std::string_view& bytes, error_code& ec) {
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
int framingFault(const HeaderFields& fields, unsigned version) {
  std::vector<std::string_view> codings;
  bool present = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!beast::iequals(fields.name(i), "Transfer-Encoding")) continue;
    present = true;
    const std::string_view list = fields.value(i);
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      if (auto coding = trimSpaceAndTab(list.substr(start, comma - start)); !coding.empty()) codings.push_back(coding);
      start = comma + 1;
    }
  }
  if (!present) return 0;
  auto chunked = [](std::string_view c) { return beast::iequals(c, "chunked"); };
  if (version < 11 || codings.empty() || !chunked(codings.back())) return 400;
  if (std::count_if(codings.begin(), codings.end(), chunked) > 1) return 400;
  return codings.size() > 1 ? 501 : 0;
}

// Fills path and query from the request target: the origin form ("/path?q"),
// or the absolute form of an http address, whose authority is then the
// request's host. Any other form or scheme is refused.
bool splitTarget(std::string_view target, Request& req) {
  const bool origin = !target.empty() && target[0] == '/';
  auto u = origin ? boost::urls::parse_origin_form(target) : boost::urls::parse_absolute_uri(target);
  if (!u) return false;
  if (!origin) {
    // The path after the authority is empty or starts with "/": a second
    // colon after the port ("http://a:1:2/x") is no address.
    const auto path = u->encoded_path();
    if (u->scheme_id() != boost::urls::scheme::http || !u->has_authority() || u->has_userinfo() ||
        u->encoded_host().empty() || (!path.empty() && path.front() != '/'))
      return false;
    const auto authority = u->encoded_host_and_port();
    req.targetHost.assign(authority.data(), authority.size());
  }
  u->encoded_path().decode({}, boost::urls::string_token::assign_to(req.path));
  if (req.path.empty()) req.path.push_back('/');
  const auto query = u->encoded_query();
  req.query.assign(query.data(), query.size());
  return true;
}

}  // namespace

// The request under way and what is known of it; kept for the next request.
struct RequestFront::State {
  explicit State(const Request& peer) : request(peer) {}

  Request request;
  std::string target;
  std::optional<RequestParser> parser;
  const Route* route = nullptr;
  std::size_t bodyLimit = 0;
  std::size_t emptyLines = 0;  // bytes of empty lines passed over before the request line
  Stage asked = Stage::whole;  // what the last Ready step asked
  Verdict verdict;             // and what the session decided
  bool unreadLeft = false;     // part of the request is never read
};

RequestFront::RequestFront(const Routes& routes, const Request& peer)
    : routes_(routes), state_(std::make_unique<State>(peer)) {}

RequestFront::~RequestFront() = default;

void RequestFront::startRequest() {
  State& s = *state_;
  Request& r = s.request;
  r.method.clear();
  r.path.clear();
  r.query.clear();
  r.targetHost.clear();
  r.headers.clear();
  r.headers.shrink(kKeptHeaderRoom);
  r.body.clear();
  if (r.body.capacity() > kKeptBodyRoom) std::string().swap(r.body);
  r.bodyTooLong = false;
  s.parser.emplace(r, s.target);
  s.parser->header_limit(kHeaderLimit);
  s.parser->body_limit(boost::none);  // the route's limit applies once the header is known
  s.route = nullptr;
  s.bodyLimit = 0;
  s.emptyLines = 0;
  s.verdict.reset();
  s.unreadLeft = false;
}

FrontStep RequestFront::advance(std::string_view& bytes) {
  const bool inBody = phase_ == Phase::body;
  try {
    switch (phase_) {
      case Phase::next:
        startRequest();
        phase_ = Phase::header;
        [[fallthrough]];
      case Phase::header: return readHeader(bytes);
      case Phase::body: return readBody(bytes);
      case Phase::decided: return afterVerdict(bytes);
      case Phase::guardAsked:
      case Phase::answerAsked: break;
    }
    return refuse(500, "Internal Server Error");  // a step asked for before the verdict came
  } catch (const std::length_error&) {
    return inBody ? refuse(400, "Bad Request") : refuse(431, "Request Header Fields Too Large");
  } catch (const std::exception&) {
    return refuse(400, "Bad Request");
  }
}

void RequestFront::decided(Verdict verdict) {
  if (phase_ != Phase::guardAsked && phase_ != Phase::answerAsked) return;
  state_->verdict = std::move(verdict);
  phase_ = Phase::decided;
}

FrontStep RequestFront::readHeader(std::string_view& bytes) {
  State& s = *state_;
  RequestParser& p = *s.parser;
  if (!p.got_some()) {
    // Empty lines before a request line are passed over, up to a header's room.
    while (bytes.size() >= 2 && bytes[0] == '\r' && bytes[1] == '\n') {
      bytes.remove_prefix(2);
      if ((s.emptyLines += 2) > kHeaderLimit) return refuse(400, "Bad Request");
    }
    if (bytes.empty() || bytes == "\r") {
      const bool begun = s.emptyLines > 0 || !bytes.empty();
      return ReadMore{begun ? Wait::header : first_ ? Wait::firstRequest : Wait::nextRequest};
    }
  }
  error_code ec;
  feed(p, bytes, ec);
  if (ec == http::error::header_limit) return refuse(431, "Request Header Fields Too Large");
  if (ec) return refuse(400, "Bad Request");
  if (!p.is_header_done()) {
    const bool begun = p.got_some() || s.emptyLines > 0;
    return ReadMore{begun ? Wait::header : first_ ? Wait::firstRequest : Wait::nextRequest};
  }
  if (const int fault = framingFault(s.request.headers, p.version()))
    return refuse(fault, fault == 501 ? "Not Implemented" : "Bad Request");
  if (!splitTarget(s.target, s.request)) return refuse(400, "Bad Request");
  return routeRequest(bytes);
}

FrontStep RequestFront::routeRequest(std::string_view& bytes) {
  State& s = *state_;
  const bool hasBody = !s.parser->is_done();
  s.route = routes_.find(s.request.path);
  if (!s.route) {
    s.unreadLeft = hasBody;  // the pages take no body: one sent to them is never read
    return ready(Stage::whole);
  }
  s.bodyLimit = s.route->bodyLimit;
  if (s.route->guard == Guard::open) s.bodyLimit = std::min(s.bodyLimit, kStrangerBodyLimit);
  return ready(hasBody ? Stage::guard : Stage::whole);
}

FrontStep RequestFront::ready(Stage stage) {
  State& s = *state_;
  s.asked = stage;
  phase_ = stage == Stage::guard ? Phase::guardAsked : Phase::answerAsked;
  return Ready{s.route, &s.request, stage};
}

FrontStep RequestFront::afterVerdict(std::string_view& bytes) {
  State& s = *state_;
  Verdict verdict = std::move(s.verdict);
  if (s.asked != Stage::guard) {
    if (!verdict) verdict = errorReply(500, "Something went wrong inside Orvane.");
    return answer(std::move(*verdict), s.unreadLeft);
  }
  if (verdict) return answer(std::move(*verdict), true);  // refused: the body is never read

  RequestParser& p = *s.parser;
  const auto announced = p.content_length();
  if (announced && *announced > s.bodyLimit) {
    s.request.bodyTooLong = true;  // not read: the handler sees it as too long
    s.unreadLeft = true;
    return ready(Stage::handler);
  }
  p.body_limit(s.bodyLimit);
  phase_ = Phase::body;
  if (beast::iequals(s.request.header("Expect"), "100-continue")) return SendContinue{p.version()};
  return readBody(bytes);
}

FrontStep RequestFront::readBody(std::string_view& bytes) {
  State& s = *state_;
  RequestParser& p = *s.parser;
  error_code ec;
  feed(p, bytes, ec);
  if (ec == http::error::body_limit) {
    s.request.bodyTooLong = true;
    s.request.body.clear();
    s.unreadLeft = true;
    return ready(Stage::handler);
  }
  if (ec) return refuse(400, "Bad Request");
  if (!p.is_done()) {
    // Body bytes are taken as they come; what waits whole is a chunk's size
    // line or the trailer fields, and those get no more room than a header.
    if (bytes.size() >= kHeaderLimit) return refuse(400, "Bad Request");
    return ReadMore{Wait::body};
  }
  return ready(Stage::handler);
}

FrontStep RequestFront::answer(Reply reply, bool unreadLeft) {
  const RequestParser& p = *state_->parser;
  SendAnswer a{std::move(reply), p.version(), p.head(), After::keepOpen};
  if (unreadLeft) {
    a.after = After::drainThenClose;
  } else if (!p.keep_alive()) {
    a.after = After::close;
  }
  phase_ = Phase::next;
  first_ = false;
  return a;
}

FrontStep RequestFront::refuse(int status, const char* text) {
  const RequestParser* p = state_->parser ? &*state_->parser : nullptr;
  const unsigned version = p && p->is_header_done() ? p->version() : 11u;
  phase_ = Phase::next;
  first_ = false;
  return SendAnswer{textReply(status, text), version, false, After::drainThenClose};
}

}  // namespace orv
