#pragma once
// Reading JSON into records through their field tables. A text's values arrive
// as a stream (straight from the parser, or from a value parsed before) at a
// stack of frames, one per object or list being read, each filling the member
// it stands for: no copy of the text is built on the way, and unknown members
// are skipped unread.
//
// Member names match exactly, else ignoring ASCII case; a member of the wrong
// type stays as it was and the rest is still read (the result says decoding
// failed); text that is not JSON changes nothing. A member given twice is read
// twice, in order.
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_fields.hpp"

namespace orv::json {

// A value that is no object or list, as the reader gets it.
struct Scalar {
  enum class Kind { null, boolean, signedInteger, unsignedInteger, real, text };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t signedInteger = 0;
  std::uint64_t unsignedInteger = 0;
  double real = 0;
  std::string_view text;
};

// One member of a record's field table: the record's tag and the member's place.
struct FieldId {
  const void* record = nullptr;
  std::size_t index = 0;
  bool operator==(const FieldId&) const = default;
};

template <class T>
inline constexpr char recordTag = 0;

// How many items of some list members a reading keeps. Items past the limit
// are still read, so a wrong type in them still fails the reading, and then
// dropped: a caller that refuses longer lists anyway reads input of any length
// in memory bounded by the items it keeps.
class KeepLimits {
 public:
  struct Limit {
    FieldId field;
    std::size_t keep;        // items of the member's list
    std::size_t keepNested;  // items of the same member's list inside one of them
  };

  template <class C, class M>
  KeepLimits& atMost(M C::*member, std::size_t keep, std::size_t keepNested) {
    limits_.push_back({FieldId{&recordTag<C>, indexOf(member)}, keep, keepNested});
    return *this;
  }
  template <class C, class M>
  KeepLimits& atMost(M C::*member, std::size_t keep) {
    return atMost(member, keep, keep);
  }
  const std::vector<Limit>& limits() const { return limits_; }

 private:
  template <class C, class M>
  static std::size_t indexOf(M C::*member) {
    std::size_t index = 0, found = 0;
    bool known = false;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.member)>, M C::*>) {
                  if (f.member == member && !known) found = index, known = true;
                }
                ++index;
              }(),
              ...);
        },
        Fields<C>::list);
    if (!known) throw std::invalid_argument("a limit names a member outside the record's field table");
    return found;
  }

  std::vector<Limit> limits_;
};

class Reader;

// An object or list being read.
class Frame {
 public:
  virtual ~Frame() = default;
  // In an object: the name of the member whose value comes next.
  virtual void key(std::string_view) {}
  // The next value, when it is no object or list. False when its type does not fit.
  virtual bool scalar(const Scalar& value) = 0;
  // The next value, an object or (list) a list: the frame that reads it, or
  // none to skip it (having told the reader when its type does not fit).
  virtual std::unique_ptr<Frame> open(Reader& reader, bool list) = 0;
  // At the end of the object or list.
  virtual void close(Reader&) {}
};

// Takes a text's values in order and hands them to the frames.
class Reader {
 public:
  explicit Reader(const KeepLimits* limits = nullptr);
  // The frame that takes the outermost value.
  void start(std::unique_ptr<Frame> root);

  void begin(bool list);
  void key(std::string_view name);
  void scalar(const Scalar& value);
  void end();

  void fail() { ok_ = false; }
  // No value had the wrong type.
  bool ok() const { return ok_; }

  // For a list of the member starting: its limit's number (none when it has
  // none) and the most items to keep. leaveList when it ends.
  std::size_t limitOf(FieldId field) const;
  std::size_t enterList(std::size_t limit);
  void leaveList(std::size_t limit);
  static constexpr std::size_t kNone = std::size_t(-1);

 private:
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t skipping_ = 0;  // depth inside a value skipped unread
  bool ok_ = true;
  const KeepLimits* limits_;
  std::vector<std::size_t> openLists_;  // per limit: lists of its member now being read
};

// Sends the values of text to the reader; false when the text is not JSON.
bool readText(std::string_view text, Reader& reader);
// Sends the values of a parsed value to the reader.
void readValue(const boost::json::value& value, Reader& reader);

namespace reading {

// The value of JSON the scalar is.
boost::json::value valueOf(const Scalar& s);

template <class T>
concept Optional = requires(T t) {
  t.has_value();
  t.emplace();
  t.reset();
};
template <class T>
concept Map = requires { typename T::mapped_type; };
template <class T>
concept Sequence = !Map<T> && !std::is_same_v<T, std::string> && requires(T t) {
  t.emplace_back();
  t.clear();
};

template <class T>
std::unique_ptr<Frame> openInto(T& out, Reader& reader, bool list, FieldId field);

// Stores a value that is no object or list; false when its type does not fit.
template <class T>
bool scalarInto(T& out, const Scalar& s) {
  using Kind = Scalar::Kind;
  if constexpr (std::is_same_v<T, bool>) {
    if (s.kind == Kind::boolean) out = s.boolean;
    return s.kind == Kind::null || s.kind == Kind::boolean;
  } else if constexpr (std::is_integral_v<T>) {
    using Limits = std::numeric_limits<T>;
    if (s.kind == Kind::null) return true;
    if (s.kind == Kind::signedInteger) {
      if (std::cmp_less(s.signedInteger, Limits::min()) || std::cmp_greater(s.signedInteger, Limits::max()))
        return false;
      out = static_cast<T>(s.signedInteger);
      return true;
    }
    if (s.kind == Kind::unsignedInteger) {
      if (std::cmp_greater(s.unsignedInteger, Limits::max())) return false;
      out = static_cast<T>(s.unsignedInteger);
      return true;
    }
    return false;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (s.kind == Kind::signedInteger) out = static_cast<T>(s.signedInteger);
    if (s.kind == Kind::unsignedInteger) out = static_cast<T>(s.unsignedInteger);
    if (s.kind == Kind::real) out = static_cast<T>(s.real);
    return s.kind != Kind::boolean && s.kind != Kind::text;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (s.kind == Kind::text) out.assign(s.text.data(), s.text.size());
    return s.kind == Kind::null || s.kind == Kind::text;
  } else if constexpr (std::is_same_v<T, boost::json::value>) {
    out = valueOf(s);
    return true;
  } else if constexpr (Record<T>) {
    return s.kind == Kind::null;
  } else if constexpr (Optional<T>) {
    if (s.kind == Kind::null) {
      out.reset();
      return true;
    }
    if (!out) out.emplace();
    return scalarInto(*out, s);
  } else if constexpr (Map<T>) {
    if (s.kind == Kind::null) out.clear();
    return s.kind == Kind::null;
  } else {
    static_assert(Sequence<T>, "a member of a type the JSON layer cannot read");
    if (s.kind != Kind::null) return false;
    out.clear();
    if constexpr (requires { out.isNull; }) out.isNull = true;
    return true;
  }
}

// Calls visit with the field of the record's table at the index.
template <class T, class Visit>
void visitField(std::size_t index, Visit&& visit) {
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (i++ == index) visit(f);
            }(),
            ...);
      },
      Fields<T>::list);
}

// The index of the field named, exactly or else ignoring letter case.
template <class T>
std::size_t fieldNamed(std::string_view name) {
  std::size_t found = Reader::kNone;
  for (int pass = 0; pass < 2 && found == Reader::kNone; ++pass) {
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const bool same = pass == 0 ? f.name == name : sameNameIgnoringCase(f.name, name);
                if (same && found == Reader::kNone) found = i;
                ++i;
              }(),
              ...);
        },
        Fields<T>::list);
  }
  return found;
}

template <class T>
class RecordFrame final : public Frame {
 public:
  explicit RecordFrame(T& record) : record_(record) {}
  void key(std::string_view name) override { field_ = fieldNamed<T>(name); }
  bool scalar(const Scalar& value) override {
    bool fits = true;
    visitField<T>(field_, [&](const auto& f) { fits = scalarInto(record_.*(f.member), value); });
    return fits;
  }
  std::unique_ptr<Frame> open(Reader& reader, bool list) override {
    std::unique_ptr<Frame> child;
    visitField<T>(field_, [&](const auto& f) {
      child = openInto(record_.*(f.member), reader, list, FieldId{&recordTag<T>, field_});
    });
    return child;  // none for an unknown member: skipped
  }

 private:
  T& record_;
  std::size_t field_ = Reader::kNone;
};

template <class L>
class ListFrame final : public Frame {
 public:
  ListFrame(L& list, Reader& reader, FieldId field)
      : list_(list), limit_(reader.limitOf(field)), keep_(reader.enterList(limit_)) {}
  bool scalar(const Scalar& value) override { return scalarInto(next(), value); }
  std::unique_ptr<Frame> open(Reader& reader, bool list) override {
    return openInto(next(), reader, list, FieldId{});
  }
  void close(Reader& reader) override { reader.leaveList(limit_); }

 private:
  using Item = typename L::value_type;
  // The place of the next item: in the list, or past the limit a spare one
  // that is dropped when the next item comes.
  Item& next() {
    if (list_.size() < keep_) return list_.emplace_back();
    spare_.emplace();
    return *spare_;
  }
  L& list_;
  std::size_t limit_, keep_;
  std::optional<Item> spare_;
};

template <class M>
class MapFrame final : public Frame {
 public:
  explicit MapFrame(M& map) : map_(map) {}
  void key(std::string_view name) override { key_.assign(name.data(), name.size()); }
  bool scalar(const Scalar& value) override { return scalarInto(map_[key_], value); }
  std::unique_ptr<Frame> open(Reader& reader, bool list) override {
    return openInto(map_[key_], reader, list, FieldId{});
  }

 private:
  M& map_;
  typename M::key_type key_;
};

// Takes the outermost value.
template <class T>
class RootFrame final : public Frame {
 public:
  explicit RootFrame(T& out) : out_(out) {}
  bool scalar(const Scalar& value) override { return scalarInto(out_, value); }
  std::unique_ptr<Frame> open(Reader& reader, bool list) override {
    return openInto(out_, reader, list, FieldId{});
  }

 private:
  T& out_;
};

// Builds a value of any JSON, for members kept as they are.
class ValueFrame final : public Frame {
 public:
  explicit ValueFrame(boost::json::value& out) : out_(out) {}
  void key(std::string_view name) override { key_.assign(name.data(), name.size()); }
  bool scalar(const Scalar& value) override;
  std::unique_ptr<Frame> open(Reader& reader, bool list) override;

 private:
  boost::json::value& next();
  boost::json::value& out_;
  std::string key_;
};

template <class T>
std::unique_ptr<Frame> openInto(T& out, Reader& reader, bool list, FieldId field) {
  if constexpr (std::is_same_v<T, boost::json::value>) {
    if (list) {
      out.emplace_array();
    } else {
      out.emplace_object();
    }
    return std::make_unique<ValueFrame>(out);
  } else if constexpr (Record<T>) {
    if (!list) return std::make_unique<RecordFrame<T>>(out);
  } else if constexpr (Optional<T>) {
    if (!out) out.emplace();
    return openInto(*out, reader, list, field);
  } else if constexpr (Map<T>) {
    if (!list) return std::make_unique<MapFrame<T>>(out);
  } else if constexpr (Sequence<T>) {
    if (list) {
      out.clear();
      if constexpr (requires { out.isNull; }) out.isNull = false;
      return std::make_unique<ListFrame<T>>(out, reader, field);
    }
  }
  reader.fail();
  return nullptr;
}

}  // namespace reading

// Reads a parsed value into out, as decode reads text.
template <class T>
bool read(const boost::json::value& j, T& out) {
  Reader reader;
  reader.start(std::make_unique<reading::RootFrame<T>>(out));
  readValue(j, reader);
  return reader.ok();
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
// member had the wrong type (the other members are still read). With limits,
// lists of the members they name keep only so many items.
template <class T>
bool decode(std::string_view text, T& out, const KeepLimits* limits = nullptr) {
  T decoded = out;
  Reader reader(limits);
  reader.start(std::make_unique<reading::RootFrame<T>>(decoded));
  if (!readText(text, reader)) return false;
  out = std::move(decoded);
  return reader.ok();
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
void decodeLoosely(std::string_view text, T& out, const KeepLimits* limits = nullptr) {
  decode(text, out, limits);
}

}  // namespace orv::json
