#pragma once
// Checks shared by the fuzz targets of the JSON layer and the layout records.
#include <boost/json/basic_parser_impl.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace orv::fuzz {

// Ends the run, which keeps the input, when a property does not hold.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %s\n", property);
  std::abort();
}

// A record written out (as files are written) reads back to the same text.
template <class T>
void requireStableWriting(const T& record) {
  const std::string text = json::indented(record);
  T back;
  require(json::decode(text, back), "written text decodes");
  require(json::indented(back) == text, "written text reads back the same");
}

// Counts the members of every object of a text as the parser meets them,
// before a parsed value keeps one of each name.
class MemberCount {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  using ec = boost::system::error_code;
  using sv = boost::json::string_view;
  std::size_t members = 0;
  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_object_begin(ec&) { return true; }
  bool on_object_end(std::size_t n, ec&) { return members += n, true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(std::size_t, ec&) { return true; }
  bool on_key_part(sv, std::size_t, ec&) { return true; }
  bool on_key(sv, std::size_t, ec&) { return true; }
  bool on_string_part(sv, std::size_t, ec&) { return true; }
  bool on_string(sv, std::size_t, ec&) { return true; }
  bool on_number_part(sv, ec&) { return true; }
  bool on_int64(std::int64_t, sv, ec&) { return true; }
  bool on_uint64(std::uint64_t, sv, ec&) { return true; }
  bool on_double(double, sv, ec&) { return true; }
  bool on_bool(bool, ec&) { return true; }
  bool on_null(ec&) { return true; }
  bool on_comment_part(sv, ec&) { return true; }
  bool on_comment(sv, ec&) { return true; }
};

// The members of every object of a parsed value.
inline std::size_t membersOf(const boost::json::value& v) {
  std::size_t n = 0;
  if (const auto* o = v.if_object()) {
    n += o->size();
    for (const auto& m : *o) n += membersOf(m.value());
  } else if (const auto* a = v.if_array()) {
    for (const auto& item : *a) n += membersOf(item);
  }
  return n;
}

// Whether some object of the JSON text names a member twice (its parsed value keeps the last).
inline bool namesAMemberTwice(std::string_view text, const boost::json::value& parsed) {
  boost::json::parse_options options;
  options.max_depth = 1000;
  boost::json::basic_parser<MemberCount> counter(options);
  boost::system::error_code ec;
  counter.write_some(false, text.data(), text.size(), ec);
  return counter.handler().members != membersOf(parsed);
}

// Reads any text into a record, whole and up to its first fault: no crash,
// what was read writes back stably, JSON text reads the same both ways, and
// reading the text straight from the parser gives what reading its parsed
// value gives (but for a member named twice, which the value keeps once).
template <class T>
void readRecord(std::string_view text) {
  const auto parsed = json::parse(text);
  T whole;
  const bool decoded = parsed && json::read(*parsed, whole);
  T streamed;
  const bool streamedRead = json::decode(text, streamed);
  if (!parsed || !namesAMemberTwice(text, *parsed)) {
    require(streamedRead == decoded, "reading text and its parsed value agree on success");
    require(json::compact(streamed) == json::compact(whole), "reading text and its parsed value agree");
  }
  T cut;
  require(json::decodeUpToFault(text, cut) == decoded, "both readings agree on success");
  if (parsed) {
    // Compared as text: Boost reads "0e900" as NaN, which equals nothing.
    require(json::compact(json::parseUpToFault(text)) == json::compact(parsed), "JSON text parses the same both ways");
    require(json::compact(cut) == json::compact(whole), "JSON text reads the same both ways");
  }
  requireStableWriting(whole);
  if (!parsed) requireStableWriting(cut);
}

}  // namespace orv::fuzz
