/*
 * Starts apps, opens files and addresses, and lists what is installed, leaving the desktop work to
 * the platform object. Fetched icons go into a short deque under a mutex, which iconPng fills and
 * recentIconPng only reads, so a caller can try the latter first. The sorted app list is built
 * from the one without repeated names and held in a timed cache.
 */
#include "actions/apps.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/text.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The size test comes first, as the subtraction would wrap around when the tail is longer than
  // the text.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A path names the app's bundle (or file); anything else is an identifier.
bool isAppPath(const std::string& app) {
  // "Notes.app" and "/opt/tool" count as paths; "org.example.notes" is an identifier.
  return endsWith(withoutTrailingSlashes(app), ".app") || app.find('/') != std::string::npos;
}

std::string lastElement(const std::string& path) {
  std::string p = withoutTrailingSlashes(path);
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

bool pathExists(const std::string& path) {
  // A NUL would make the system look at a shorter path than the one named.
  if (path.find('\0') != std::string::npos) return false;
  // With an error code, a failed lookup gives false instead of throwing.
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

Result<> Apps::openApp(const std::string& app) {
  if (!isAppPath(app)) return platform_.openAppID(app);
  if (!pathExists(app)) return fail("app not found: " + lastElement(app));
  return platform_.openAppPath(app);
}

Result<> Apps::openPath(const std::string& path) { return platform_.openWithDefault(path); }

Result<> Apps::openUrl(const std::string& url) { return platform_.openWithDefault(url); }

FrontApp Apps::frontApp() { return platform_.frontApp(); }

namespace {

constexpr std::size_t kKeptIcons = 32;
constexpr auto kIconLifetime = std::chrono::minutes(5);

}  // namespace

Result<std::string> Apps::iconPng(const std::string& path, int size) {
  if (path.empty()) return fail("no path");
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  // When the path cannot be resolved, the platform gets it as it was given.
  std::string png = platform_.iconPNG(ec ? path : resolved.string(), size);
  if (png.empty()) return fail("no icon");
  // Kept under the path as asked for, not the resolved one, because recentIconPng compares with
  // the caller's spelling.
  keepIcon(path, size, png);
  return png;
}

std::optional<std::string> Apps::recentIconPng(const std::string& path, int size) {
  const TimePoint now = clock_.now();
  std::lock_guard lock(iconsMu_);
  for (const KeptIcon& k : icons_) {
    // An entry dated after now, as when the clock was set back, counts as too old.
    if (k.path == path && k.size == size && now >= k.at && now - k.at <= kIconLifetime) return k.png;
  }
  return std::nullopt;
}

void Apps::keepIcon(const std::string& path, int size, const std::string& png) {
  const TimePoint now = clock_.now();
  std::lock_guard lock(iconsMu_);
  // Dropping the earlier entry leaves one per path and size, and the deque stays ordered by age.
  std::erase_if(icons_, [&](const KeptIcon& k) { return k.path == path && k.size == size; });
  icons_.push_back({path, size, png, now});
  if (icons_.size() > kKeptIcons) icons_.pop_front();
}

std::vector<AppInfo> Apps::listApps() {
  std::vector<AppInfo> out;
  std::set<std::string> names;
  for (auto& a : platform_.installedApps()) {
    // The first app of a name wins; the set copies the name before the app is moved out.
    if (names.insert(a.name).second) out.push_back(std::move(a));
  }
  return out;
}

std::vector<AppInfo> Apps::sortedApps() {
  return sorted_.get([this] {
    auto apps = listApps();
    // Names that differ only in ASCII case keep the platform's order.
    std::stable_sort(apps.begin(), apps.end(),
                     [](const AppInfo& a, const AppInfo& b) { return lowerASCII(a.name) < lowerASCII(b.name); });
    return apps;
  });
}

std::vector<StarterApp> Apps::starterApps() {
  std::vector<StarterApp> out;
  for (auto& app : platform_.defaultApps()) out.push_back({app.name, app.path});
  return out;
}

Result<std::string> Apps::chooseOnComputer(const std::string& kind) {
  auto chosen = platform_.choosePath(kind == "folder");
  if (!chosen) return fail("nothing chosen");
  std::string path = trimSpace(*chosen);
  // "/home/" becomes "/home", while the root "/" stays whole.
  if (path.size() >= 2 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace orv
