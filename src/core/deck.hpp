#pragma once
// The layout records and their JSON form, the same in "deck.json", in
// backups, in exported layout files and over HTTP.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace orv {

// Where a key stood before a change of the grid size moved it.
struct Home {
  std::int64_t page = 0;  // page index
  std::int64_t row = 0;
  std::int64_t column = 0;

  bool operator==(const Home&) const = default;
};

// What a key press does; the kind ("t") decides which members count.
struct Action {
  std::string kind;
  std::string path;               // an app, file or folder
  std::string url;                // an address to open or call
  std::string text;               // text to type, a body, a Shortcut's input or a level
  bool enter = false;             // Return after the text
  std::string key;                // a key name
  List<std::string> modifiers;
  std::string media;              // a media key name
  std::int64_t milliseconds = 0;  // a wait
  List<Action> steps;
  std::string target;             // the page or profile to show
  std::string name;               // a Shortcut, entity or Hue target
  std::string offShortcut;        // the Shortcut that switches off, when there are two
  std::string statusShortcut;     // the Shortcut that tells the state
  std::int64_t pollSeconds = 0;   // seconds between state refreshes
  std::string via;                // "ha" or "hue" for an on / off key of those systems
  std::string method;             // of a web request
  std::string headers;            // of a web request, one "Name: value" per line

  bool operator==(const Action&) const = default;
};

struct Key {
  std::string id;
  std::int64_t slot = 0;
  std::string label;
  std::string icon;
  std::string color;
  std::string live;
  std::int64_t seconds = 0;  // a live key's refresh interval, or a timer
  std::string shortcut;      // a live key's Shortcut or Home Assistant entity
  bool fill = false;
  std::string style;
  std::optional<Home> home;
  bool repeat = false;  // pressed again and again while held; for a single key or media key
  std::optional<Action> action;

  bool operator==(const Key&) const = default;
};

struct Page {
  List<Key> keys;
  std::string style;

  bool operator==(const Page&) const = default;
};

struct Profile {
  std::string id;
  std::string name;
  std::string color;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  List<std::string> apps;
  List<Page> pages;

  bool operator==(const Profile&) const = default;
};

struct Deck {
  std::int64_t version = 0;
  List<Profile> profiles;
  bool follow = false;
  std::string saved;

  bool operator==(const Deck&) const = default;
};

namespace json {
template <>
struct Fields<Home> {
  static constexpr auto list =
      std::make_tuple(field("g", &Home::page), field("r", &Home::row), field("c", &Home::column));
};

template <>
struct Fields<Action> {
  static constexpr auto list = std::make_tuple(
      field("t", &Action::kind), field("path", &Action::path, true), field("url", &Action::url, true),
      field("text", &Action::text, true), field("enter", &Action::enter, true),
      field("key", &Action::key, true), field("mods", &Action::modifiers, true),
      field("media", &Action::media, true), field("ms", &Action::milliseconds, true),
      field("steps", &Action::steps, true), field("to", &Action::target, true),
      field("name", &Action::name, true), field("off", &Action::offShortcut, true),
      field("status", &Action::statusShortcut, true), field("poll", &Action::pollSeconds, true),
      field("via", &Action::via, true), field("method", &Action::method, true),
      field("hdr", &Action::headers, true));
};

template <>
struct Fields<Key> {
  static constexpr auto list = std::make_tuple(
      field("id", &Key::id), field("slot", &Key::slot), field("label", &Key::label),
      field("icon", &Key::icon, true), field("color", &Key::color, true),
      field("live", &Key::live, true), field("secs", &Key::seconds, true),
      field("sc", &Key::shortcut, true), field("fill", &Key::fill, true),
      field("style", &Key::style, true), field("home", &Key::home, true),
      field("repeat", &Key::repeat, true), field("action", &Key::action, true));
};

template <>
struct Fields<Page> {
  static constexpr auto list =
      std::make_tuple(field("keys", &Page::keys), field("style", &Page::style, true));
};

template <>
struct Fields<Profile> {
  static constexpr auto list = std::make_tuple(
      field("id", &Profile::id), field("name", &Profile::name),
      field("color", &Profile::color, true), field("cols", &Profile::columns),
      field("rows", &Profile::rows), field("apps", &Profile::apps, true),
      field("pages", &Profile::pages));
};

template <>
struct Fields<Deck> {
  static constexpr auto list =
      std::make_tuple(field("version", &Deck::version), field("profiles", &Deck::profiles),
                      field("follow", &Deck::follow), field("saved", &Deck::saved, true));
};
}  // namespace json

}  // namespace orv
