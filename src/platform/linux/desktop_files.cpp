/*
 * Turns the XDG data folders into an ordered list of applications folders, and looks up or lists
 * the apps described by the .desktop files in them. Both the lookup by id and the full listing
 * walk the folders in that order and index each one by id, so an earlier folder's file hides a
 * later one with the same id. Nothing is cached: each call reads the environment and the disk
 * again.
 */
#include "platform/linux/desktop_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "os/files.hpp"

namespace orv::linux_backend {

namespace fs = std::filesystem;

std::vector<std::string> splitList(const std::string& s, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // With no separator left, c becomes the size and start ends one past it, which stops the loop.
  // For "a::b", the second separator is found at c = start = 2, so the empty part is dropped.
  while (start <= s.size()) {
    auto c = s.find(separator, start);
    if (c == std::string::npos) c = s.size();
    if (c > start) out.push_back(s.substr(start, c - start));
    start = c + 1;
  }
  return out;
}

std::string environmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<std::string> applicationFolders() {
  std::vector<std::string> dirs;
  std::string home = environmentValue("XDG_DATA_HOME");
  if (home.empty()) {
    if (auto h = os::homeDir()) home = (*h / ".local" / "share").string();
  }
  if (!home.empty()) dirs.push_back(home);
  std::string data = environmentValue("XDG_DATA_DIRS");
  if (data.empty()) data = "/usr/local/share:/usr/share";
  for (auto& d : splitList(data, ':')) dirs.push_back(d);
  std::vector<std::string> out;
  for (auto& d : dirs) {
    std::string a = (fs::path(d) / "applications").string();
    // A folder named twice keeps its first, more important place.
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  return out;
}

// Fields the file does not set keep what the caller had in out, and id is never written, so pass a
// fresh entry.
bool readDesktopFile(const std::string& path, DesktopEntry& out) {
  std::ifstream f(path);
  if (!f) return false;
  bool inEntry = false, hidden = false;
  std::string type;
  for (std::string line; std::getline(f, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups can have a Name or Icon key too, which would overwrite the app's own.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Keys must match exactly, so a translated "Name[de]" is passed over.
    if (key == "Name") out.name = value;
    else if (key == "Icon") out.icon = value;
    else if (key == "StartupWMClass") out.wmClass = value;
    else if (key == "Categories") out.categories = value;
    else if (key == "Type") type = value;
    else if ((key == "NoDisplay" || key == "Hidden") && value == "true") hidden = true;
  }
  out.path = path;
  out.shown = type == "Application" && !hidden && !out.name.empty();
  return true;
}

namespace {

// The .desktop files below one applications folder by their ids, in id order.
std::map<std::string, std::string> filesByID(const std::string& dir) {
  std::error_code ec;
  std::map<std::string, std::string> files;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".desktop") continue;
    // The id of applications/kde/app.desktop is kde-app.desktop.
    std::string id = fs::relative(it->path(), dir, ec).string();
    std::replace(id.begin(), id.end(), '/', '-');
    // If kde/app.desktop and kde-app.desktop both exist, they share an id and the one walked first
    // stays.
    files.emplace(id, it->path().string());
  }
  return files;
}

}  // namespace

std::string findDesktopFile(const std::string& rawID) {
  std::string id = rawID;
  // "org.gnome.TextEditor" has the extension ".TextEditor", so it still gets the suffix.
  if (fs::path(id).extension() != ".desktop") id += ".desktop";
  // Ids have "-" in place of "/", so no file could match.
  if (id.find('/') != std::string::npos) return "";
  for (const auto& dir : applicationFolders()) {
    auto files = filesByID(dir);
    if (auto it = files.find(id); it != files.end()) return it->second;
  }
  return "";
}

std::vector<DesktopEntry> desktopEntries() {
  std::vector<DesktopEntry> out;
  std::set<std::string> seen;  // ids taken by a more important folder, shown or not
  for (const auto& dir : applicationFolders()) {
    for (const auto& [id, path] : filesByID(dir)) {
      // The id is taken before the file is read, so a user's copy with NoDisplay=true also hides
      // the system's entry.
      if (!seen.insert(id).second) continue;
      DesktopEntry e;
      e.id = id;
      if (readDesktopFile(path, e) && e.shown) out.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace orv::linux_backend
