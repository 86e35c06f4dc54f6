#include "actions/web.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "net/http_client.hpp"

namespace orv {

namespace {

// The canonical form of a header name: "content-TYPE" becomes "Content-Type".
std::string canonicalHeader(const std::string& name) {
  std::string out = name;
  bool up = true;
  for (char& c : out) {
    if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!up && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    up = c == '-';
  }
  return out;
}

// A header name is a token: visible ASCII without separators.
bool isToken(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return c > 32 && c < 127 && std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) == std::string_view::npos;
  });
}

// A header value may not break the request into more lines.
bool isValue(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == 0; });
}

// The address with the characters an address may not hold as they are
// (spaces, non-ASCII letters, quotes and the like) percent-encoded, as a
// browser sends what the user typed.
std::string encodeLoosely(const std::string& address) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

void setHeader(Headers& h, const std::string& name, const std::string& value) {
  for (auto& [n, v] : h) {
    if (n == name) {
      v = value;
      return;
    }
  }
  h.emplace_back(name, value);
}

}  // namespace

WebAnswer callWeb(const HttpClient& http, const std::string& rawMethod, const std::string& rawURL,
                  const std::string& body, const std::string& hdr, std::chrono::milliseconds limit) {
  std::string address = trimSpace(rawURL);
  if (address.empty()) return {"", fail("no web address")};
  if (address.find("://") == std::string::npos) address = "http://" + address;

  const std::string encoded = encodeLoosely(address);
  auto parsed = boost::urls::parse_uri(encoded);
  std::string host;
  if (parsed) {
    const std::string scheme = lowerASCII(std::string(parsed->scheme()));
    if (scheme == "http" || scheme == "https") host = std::string(parsed->encoded_host_and_port());
    // A host must be written as it is: no spaces or other escaped characters.
    if (parsed->encoded_host().empty() || host.find('%') != std::string::npos) host.clear();
  }
  if (host.empty()) return {"", fail("that web address is not valid: " + address)};

  std::string method = upperASCII(trimSpace(rawMethod));
  if (method.empty()) method = body.empty() ? "GET" : "POST";
  static const std::vector<std::string> allowed{"GET", "PUT", "POST", "PATCH", "DELETE"};
  if (std::find(allowed.begin(), allowed.end(), method) == allowed.end()) return {"", fail("unknown method " + method)};

  HttpRequest req;
  req.method = method;
  req.url = encoded;
  req.body = body;
  req.limit = limit;
  req.keepPartialBody = true;  // a body that breaks off still counts as the answer
  if (!body.empty()) {
    const std::string t = trimSpace(body);
    const bool json = !t.empty() && (t[0] == '{' || t[0] == '[');
    setHeader(req.headers, "Content-Type", json ? "application/json" : "text/plain; charset=utf-8");
  }
  std::size_t start = 0;
  while (start <= hdr.size()) {
    auto nl = hdr.find('\n', start);
    if (nl == std::string::npos) nl = hdr.size();
    const std::string line = hdr.substr(start, nl - start);
    start = nl + 1;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = trimSpace(line.substr(0, colon));
    if (name.empty()) continue;
    const std::string value = trimSpace(line.substr(colon + 1));
    if (!isToken(name) || !isValue(value)) return {"", fail("that header line is not valid: " + name)};
    setHeader(req.headers, canonicalHeader(name), value);
  }

  auto resp = http.send(req);
  if (!resp && resp.error() == kOwnPortRefused) return {"", fail(resp.error())};
  if (!resp) return {"", fail("could not reach " + host + ": check the address and that it is on")};
  if (resp->status < 400) return {std::move(resp->body), {}};
  return {std::move(resp->body), fail(host + " answered " + resp->statusLine)};
}

}  // namespace orv
