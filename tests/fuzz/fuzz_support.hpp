#pragma once
// Checks shared by the fuzz targets of the JSON layer and the layout records.
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// Counts the members of every object of a text as they are read, before a
// parsed value keeps one of each name.
class MemberCount : public json::Frame {
 public:
  explicit MemberCount(std::size_t& members) : members_(members) {}
  void key(std::string_view) override { ++members_; }
  bool scalar(const json::Scalar&) override { return true; }
  std::unique_ptr<json::Frame> open(json::Reader&, bool) override { return std::make_unique<MemberCount>(members_); }

 private:
  std::size_t& members_;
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
  std::size_t members = 0;
  json::Reader counter;
  counter.start(std::make_unique<MemberCount>(members));
  json::readText(text, counter);
  return members != membersOf(parsed);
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
