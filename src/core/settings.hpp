#pragma once
// The settings record kept in "settings.json".
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace orv {

// A paired tablet or phone.
struct Device {
  std::string key;    // the device's secret; its first 8 characters are its public id
  std::string name;
  std::string added;  // RFC 3339, local time, whole seconds
  std::string seen;   // last authenticated request; kept in memory until the next write

  bool operator==(const Device&) const = default;
};

struct HomeAssistantConnection {
  std::string url;
  std::string token;

  bool operator==(const HomeAssistantConnection&) const = default;
};

struct HueConnection {
  std::string ip;
  std::string key;

  bool operator==(const HueConnection&) const = default;
};

struct Settings {
  std::int64_t port = 0;
  List<Device> devices;
  std::string pairCode;
  std::string shortCode;
  std::optional<HomeAssistantConnection> homeAssistant;
  std::optional<HueConnection> hue;
  // Address of the Hue discovery service; the bridge maker's public one when empty.
  std::string hueDiscovery;
  // The desktop's token for the user's consent to key presses (a Wayland
  // desktop that remembers consent); a secret, never logged.
  std::string inputToken;

  bool operator==(const Settings&) const = default;
};

inline constexpr std::int64_t kDefaultPort = 8851;

namespace json {
template <>
struct Fields<Device> {
  static constexpr auto list =
      std::make_tuple(field("key", &Device::key), field("name", &Device::name),
                      field("added", &Device::added), field("seen", &Device::seen, true));
};

template <>
struct Fields<HomeAssistantConnection> {
  static constexpr auto list =
      std::make_tuple(field("url", &HomeAssistantConnection::url), field("token", &HomeAssistantConnection::token));
};

template <>
struct Fields<HueConnection> {
  static constexpr auto list =
      std::make_tuple(field("ip", &HueConnection::ip), field("key", &HueConnection::key));
};

template <>
struct Fields<Settings> {
  static constexpr auto list = std::make_tuple(
      field("port", &Settings::port), field("devices", &Settings::devices),
      field("pairCode", &Settings::pairCode), field("shortCode", &Settings::shortCode),
      field("ha", &Settings::homeAssistant, true), field("hue", &Settings::hue, true),
      field("hueDiscovery", &Settings::hueDiscovery, true), field("inputToken", &Settings::inputToken, true));
};
}  // namespace json

}  // namespace orv
