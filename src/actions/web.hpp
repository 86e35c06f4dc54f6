#pragma once
// Web actions: one HTTP request written by the user.
#include <chrono>
#include <string>

#include "os/result.hpp"

namespace orv {

// Sends the request and gives the answer's body. An answer with status 400 or
// above gives both the body and an error. The limit covers the whole exchange
// (12 seconds in the product; tests pass a shorter one).
Result<std::string> webCall(const std::string& method, const std::string& url, const std::string& body,
                            const std::string& hdr, std::chrono::milliseconds limit = std::chrono::seconds(12));

}  // namespace orv
