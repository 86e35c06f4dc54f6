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

// The stored connection, or the not-connected sentence.
Result<HomeAssistantConnection> haConn();

// One request to Home Assistant at base with the token; path starts with "/".
// An empty payload sends no body. Gives the reply body or the sentence.
Result<std::string> haDo(const std::string& base, const std::string& token, const std::string& method,
                         const std::string& path, const std::optional<boost::json::value>& payload = {});

// The current state of one entity.
Result<HomeAssistantEntity> haGet(const std::string& entity);

// Runs the service that fits the entity's domain; level is a brightness for lights.
Error haRun(const std::string& entity, const std::string& level);

// Every entity worth choosing, sorted by domain and then name.
Result<std::vector<HomeAssistantItem>> haList();

// Every entity by its id.
Result<std::map<std::string, HomeAssistantEntity>> haAllStates();

// The text a live key shows for an entity's state and unit.
std::string haText(const std::string& entity, const std::string& state, const std::string& unit);

// The part of an entity id before its first point (the whole id when there is none).
std::string haDomain(const std::string& entity);

// The sentence for an entity id Home Assistant does not know.
std::string haNoDevice(const std::string& id);

// A short reason from a transport error: what follows its last ": ", at most 60 bytes.
std::string shortNetErr(const std::string& err);

// A level text such as "30%" as a whole number; none when empty or not whole.
std::optional<std::int64_t> levelNumber(const std::string& level);

}  // namespace orv
