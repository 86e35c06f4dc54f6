#pragma once
// The one JSON layer: every record declares one field table (JSON name, member,
// left out when empty) that drives both reading and writing.
//
// Reading: member names match exactly, else ignoring ASCII case; unknown members
// are skipped; a member of the wrong type stays as it was and the rest is still
// read (the result says decoding failed); text that is not JSON changes nothing.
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

// ---- reading -------------------------------------------------------------

bool sameNameIgnoringCase(std::string_view a, std::string_view b);

template <class T>
bool read(const boost::json::value& j, T& out);

template <class T>
bool readRecord(const boost::json::value& j, T& rec) {
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  bool ok = true;
  for (const auto& member : j.get_object()) {
    const std::string_view name = member.key();
    bool found = false;
    // Exact match first, then the first match ignoring letter case.
    for (int pass = 0; pass < 2 && !found; ++pass) {
      auto tryField = [&](const auto& f) {
        if (found) return;
        if (pass == 0 ? f.name != name : !sameNameIgnoringCase(f.name, name)) return;
        found = true;
        ok = read(member.value(), rec.*(f.member)) && ok;
      };
      std::apply([&](const auto&... f) { (tryField(f), ...); }, Fields<T>::list);
    }
  }
  return ok;
}

template <class T>
bool read(const boost::json::value& j, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (j.is_null()) return true;
    if (!j.is_bool()) return false;
    out = j.get_bool();
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_null()) return true;
    if (j.is_int64()) {
      const auto n = j.get_int64();
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return false;
      out = static_cast<T>(n);
      return true;
    }
    if (j.is_uint64()) {
      const auto n = j.get_uint64();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(n);
      return true;
    }
    return false;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (j.is_null()) return true;
    if (!j.is_number()) return false;
    out = j.to_number<T>();
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_null()) return true;
    if (!j.is_string()) return false;
    out.assign(j.get_string().data(), j.get_string().size());
    return true;
  } else if constexpr (std::is_same_v<T, boost::json::value>) {
    out = j;
    return true;
  } else if constexpr (Record<T>) {
    return readRecord(j, out);
  } else if constexpr (requires { out.has_value(); out.emplace(); }) {
    if (j.is_null()) {
      out.reset();
      return true;
    }
    if (!out) out.emplace();
    return read(j, *out);
  } else if constexpr (requires { typename T::mapped_type; }) {
    if (j.is_null()) {
      out.clear();
      return true;
    }
    if (!j.is_object()) return false;
    bool ok = true;
    for (const auto& member : j.get_object()) {
      ok = read(member.value(), out[std::string(member.key())]) && ok;
    }
    return ok;
  } else {
    if (j.is_null()) {
      out.clear();
      if constexpr (requires { out.isNull; }) out.isNull = true;
      return true;
    }
    if (!j.is_array()) return false;
    const auto& arr = j.get_array();
    out.clear();
    out.resize(arr.size());
    if constexpr (requires { out.isNull; }) out.isNull = false;
    bool ok = true;
    for (std::size_t i = 0; i < arr.size(); ++i) ok = read(arr[i], out[i]) && ok;
    return ok;
  }
}

// Parses text; on a syntax error nothing changes and the result is empty.
std::optional<boost::json::value> parse(std::string_view text);

// Parses text as far as it is JSON, for a file a crash or a full disk may
// have cut short: the value holds what was complete before the first fault.
// A list cut short keeps its complete items, the outermost object its
// complete members; an object cut short inside another is left out, and so
// is a text, number or name cut short. Empty when no value had begun. For
// whole JSON text, the value parse gives.
std::optional<boost::json::value> parseUpToFault(std::string_view text);

// Decodes text into out. False when the text is not JSON (out unchanged) or a
// member had the wrong type (the other members are still read).
template <class T>
bool decode(std::string_view text, T& out) {
  auto j = parse(text);
  if (!j) return false;
  return read(*j, out);
}

// Decodes a file's text into out as decode does, except that text cut short
// or broken keeps the members read before the fault (see parseUpToFault).
// True only when decode would be.
template <class T>
bool decodeUpToFault(std::string_view text, T& out) {
  if (auto j = parse(text)) return read(*j, out);
  if (auto j = parseUpToFault(text)) read(*j, out);  // text that is not whole JSON
  return false;
}

// Reads what it can of text into out, as decode does, for input whose members
// may be missing or wrong by design (a request body, a bridge's answer): what
// cannot be read stays as it was, and the caller checks the values it uses.
template <class T>
void readLoosely(const boost::json::value& j, T& out) {
  read(j, out);
}
template <class T>
void decodeLoosely(std::string_view text, T& out) {
  if (auto j = parse(text)) readLoosely(*j, out);
}

}  // namespace json
}  // namespace orv
