#pragma once
// Who is asking: this computer, a paired device, or nobody we know.
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/settings.hpp"
#include "core/store.hpp"
#include "server/http.hpp"

namespace orv {

// True when the request comes over a loopback connection and names
// 127.0.0.1, localhost or [::1] as its host.
bool isLocal(const Request& req);

// True for a request from this computer's browser that was started by a page
// of another site: an Origin other than Orvane's own local addresses, or
// Sec-Fetch-Site cross-site or same-site. Such requests may not act here.
bool fromForeignPage(const Request& req);

// The paired device the request's key names (X-ORV-Key, else the "key" query
// value), or none.
Device* findDevice(Settings& settings, const Request& req);

// This computer, or a paired device (whose last-seen time is then updated).
bool isPairedOrLocal(Store& store, const Clock& clock, const Request& req);

// Compares two secrets without leaking where they differ through timing.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace orv
