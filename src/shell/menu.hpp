#pragma once
// The menu-bar menu: connect, edit, start with this computer, quit.
#include <cstdint>
#include <string>

#include "platform/platform.hpp"

namespace orv {

// Opens an address in the default browser; a failure to start is ignored.
void openInBrowser(const std::string& url);

// The menu's ready callback: builds the menu and starts the click task.
void onTrayReady(Tray& tray, std::int64_t port);

// Runs the menu on the main thread until Quit; without a tray (no display)
// logs one line and keeps the process running.
[[noreturn]] void runMenu(std::int64_t port);

// The 44 by 44 menu-bar icon: four rounded squares, opaque on transparent.
std::string trayIconPNG();

}  // namespace orv
