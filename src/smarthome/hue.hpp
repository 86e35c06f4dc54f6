#pragma once
// The Hue bridge client (the bridge's first REST interface, with the
// application key in the path): targets, one request routine with its
// sentences, pairing, discovery and the operations keys and the editor use.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/result.hpp"
#include "core/json.hpp"
#include "core/settings.hpp"

namespace orv {

// One light, room or scene as listed for choosing in the editor.
struct HueItem {
  std::string id;    // the target: "light:3", "group:1", "scene:abc"
  std::string name;
  std::string kind;  // "Light", "Room" or "Scene"
};

// A target split into its kind ("light", "group" or "scene") and the bridge's id.
struct HueTarget {
  std::string kind;
  std::string id;
};

// Light id to on, and group id to whether any of its lights is on ("0": all lights).
struct HueStates {
  std::map<std::string, bool> lights;
  std::map<std::string, bool> groups;
};

namespace json {
template <>
struct Fields<HueItem> {
  static constexpr auto list = std::make_tuple(field("id", &HueItem::id), field("name", &HueItem::name),
                                               field("kind", &HueItem::kind));
};
}  // namespace json

// The stored bridge connection, or the not-paired sentence.
Result<HueConnection> hueConn();

// The base address of a bridge address: no trailing "/", "http://" when it has no scheme.
std::string hueBase(const std::string& address);

// One request under "/api/<key>" at the bridge; an empty payload sends no body.
// Gives the reply body, or the sentence for an unreachable bridge or an error list.
Result<std::string> hueDo(const std::string& address, const std::string& key, const std::string& method,
                          const std::string& path, const std::optional<boost::json::value>& payload = {});

Result<HueTarget> hueSplit(const std::string& target);

// Whether a light or room is on.
Result<bool> hueState(const std::string& target);

// A level text as a bridge brightness from 1 to 254; none when it is no whole number.
std::optional<int> hueLevel(const std::string& level);

// Switches a light or room (or recalls a scene); gives the state afterwards.
Result<bool> hueRun(const std::string& target, const std::string& level);

// "All lights", then rooms and zones, lights and scenes, each sorted by name.
Result<std::vector<HueItem>> hueList();

Result<HueStates> hueAllStates();

// Asks the bridge at the address for a new application key.
Result<std::string> huePair(const std::string& address);

// Addresses of bridges the discovery service knows of; empty when it cannot be asked.
std::vector<std::string> hueFind();

// The sentence for a light, room or scene the bridge does not know (any more).
inline constexpr const char* kHueGone =
    "That Hue light, room or scene no longer exists. Edit the key and choose another.";

// The bridge maker's public discovery service, used when the settings name none.
inline constexpr const char* kHueDiscovery = "https://discovery.meethue.com/";

}  // namespace orv
