// Any text read as a layout, as "deck.json", backups and saves are read.
// Links: orv_core
#include <cstddef>
#include <cstdint>

#include "core/deck.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::fuzz::readRecord<orv::Deck>(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
