#pragma once
// The menu-bar menu: connect, edit, start with this computer, quit.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/log.hpp"
#include "platform/platform.hpp"
#include "shell/login_item.hpp"

namespace orv {

// Opens an address in the default browser; a failure to start is logged.
void openInBrowser(Platform& platform, Log& log, const std::string& url);

class Menu {
 public:
  Menu(Platform& platform, LoginItem& loginItem, Log& log, std::int64_t port)
      : platform_(platform), loginItem_(loginItem), log_(log), port_(port) {}
  // Stops the tray's click task, if it runs, and waits for it.
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // The tray's ready callback: builds the menu and starts the click task.
  void build(Tray& tray);

  // Runs the menu on this (main) thread until Quit is clicked; without a tray
  // (no display) logs one line and waits until quit() is called.
  void run();
  // Ends run() (Quit does this after stopping the tray).
  void quit();

 private:
  void handleClicks(Tray& tray, int connect, int edit, int login, int quitItem, bool checked);

  Platform& platform_;
  LoginItem& loginItem_;
  Log& log_;
  const std::int64_t port_;
  Tray* tray_ = nullptr;
  std::mutex mu_;
  std::condition_variable quitCv_;
  bool quitting_ = false;
  std::jthread clicks_;  // last: ends before the rest goes
};

// The tray icon: four rounded squares in a 2 x 2 arrangement.
TrayIcon trayIcon();
// As a 44 by 44 template picture: opaque on transparent.
std::string trayIconPNG();
// As a symbolic icon, "com.halcyra.orvane-symbolic" (built from its SVG file).
std::string trayIconSVG();

}  // namespace orv
