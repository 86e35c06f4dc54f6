// Any text read as the settings, as "settings.json" is read at start.
// Links: orv_core
#include <cstddef>
#include <cstdint>

#include "core/settings.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::fuzz::readRecord<orv::Settings>(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
