#pragma once
// What a paired tablet or phone uses while it shows the keys.
#include "server/http.hpp"

namespace orv {

// "/api/deck": the layout, the system word and the version.
Reply deckAnswer(const Request& req);

}  // namespace orv
