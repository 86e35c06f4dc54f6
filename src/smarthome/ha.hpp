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
struct haAttr {
  std::string Name;  // "friendly_name"
  std::string Unit;  // "unit_of_measurement"
};
struct haEntity {
  std::string ID;
  std::string State;
  haAttr Attr;
};

// One entity as listed for choosing in the editor.
struct HAItem {
  std::string ID;
  std::string Name;
  std::string Domain;
  std::string State;
  std::string Unit;
};

namespace json {
template <>
struct Fields<haAttr> {
  static constexpr auto list = std::make_tuple(field("friendly_name", &haAttr::Name),
                                               field("unit_of_measurement", &haAttr::Unit));
};
template <>
struct Fields<haEntity> {
  static constexpr auto list =
      std::make_tuple(field("entity_id", &haEntity::ID), field("state", &haEntity::State),
                      field("attributes", &haEntity::Attr));
};
template <>
struct Fields<HAItem> {
  static constexpr auto list = std::make_tuple(
      field("id", &HAItem::ID), field("name", &HAItem::Name), field("domain", &HAItem::Domain),
      field("state", &HAItem::State), field("unit", &HAItem::Unit));
};
}  // namespace json

// The stored connection, or the not-connected sentence.
Result<HAConn> haConn();

// One request to Home Assistant at base with the token; path starts with "/".
// An empty payload sends no body. Gives the reply body or the sentence.
Result<std::string> haDo(const std::string& base, const std::string& token, const std::string& method,
                         const std::string& path, const std::optional<boost::json::value>& payload = {});

// The current state of one entity.
Result<haEntity> haGet(const std::string& entity);

// Runs the service that fits the entity's domain; level is a brightness for lights.
Error haRun(const std::string& entity, const std::string& level);

// Every entity worth choosing, sorted by domain and then name.
Result<std::vector<HAItem>> haList();

// Every entity by its id.
Result<std::map<std::string, haEntity>> haAllStates();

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
