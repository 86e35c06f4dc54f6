#pragma once
// One running instance, and the port it serves on.
#include <chrono>
#include <cstdint>

#include "core/log.hpp"
#include "core/store.hpp"
#include "net/http_client.hpp"
#include "os/result.hpp"

namespace orv {

// A bound listening socket and its port.
struct Listener {
  int socket = -1;
  std::int64_t port = 0;
};

// Fails with "already running" when an instance answers on the configured
// port; otherwise binds the first free port of twenty from the configured one
// (saving a moved port in the settings) and gives the listening socket.
Result<Listener> claimPort(Store& store, const HttpClient& http, Log& log,
                           std::chrono::milliseconds probeLimit = std::chrono::milliseconds(800));

}  // namespace orv
