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
const Device* findDevice(const Settings& settings, const Request& req);

// This computer, or a paired device (whose last-seen time is then stamped).
// Reads the settings only: polls never wait for one another.
bool isPairedOrLocal(const Store& store, const Clock& clock, const Request& req);
// The same without waiting: none while a change holds the state lock.
std::optional<bool> isPairedOrLocalNow(const Store& store, const Clock& clock, const Request& req);

// Compares two secrets without leaking where they differ through timing.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace orv
