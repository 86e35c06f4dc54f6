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
  std::int64_t G = 0;  // page index
  std::int64_t R = 0;  // row
  std::int64_t C = 0;  // column

  bool operator==(const Home&) const = default;
};

// What a key press does; the kind "t" decides which members count.
struct Action {
  std::string T;
  std::string Path;
  std::string URL;
  std::string Text;
  bool Enter = false;
  std::string Key;
  List<std::string> Mods;
  std::string Media;
  std::int64_t Ms = 0;
  List<Action> Steps;
  std::string To;
  std::string Name;
  std::string Off;
  std::string Status;
  std::int64_t Poll = 0;
  std::string Via;
  std::string Method;
  std::string Hdr;

  bool operator==(const Action&) const = default;
};

struct Key {
  std::string ID;
  std::int64_t Slot = 0;
  std::string Label;
  std::string Icon;
  std::string Color;
  std::string Live;
  std::int64_t Secs = 0;
  std::string Sc;
  bool Fill = false;
  std::string Style;
  std::optional<orv::Home> Home;
  std::optional<orv::Action> Action;

  bool operator==(const Key&) const = default;
};

struct Page {
  List<orv::Key> Keys;
  std::string Style;

  bool operator==(const Page&) const = default;
};

struct Profile {
  std::string ID;
  std::string Name;
  std::string Color;
  std::int64_t Cols = 0;
  std::int64_t Rows = 0;
  List<std::string> Apps;
  List<Page> Pages;

  bool operator==(const Profile&) const = default;
};

struct Deck {
  std::int64_t Version = 0;
  List<Profile> Profiles;
  bool Follow = false;
  std::string Saved;

  bool operator==(const Deck&) const = default;
};

namespace json {
template <>
struct Fields<Home> {
  static constexpr auto list =
      std::make_tuple(field("g", &Home::G), field("r", &Home::R), field("c", &Home::C));
};

template <>
struct Fields<Action> {
  static constexpr auto list = std::make_tuple(
      field("t", &Action::T), field("path", &Action::Path, true), field("url", &Action::URL, true),
      field("text", &Action::Text, true), field("enter", &Action::Enter, true),
      field("key", &Action::Key, true), field("mods", &Action::Mods, true),
      field("media", &Action::Media, true), field("ms", &Action::Ms, true),
      field("steps", &Action::Steps, true), field("to", &Action::To, true),
      field("name", &Action::Name, true), field("off", &Action::Off, true),
      field("status", &Action::Status, true), field("poll", &Action::Poll, true),
      field("via", &Action::Via, true), field("method", &Action::Method, true),
      field("hdr", &Action::Hdr, true));
};

template <>
struct Fields<Key> {
  static constexpr auto list = std::make_tuple(
      field("id", &Key::ID), field("slot", &Key::Slot), field("label", &Key::Label),
      field("icon", &Key::Icon, true), field("color", &Key::Color, true),
      field("live", &Key::Live, true), field("secs", &Key::Secs, true),
      field("sc", &Key::Sc, true), field("fill", &Key::Fill, true),
      field("style", &Key::Style, true), field("home", &Key::Home, true),
      field("action", &Key::Action, true));
};

template <>
struct Fields<Page> {
  static constexpr auto list =
      std::make_tuple(field("keys", &Page::Keys), field("style", &Page::Style, true));
};

template <>
struct Fields<Profile> {
  static constexpr auto list = std::make_tuple(
      field("id", &Profile::ID), field("name", &Profile::Name),
      field("color", &Profile::Color, true), field("cols", &Profile::Cols),
      field("rows", &Profile::Rows), field("apps", &Profile::Apps, true),
      field("pages", &Profile::Pages));
};

template <>
struct Fields<Deck> {
  static constexpr auto list =
      std::make_tuple(field("version", &Deck::Version), field("profiles", &Deck::Profiles),
                      field("follow", &Deck::Follow), field("saved", &Deck::Saved, true));
};
}  // namespace json

}  // namespace orv
