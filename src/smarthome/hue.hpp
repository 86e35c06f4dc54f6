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
#include "net/http_client.hpp"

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

// The Hue bridge client. Its operations on lights take the stored connection
// (none when no bridge is paired) and give the user's sentence when they fail.
class HueBridge {
 public:
  explicit HueBridge(const HttpClient& http) : http_(http) {}

  // One request under "/api/<key>" at the bridge; an empty payload sends no body.
  // Gives the reply body, or the sentence for an unreachable bridge or an error list.
  Result<std::string> request(const HueConnection& connection, const std::string& method, const std::string& path,
                              const std::optional<boost::json::value>& payload = {}) const;

  // Whether a light or room is on.
  Result<bool> fetchState(const std::optional<HueConnection>& connection, const std::string& target) const;

  // Switches a light or room (or recalls a scene); gives the state afterwards.
  Result<bool> switchTarget(const std::optional<HueConnection>& connection, const std::string& target,
                            const std::string& level) const;

  // "All lights", then rooms and zones, lights and scenes, each sorted by name.
  Result<std::vector<HueItem>> listItems(const std::optional<HueConnection>& connection) const;

  Result<HueStates> fetchAllStates(const std::optional<HueConnection>& connection) const;

  // Asks the bridge at the address for a new application key.
  Result<std::string> pair(const std::string& address) const;

  // Addresses of bridges the discovery service at the address knows of (the
  // bridge maker's service when the address is empty); none when it cannot be asked.
  std::vector<std::string> findBridges(const std::string& discoveryAddress) const;

 private:
  const HttpClient& http_;
};

// The base address of a bridge address: no trailing "/", "http://" when it has no scheme.
std::string hueBaseAddress(const std::string& address);

Result<HueTarget> parseHueTarget(const std::string& target);

// A level text as a bridge brightness from 1 to 254; none when it is no whole number.
std::optional<int> hueBrightness(const std::string& level);

// The sentence for a light, room or scene the bridge does not know (any more).
inline constexpr const char* kHueGone =
    "That Hue light, room or scene no longer exists. Edit the key and choose another.";

// The bridge maker's public discovery service, used when the settings name none.
inline constexpr const char* kHueDiscovery = "https://discovery.meethue.com/";

}  // namespace orv
