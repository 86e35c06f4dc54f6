#pragma once
// The field tables of the JSON layer: every record declares one table (JSON
// name, member, left out when empty) that drives both reading and writing.
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace orv {

// A list that remembers whether it is absent (JSON null) or present but empty.
// A default list is absent; a list that holds or held items from a constructor
// or from JSON is present. Call present() to make an emptied list write as [].
template <class T>
struct List : std::vector<T> {
  bool isNull = true;
  List() = default;
  List(std::initializer_list<T> items) : std::vector<T>(items), isNull(false) {}
  explicit List(std::vector<T> items) : std::vector<T>(std::move(items)), isNull(false) {}
  // Makes the list present (written as [] when empty).
  List& present() {
    isNull = false;
    return *this;
  }
  bool writesNull() const { return this->empty() && isNull; }
  bool operator==(const List& o) const {
    return static_cast<const std::vector<T>&>(*this) == static_cast<const std::vector<T>&>(o) &&
           writesNull() == o.writesNull();
  }
};

namespace json {

template <class C, class M>
struct Field {
  std::string_view name;
  M C::*member;
  bool omitEmpty;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member, bool omitEmpty = false) {
  return {name, member, omitEmpty};
}

// Specialise with `static constexpr auto list = std::make_tuple(field(...), ...);`
template <class T>
struct Fields;

template <class T>
concept Record = requires { Fields<T>::list; };

// Whether two member names are the same, ignoring ASCII letter case.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace json
}  // namespace orv
