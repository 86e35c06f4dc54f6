#pragma once
// Apps, files and addresses: opening them, the app in front, app icons, the
// installed apps and the file chooser.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/starter.hpp"
#include "core/timed_cache.hpp"
#include "os/result.hpp"
#include "platform/platform.hpp"

namespace orv {

class Apps {
 public:
  Apps(Platform& platform, const Clock& clock)
      : platform_(platform), clock_(clock), sorted_(clock, std::chrono::seconds(60)) {}

  // Starts or brings forward an app given by a path or an identifier.
  Result<> openApp(const std::string& app);
  // Opens a file or folder with its default app.
  Result<> openPath(const std::string& path);
  // Opens an address with its default handler.
  Result<> openUrl(const std::string& url);

  FrontApp frontApp();
  // The icon the file manager shows for the path, as PNG bytes, size by size pixels.
  Result<std::string> iconPng(const std::string& path, int size);
  // The same icon when it was given lately (a few minutes), without asking the
  // desktop again; none otherwise.
  std::optional<std::string> recentIconPng(const std::string& path, int size);

  // The installed apps, unsorted, one per name.
  std::vector<AppInfo> listApps();
  // The installed apps sorted by name, scanned at most once a minute.
  std::vector<AppInfo> sortedApps();
  // This system's apps for the starter layout's app keys (none on a system
  // whose starter names its own apps).
  std::vector<StarterApp> starterApps();

  // Asks the user on this computer for a file (or a folder when kind is
  // "folder") and gives its path.
  Result<std::string> chooseOnComputer(const std::string& kind);

 private:
  struct KeptIcon {
    std::string path;
    int size = 0;
    std::string png;
    TimePoint at;
  };
  void keepIcon(const std::string& path, int size, const std::string& png);

  Platform& platform_;
  const Clock& clock_;
  TimedCache<std::vector<AppInfo>> sorted_;
  std::mutex iconsMu_;
  std::deque<KeptIcon> icons_;  // the icons given lately, oldest first
};

// Whether something exists at the path (symbolic links followed).
bool pathExists(const std::string& path);

}  // namespace orv
