#pragma once
// What a paired tablet or phone uses while it shows the keys.
#include "server/http.hpp"

namespace orv {

// "/api/deck": the layout, the system word and the version.
Reply deckAnswer(const Request& req);
// "/api/press": {"p": profile id, "g": page index, "k": key id} runs the key.
Reply pressKey(const Request& req);
// "/api/state": the app in front, CPU, battery, saved stamp, time and switch states.
Reply stateAnswer(const Request& req);
// "/api/icon?path=...": an app's icon as PNG.
Reply appIcon(const Request& req);

}  // namespace orv
