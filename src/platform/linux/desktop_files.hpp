#pragma once
// The .desktop files of the XDG data folders: installed apps and their icons.
#include <string>
#include <vector>

namespace orv::linux_backend {

struct DesktopEntry {
  std::string id;    // the desktop file id, "org.gnome.TextEditor.desktop"
  std::string path;  // the file
  std::string name;  // Name=
  std::string icon;  // Icon=: a theme icon name or an absolute file
  std::string wmClass;  // StartupWMClass=
  std::string categories;  // Categories=: menu categories, each followed by ";"
  bool shown = false;   // an app to show: Type=Application, not hidden, with a name
};

// The value of an environment variable; empty when it is not set.
std::string environmentValue(const char* name);

// The non-empty parts of a list such as "a:b::c" or "a;b;".
std::vector<std::string> splitList(const std::string& s, char separator);

// The applications folders, most important first: $XDG_DATA_HOME (or
// ~/.local/share), then $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
std::vector<std::string> applicationFolders();

// The apps shown in menus, one per desktop file id (the first folder wins),
// in folder order and then by id.
std::vector<DesktopEntry> desktopEntries();

// The file of a desktop file id ("org.gnome.TextEditor.desktop"; the suffix
// may be left out), from the most important folder that has it; empty when none.
std::string findDesktopFile(const std::string& id);

// Reads one .desktop file; false when it cannot be read.
bool readDesktopFile(const std::string& path, DesktopEntry& out);

}  // namespace orv::linux_backend
