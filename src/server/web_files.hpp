#pragma once
// The pages compiled into the program, by file name.
#include <map>
#include <string_view>

namespace orv {
const std::map<std::string_view, std::string_view>& webFiles();
}
