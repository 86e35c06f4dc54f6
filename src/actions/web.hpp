#pragma once
// Web actions: one HTTP request written by the user.
#include <chrono>
#include <string>

#include "net/http_client.hpp"
#include "os/result.hpp"

namespace orv {

// What a web action got: the answer's body (also of an answer with status 400
// or above, which counts as a failure) and how it went.
struct WebAnswer {
  std::string body;
  Result<> outcome;
};

// Sends the request. The limit covers the whole exchange (12 seconds in the
// product; tests pass a shorter one).
WebAnswer callWeb(const HttpClient& http, const std::string& method, const std::string& url, const std::string& body,
                  const std::string& headers, std::chrono::milliseconds limit = std::chrono::seconds(12));

}  // namespace orv
