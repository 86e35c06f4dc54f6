#include "actions/apps.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>

#include "core/clock.hpp"
#include "core/text.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A path names the app's bundle (or file); anything else is an identifier.
bool isAppPath(const std::string& app) {
  return endsWith(withoutTrailingSlashes(app), ".app") || app.find('/') != std::string::npos;
}

std::string lastElement(const std::string& path) {
  std::string p = withoutTrailingSlashes(path);
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

struct AppCache {
  std::mutex mu;
  bool filled = false;
  TimePoint at;
  std::vector<AppInfo> apps;
};
AppCache& appCache() {
  static AppCache c;
  return c;
}

}  // namespace

bool pathExists(const std::string& path) {
  // A NUL would make the system look at a shorter path than the one named.
  if (path.find('\0') != std::string::npos) return false;
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

Error openApp(const std::string& app) {
  if (!isAppPath(app)) return platform().openAppID(app);
  if (!pathExists(app)) return "app not found: " + lastElement(app);
  return platform().openAppPath(app);
}

Error openPath(const std::string& path) { return platform().openWithDefault(path); }

Error openURL(const std::string& url) { return platform().openWithDefault(url); }

FrontApp frontApp() { return platform().frontApp(); }

Result<std::string> appIconPNG(const std::string& path, int size) {
  if (path.empty()) return {{}, "no path"};
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  std::string png = platform().iconPNG(ec ? path : resolved.string(), size);
  if (png.empty()) return {{}, "no icon"};
  return {std::move(png), {}};
}

std::vector<AppInfo> listApps() {
  std::vector<AppInfo> out;
  std::set<std::string> names;
  for (auto& a : platform().installedApps()) {
    if (names.insert(a.Name).second) out.push_back(std::move(a));
  }
  return out;
}

std::vector<StarterApp> starterApps() {
  std::vector<StarterApp> out;
  for (auto& a : platform().defaultApps()) out.push_back({a.Name, a.Path});
  return out;
}

std::vector<AppInfo> cachedApps() {
  auto& c = appCache();
  std::lock_guard lock(c.mu);
  const TimePoint t = now();
  if (c.filled && t - c.at <= std::chrono::seconds(60)) return c.apps;
  auto apps = listApps();
  std::stable_sort(apps.begin(), apps.end(),
                   [](const AppInfo& a, const AppInfo& b) { return lowerASCII(a.Name) < lowerASCII(b.Name); });
  c.apps = std::move(apps);
  c.at = t;
  c.filled = true;
  return c.apps;
}

Result<std::string> chooseOnComputer(const std::string& kind) {
  auto chosen = platform().choosePath(kind == "folder");
  if (chosen.err) return {{}, "nothing chosen"};
  std::string path = trimSpace(chosen.value);
  if (path.size() >= 2 && path.back() == '/') path.pop_back();
  return {path, {}};
}

}  // namespace orv
