#pragma once
// The settings record kept in "settings.json".
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace orv {

// A paired tablet or phone.
struct Device {
  std::string Key;    // the device's secret; its first 8 characters are its public id
  std::string Name;
  std::string Added;  // RFC 3339, local time, whole seconds
  std::string Seen;   // last authenticated request; kept in memory until the next write

  bool operator==(const Device&) const = default;
};

struct HAConn {
  std::string URL;
  std::string Token;

  bool operator==(const HAConn&) const = default;
};

struct HueConn {
  std::string IP;
  std::string Key;

  bool operator==(const HueConn&) const = default;
};

struct Settings {
  std::int64_t Port = 0;
  List<Device> Devices;
  std::string PairCode;
  std::string ShortCode;
  std::optional<HAConn> HA;
  std::optional<HueConn> Hue;
  // Address of the Hue discovery service; the bridge maker's public one when empty.
  std::string HueDiscovery;

  bool operator==(const Settings&) const = default;
};

inline constexpr std::int64_t kDefaultPort = 8851;

namespace json {
template <>
struct Fields<Device> {
  static constexpr auto list =
      std::make_tuple(field("key", &Device::Key), field("name", &Device::Name),
                      field("added", &Device::Added), field("seen", &Device::Seen, true));
};

template <>
struct Fields<HAConn> {
  static constexpr auto list =
      std::make_tuple(field("url", &HAConn::URL), field("token", &HAConn::Token));
};

template <>
struct Fields<HueConn> {
  static constexpr auto list =
      std::make_tuple(field("ip", &HueConn::IP), field("key", &HueConn::Key));
};

template <>
struct Fields<Settings> {
  static constexpr auto list = std::make_tuple(
      field("port", &Settings::Port), field("devices", &Settings::Devices),
      field("pairCode", &Settings::PairCode), field("shortCode", &Settings::ShortCode),
      field("ha", &Settings::HA, true), field("hue", &Settings::Hue, true),
      field("hueDiscovery", &Settings::HueDiscovery, true));
};
}  // namespace json

}  // namespace orv
