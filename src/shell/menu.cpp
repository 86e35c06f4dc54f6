/*
 * Shows the tray menu and acts on its clicks. run() hands build() to the platform as the ready
 * callback; build() adds the items and starts a thread that waits for clicks and compares them
 * with the ids it was given. Quitting stops the tray and sets a flag under the mutex, which frees
 * run() if it is waiting without a tray.
 */
#include "shell/menu.hpp"

namespace orv {

void openInBrowser(Platform& platform, Log& log, const std::string& url) {
  if (auto opened = platform.openWithDefault(url); !opened) log.write("could not open", url, ":", opened.error());
}

// Stopping the tray ends the click loop; the jthread member then joins as it is destroyed.
Menu::~Menu() {
  if (clicks_.joinable() && tray_) tray_->stop();
}

void Menu::build(Tray& tray) {
  tray_ = &tray;
  if (auto shown = tray.setIcon(trayIcon()); !shown) log_.write("could not show the tray icon:", shown.error());
  tray.setTooltip("Orvane");
  const int connect = tray.addItem({"Connect a tablet or phone…", "Show the QR code to scan"});
  const int edit = tray.addItem({"Edit keys…", "Change keys, pages and profiles"});
  tray.addItem({});
  const bool checked = loginItem_.enabled();
  const int login = tray.addItem({"Start with this computer", "Open Orvane when you log in", true, checked});
  tray.addItem({});
  const int quitItem = tray.addItem({"Quit Orvane", ""});
  clicks_ = std::jthread([this, &tray, connect, edit, login, quitItem, checked] {
    handleClicks(tray, connect, edit, login, quitItem, checked);
  });
}

// Answers the clicks until the tray stops (Quit stops it).
void Menu::handleClicks(Tray& tray, int connect, int edit, int login, int quitItem, bool checked) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  for (;;) {
    const int clicked = tray.waitClick();
    if (clicked < 0) return;
    if (clicked == quitItem) {
      tray.stop();
      quit();
      return;
    }
    if (clicked == login) {
      // The tick flips only after the file change succeeded, so a failure leaves the menu showing
      // the old state.
      if (auto changed = loginItem_.set(!checked)) {
        checked = !checked;
        tray.setChecked(login, checked);
      } else {
        log_.write("could not change the login item:", changed.error());
      }
    } else if (clicked == edit) {
      openInBrowser(platform_, log_, base + "/edit");
    } else if (clicked == connect) {
      openInBrowser(platform_, log_, base + "/setup");
    }
  }
}

void Menu::run() {
  if (platform_.runTray([this](Tray& tray) { build(tray); }, log_)) return;
  log_.write("no display: running without a menu-bar icon");
  std::unique_lock lock(mu_);
  // The predicate covers a quit() that came before the wait as well as spurious wakeups.
  quitCv_.wait(lock, [&] { return quitting_; });
}

void Menu::quit() {
  std::lock_guard lock(mu_);
  quitting_ = true;
  quitCv_.notify_all();
}

}  // namespace orv
