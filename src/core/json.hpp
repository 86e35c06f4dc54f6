#pragma once
// The one JSON layer: every record declares one field table (JSON name, member,
// left out when empty) that drives both reading and writing.
//
// Reading (core/json_read.hpp): member names match exactly, else ignoring ASCII
// case; unknown members are skipped; a member of the wrong type stays as it was
// and the rest is still read (the result says decoding failed); text that is
// not JSON changes nothing.
// Writing: members in table order; left-out members omitted when empty; maps in
// ascending key order; an absent (null) list is written as null.
#include <boost/json/value.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json_fields.hpp"
#include "core/json_read.hpp"

namespace orv::json {

// ---- writing -------------------------------------------------------------

class Writer {
 public:
  // indent 0 writes compactly; otherwise that many spaces per level.
  explicit Writer(int indent = 0) : indent_(indent) { stack_.reserve(8); }
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);
  void null();
  void boolean(bool b);
  void integer(std::int64_t n);
  void number(double d);
  void string(std::string_view s);
  void value(const boost::json::value& v);
  std::string& out() { return out_; }

 private:
  void beforeValue();
  void newline(std::size_t depth);
  struct Frame {
    bool array;
    std::size_t count;
  };
  std::string out_;
  std::vector<Frame> stack_;
  int indent_;
  bool afterKey_ = false;
};

void writeEscaped(std::string& out, std::string_view s);

template <class T>
void write(Writer& w, const T& v);

template <class T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (Record<T>) {
    return false;
  } else {
    if constexpr (requires { v.has_value(); }) {
      return !v.has_value();
    } else {
      return v.empty();
    }
  }
}

template <class T>
void writeRecord(Writer& w, const T& rec) {
  w.beginObject();
  std::apply(
      [&](const auto&... f) {
        (([&] {
           const auto& m = rec.*(f.member);
           if (f.omitEmpty && isEmpty(m)) return;
           w.key(f.name);
           write(w, m);
         }()),
         ...);
      },
      Fields<T>::list);
  w.endObject();
}

template <class T>
void write(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.integer(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    w.number(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, boost::json::value>) {
    w.value(v);
  } else if constexpr (Record<T>) {
    writeRecord(w, v);
  } else if constexpr (requires { v.has_value(); *v; }) {
    if (v) {
      write(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (requires { v.writesNull(); }) {
    if (v.writesNull()) {
      w.null();
      return;
    }
    w.beginArray();
    for (const auto& item : v) write(w, item);
    w.endArray();
  } else if constexpr (requires { typename T::mapped_type; }) {
    w.beginObject();
    for (const auto& [k, item] : v) {
      w.key(k);
      write(w, item);
    }
    w.endObject();
  } else {
    w.beginArray();
    for (const auto& item : v) write(w, item);
    w.endArray();
  }
}

// Compact JSON, as sent in answers (without the closing line break).
template <class T>
std::string compact(const T& v) {
  Writer w(0);
  write(w, v);
  return std::move(w.out());
}

// JSON indented by one space per level, as written to files.
template <class T>
std::string indented(const T& v) {
  Writer w(1);
  write(w, v);
  return std::move(w.out());
}

}  // namespace orv::json
