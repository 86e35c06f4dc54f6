#pragma once
// The one outgoing HTTP client, shared by web actions, Home Assistant, the Hue
// bridge, Hue discovery and the start-up probe. TLS certificates are verified,
// redirects followed, no cookies kept; each exchange has one overall limit.
// Once the program serves, no exchange reaches its own port on this computer.
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "os/result.hpp"

namespace orv {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::string body;  // sent when not empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds limit{12000};  // the whole exchange, redirects included
  std::size_t maxBody = 1 << 20;          // bytes of the answer's body kept; the rest is not read
  // When the answer's header has arrived and reading its body then fails (the
  // connection breaks, the limit passes), give the answer with what was read
  // instead of an error.
  bool keepPartialBody = false;
};

struct HttpResponse {
  int status = 0;
  std::string statusLine;  // the code, a space and the reason phrase: "404 Not Found"
  std::string body;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request. It fails when no answer came: the sentence says why
  // and ends in ": " and a short reason ("Couldn't resolve host name"), or is
  // kOwnPortRefused; an answer with any status is a success here.
  Result<HttpResponse> send(const HttpRequest& request) const;

  // From now on, refuses to connect to the port on any address of this
  // computer (the port this program serves on, where a request made for a
  // web key would pass as one from this computer). The address checked is the
  // one each connection, redirects included, is about to be made to, after
  // name resolution and before a byte is sent. 0 refuses nothing.
  void refuseOwnPort(int port) { ownPort_ = port; }

 private:
  std::atomic<int> ownPort_{0};
};

// The failure of an exchange that would have reached this program itself.
inline constexpr const char* kOwnPortRefused = "web keys cannot call Orvane itself";

// Escapes text as one path segment: "/", "%", "?", "#" and the like are
// percent-encoded, and a segment of dots only is escaped whole so that it
// cannot step up the path.
std::string escapePathSegment(const std::string& text);

// Whether a request can be made to the address (an absolute address with a host).
bool isValidAddress(const std::string& url);

}  // namespace orv
