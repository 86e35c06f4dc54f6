#pragma once
// The settings record kept in "settings.json".
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace orv {

// When a device last made a request during this run. Its requests stamp it
// while they only read the settings, so a poll never waits to write them; the
// time becomes the device's "seen" text when the settings are written or shown.
class LastSeen {
 public:
  LastSeen() = default;
  LastSeen(const LastSeen& other) noexcept : ticks_(other.ticks_.load(std::memory_order_relaxed)) {}
  LastSeen& operator=(const LastSeen& other) noexcept {
    ticks_.store(other.ticks_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  // Any reader of the device may stamp it.
  void stamp(TimePoint t) const noexcept { ticks_.store(t.time_since_epoch().count(), std::memory_order_relaxed); }
  // None until a request stamped it.
  std::optional<TimePoint> time() const noexcept {
    const auto ticks = ticks_.load(std::memory_order_relaxed);
    if (ticks == 0) return std::nullopt;
    return TimePoint(TimePoint::duration(ticks));
  }
  bool operator==(const LastSeen& other) const noexcept { return time() == other.time(); }

 private:
  mutable std::atomic<TimePoint::rep> ticks_{0};
};

// A paired tablet or phone.
struct Device {
  std::string key;    // the device's secret; its first 8 characters are its public id
  std::string name;
  std::string added;  // RFC 3339, local time, whole seconds
  std::string seen;   // last authenticated request as stored; `lastSeen` is newer when set
  LastSeen lastSeen;  // not stored itself: written into `seen`

  bool operator==(const Device&) const = default;
};

// The device's last authenticated request as RFC 3339 (local time, whole
// seconds): this run's when there was one, else the stored one.
inline std::string seenText(const Device& d) {
  const auto t = d.lastSeen.time();
  return t ? rfc3339(*t) : d.seen;
}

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
