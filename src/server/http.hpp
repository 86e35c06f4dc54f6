#pragma once
// Requests and answers as the route handlers see them: plain types, no HTTP
// library. The server fills a Request, a handler gives back a Reply.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "core/json.hpp"

namespace orv {

// A request's header fields as received, in one buffer that the next request
// on the same connection reuses.
class HeaderFields {
 public:
  void clear() {
    text_.clear();
    spans_.clear();
  }
  void add(std::string_view name, std::string_view value);
  // The first value of a field (name without regard to case); empty when absent.
  std::string_view find(std::string_view name) const;
  std::size_t size() const { return spans_.size(); }
  std::string_view name(std::size_t i) const { return {text_.data() + spans_[i].nameAt, spans_[i].nameSize}; }
  std::string_view value(std::size_t i) const { return {text_.data() + spans_[i].valueAt, spans_[i].valueSize}; }
  // Lets go of the room a very large header took.
  void shrink(std::size_t keep);

 private:
  struct Span {
    std::uint32_t nameAt, nameSize, valueAt, valueSize;
  };
  std::string text_;
  std::vector<Span> spans_;
};

struct Request {
  std::string method;  // as sent: "GET", "POST", ...
  std::string path;    // percent-decoded, without the query
  std::string query;   // the raw query, without "?"
  HeaderFields headers;
  std::string targetHost;  // the authority of an absolute-form target ("http://host/path")
  std::string body;
  bool bodyTooLong = false;   // the body passed the route's limit and was not read
  std::string peer;           // the connection's remote address
  bool peerLoopback = false;  // that address is 127.0.0.0/8 or ::1 (also in IPv6 form)
  int localPort = 0;          // the port the connection came in on

  // The first value of a header (name without regard to case); empty when absent.
  std::string_view header(std::string_view name) const { return headers.find(name); }
  // The host the request names: its absolute-form target's, else its Host header's.
  std::string_view host() const { return targetHost.empty() ? header("Host") : std::string_view(targetHost); }
  // The first value of a query parameter, decoded; "" when absent.
  std::string param(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string contentType;
  std::string cacheControl;
  std::string location;  // for redirects
  std::string etag;      // a strong validator of the body, quoted
  std::string body;
};

// An ad-hoc JSON answer; members come out in alphabetical order.
using JsonObject = std::map<std::string, boost::json::value>;

// A JSON answer: compact JSON and a line break, not to be cached.
template <class T>
Reply jsonReply(int status, const T& value) {
  Reply r;
  r.status = status;
  r.contentType = "application/json; charset=utf-8";
  r.cacheControl = "no-store";
  json::Writer w;
  w.out().reserve(512);  // most answers fit: one allocation
  json::write(w, value);
  w.out().push_back('\n');
  r.body = std::move(w.out());
  return r;
}

// The request's JSON body read loosely: members that are missing or cannot be
// read stay empty (all of them when the body was too long), and the handler's
// own checks answer for them.
// With limits, lists of the members they name keep only so many items.
template <class T>
T requestBody(const Request& req, const json::KeepLimits* limits = nullptr) {
  T in{};
  if (!req.bodyTooLong) json::decodeLoosely(req.body, in, limits);
  return in;
}

// {"error": sentence} with the status.
Reply errorReply(int status, const std::string& sentence);
// {"ok": true}
Reply okReply();

// A plain-text answer: the message and a line break.
Reply textReply(int status, const std::string& message);

}  // namespace orv
