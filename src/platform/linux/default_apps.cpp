// The desktop's default apps, found as the freedesktop mime-apps rules say:
// the mimeapps.list files of the XDG configuration and data folders, most
// important first; a role without a default takes the first installed app of
// its menu category.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "core/text.hpp"
#include "os/files.hpp"
#include "platform/linux/backend.hpp"
#include "platform/linux/desktop_files.hpp"

namespace orv::linux_backend {

namespace fs = std::filesystem;

namespace {

// The five app keys of the starter layout: the type whose default app takes
// the key, and the menu category that stands in when no default is set.
struct Role {
  const char* type;
  const char* category;
};
constexpr Role kRoles[] = {
    {"x-scheme-handler/http", "WebBrowser"}, {"x-scheme-handler/mailto", "Email"}, {"text/calendar", "Calendar"},
    {"text/plain", "TextEditor"},            {"inode/directory", "FileManager"},
};

// One mimeapps.list: desktop file ids by type, in each of its groups.
struct MimeList {
  std::map<std::string, std::vector<std::string>> defaults, added, removed;
};

// $XDG_CONFIG_HOME (or ~/.config), then $XDG_CONFIG_DIRS (or /etc/xdg).
std::vector<std::string> configFolders() {
  std::vector<std::string> dirs;
  if (auto home = os::xdgConfigDir()) dirs.push_back(home->string());
  const std::string rest = environmentValue("XDG_CONFIG_DIRS");
  for (auto& d : splitList(rest.empty() ? "/etc/xdg" : rest, ':')) dirs.push_back(d);
  return dirs;
}

// The lists to read, most important first: per folder the desktop's own list
// before the common one; the data folders also keep the older defaults.list.
std::vector<fs::path> mimeLists() {
  std::vector<std::string> desktops;
  for (auto& desktop : splitList(lowerASCII(environmentValue("XDG_CURRENT_DESKTOP")), ':'))
    desktops.push_back(desktop + "-mimeapps.list");
  std::vector<fs::path> files;
  auto add = [&](const fs::path& dir, bool legacy) {
    for (auto& name : desktops) files.push_back(dir / name);
    files.push_back(dir / "mimeapps.list");
    if (legacy) files.push_back(dir / "defaults.list");
  };
  for (auto& dir : configFolders()) add(dir, false);
  for (auto& dir : applicationFolders()) add(dir, true);
  return files;
}

// Reads one list; a missing or unreadable file gives an empty one, and lines
// that are not "type=id;id;" are skipped.
MimeList readMimeList(const fs::path& file) {
  MimeList out;
  std::ifstream f(file);
  std::map<std::string, std::vector<std::string>>* group = nullptr;
  for (std::string line; f && std::getline(f, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      group = line == "[Default Applications]" ? &out.defaults
              : line == "[Added Associations]" ? &out.added
              : line == "[Removed Associations]" ? &out.removed
                                                 : nullptr;
      continue;
    }
    const auto eq = line.find('=');
    if (!group || eq == std::string::npos) continue;
    auto& ids = (*group)[trimSpace(line.substr(0, eq))];
    for (auto& id : splitList(line.substr(eq + 1), ';')) ids.push_back(trimSpace(id));
  }
  return out;
}

// The app of a desktop file id when it is installed and an app to show.
std::optional<DesktopEntry> installedApp(const std::string& id) {
  const std::string file = findDesktopFile(id);
  DesktopEntry entry;
  entry.id = id;
  if (file.empty() || !readDesktopFile(file, entry) || !entry.shown) return std::nullopt;
  return entry;
}

// The default app for a type: the first installed one a list names as default,
// else the first of its added associations; an app that a more important list
// removed does not count.
std::optional<DesktopEntry> defaultApp(const std::string& type, const std::vector<MimeList>& lists) {
  for (auto group : {&MimeList::defaults, &MimeList::added}) {
    std::set<std::string> removed;
    for (const auto& list : lists) {
      if (auto gone = list.removed.find(type); gone != list.removed.end())
        removed.insert(gone->second.begin(), gone->second.end());
      auto it = (list.*group).find(type);
      if (it == (list.*group).end()) continue;
      for (const auto& id : it->second) {
        if (removed.count(id)) continue;
        if (auto app = installedApp(id)) return app;
      }
    }
  }
  return std::nullopt;
}

bool hasCategory(const DesktopEntry& e, const std::string& category) {
  for (auto& c : splitList(e.categories, ';')) {
    if (c == category) return true;
  }
  return false;
}

}  // namespace

std::vector<AppInfo> defaultApps(const std::function<std::vector<DesktopEntry>()>& installed) {
  std::vector<MimeList> lists;
  for (const auto& file : mimeLists()) lists.push_back(readMimeList(file));
  std::vector<DesktopEntry> apps;  // read once, when a role needs it
  std::vector<AppInfo> out;
  for (const Role& role : kRoles) {
    if (auto app = defaultApp(role.type, lists)) {
      out.push_back({app->name, app->path});
      continue;
    }
    if (apps.empty()) apps = installed();
    AppInfo app;
    for (const auto& candidate : apps) {
      if (hasCategory(candidate, role.category)) {
        app = {candidate.name, candidate.path};
        break;
      }
    }
    out.push_back(app);
  }
  return out;
}

}  // namespace orv::linux_backend
