#include "shell/menu.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/log.hpp"
#include "shell/login_item.hpp"

namespace orv {

void openInBrowser(const std::string& url) { (void)platform().openWithDefault(url); }

void onTrayReady(Tray& tray, std::int64_t port) {
  tray.setIcon(trayIconPNG(), true);
  tray.setTooltip("Orvane");
  const int connect = tray.addItem({"Connect a tablet or phone…", "Show the QR code to scan"});
  const int edit = tray.addItem({"Edit keys…", "Change keys, pages and profiles"});
  tray.addItem({});
  bool checked = loginItemEnabled();
  const int login = tray.addItem({"Start with this computer", "Open Orvane when you log in", true, checked});
  tray.addItem({});
  const int quit = tray.addItem({"Quit Orvane", ""});
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  std::thread([&tray, connect, edit, login, quit, base, checked]() mutable {
    for (;;) {
      const int clicked = tray.waitClick();
      if (clicked < 0) return;
      if (clicked == quit) {
        tray.stop();
        std::_Exit(0);
      } else if (clicked == login) {
        if (!setLoginItem(!checked)) {
          checked = !checked;
          tray.setChecked(login, checked);
        }
      } else if (clicked == edit) {
        openInBrowser(base + "/edit");
      } else if (clicked == connect) {
        openInBrowser(base + "/setup");
      }
    }
  }).detach();
}

void runMenu(std::int64_t port) {
  const bool ran = platform().runTray([port](Tray& tray) { onTrayReady(tray, port); });
  if (ran) std::_Exit(0);
  logf("no display: running without a menu-bar icon");
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock lock(mu);
  for (;;) never.wait(lock);
}

}  // namespace orv
