#pragma once
// The Home Assistant client: the stored connection, one request routine with
// its sentences, and the operations keys, the refresh loop and the editor use.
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

// An entity as Home Assistant reports it.
struct HomeAssistantAttributes {
  std::string name;  // "friendly_name"
  std::string unit;  // "unit_of_measurement"
};
struct HomeAssistantEntity {
  std::string id;
  std::string state;
  HomeAssistantAttributes attributes;
};

// One entity as listed for choosing in the editor.
struct HomeAssistantItem {
  std::string id;
  std::string name;
  std::string domain;
  std::string state;
  std::string unit;
};

namespace json {
template <>
struct Fields<HomeAssistantAttributes> {
  static constexpr auto list = std::make_tuple(field("friendly_name", &HomeAssistantAttributes::name),
                                               field("unit_of_measurement", &HomeAssistantAttributes::unit));
};
template <>
struct Fields<HomeAssistantEntity> {
  static constexpr auto list =
      std::make_tuple(field("entity_id", &HomeAssistantEntity::id), field("state", &HomeAssistantEntity::state),
                      field("attributes", &HomeAssistantEntity::attributes));
};
template <>
struct Fields<HomeAssistantItem> {
  static constexpr auto list = std::make_tuple(
      field("id", &HomeAssistantItem::id), field("name", &HomeAssistantItem::name), field("domain", &HomeAssistantItem::domain),
      field("state", &HomeAssistantItem::state), field("unit", &HomeAssistantItem::unit));
};
}  // namespace json

// The Home Assistant client. Its operations take the stored connection
// (none when Home Assistant is not connected) and give the user's sentence
// when they fail.
class HomeAssistant {
 public:
  explicit HomeAssistant(const HttpClient& http) : http_(http) {}

  // One request to Home Assistant at the connection's address with its token;
  // path starts with "/". An empty payload sends no body. Gives the reply body.
  Result<std::string> request(const HomeAssistantConnection& connection, const std::string& method,
                              const std::string& path, const std::optional<boost::json::value>& payload = {}) const;

  // The current state of one entity.
  Result<HomeAssistantEntity> fetchEntity(const std::optional<HomeAssistantConnection>& connection,
                                          const std::string& entity) const;

  // Runs the service that fits the entity's domain; level is a brightness for lights.
  Result<> runService(const std::optional<HomeAssistantConnection>& connection, const std::string& entity,
                      const std::string& level) const;

  // Every entity worth choosing, sorted by domain and then name.
  Result<std::vector<HomeAssistantItem>> listItems(const std::optional<HomeAssistantConnection>& connection) const;

  // Every entity by its id.
  Result<std::map<std::string, HomeAssistantEntity>> fetchAllStates(
      const std::optional<HomeAssistantConnection>& connection) const;

 private:
  Result<std::vector<HomeAssistantEntity>> fetchEntities(const std::optional<HomeAssistantConnection>& connection) const;

  const HttpClient& http_;
};

// The text a live key shows for an entity's state and unit.
std::string entityText(const std::string& entity, const std::string& state, const std::string& unit);

// The part of an entity id before its first point (the whole id when there is none).
std::string entityDomain(const std::string& entity);

// The sentence for an entity id Home Assistant does not know.
std::string noDeviceSentence(const std::string& id);

// A short reason from a transport error: what follows its last ": ", at most 60 bytes.
std::string shortNetworkReason(const std::string& error);

// A level text such as "30%" as a whole number; none when empty or not whole.
std::optional<std::int64_t> parseLevel(const std::string& level);

}  // namespace orv
