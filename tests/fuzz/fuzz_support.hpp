#pragma once
// Checks shared by the fuzz targets of the JSON layer and the layout records.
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

// Reads any text into a record, whole and up to its first fault: no crash,
// what was read writes back stably, and JSON text reads the same both ways.
template <class T>
void readRecord(std::string_view text) {
  const auto parsed = json::parse(text);
  T whole;
  const bool decoded = parsed && json::read(*parsed, whole);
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
