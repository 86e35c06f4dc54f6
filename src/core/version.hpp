#pragma once

namespace orv {
// The program's version, in the start line and in "/api/deck" and "/api/setup".
inline constexpr const char* kVersion = "1.0.2";
}
