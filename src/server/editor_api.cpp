#include "server/editor_api.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "actions/apps.hpp"
#include "actions/runner.hpp"
#include "actions/shortcuts.hpp"
#include "core/starter.hpp"
#include "core/store.hpp"
#include "core/text.hpp"
#include "core/validate.hpp"
#include "platform/system.hpp"
#include "server/smarthome_api.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {

struct SaveRequest {
  Deck Layout;
  std::string Base;
  bool Force = false;
};

struct DeckOnly {
  Deck deck;
};

struct ProfilesAnswer {
  List<Profile> profiles;
};

struct BackupList {
  List<std::string> backups;
};

struct AppList {
  std::vector<AppInfo> apps;
};

struct ShortcutList {
  std::vector<ShortcutInfo> shortcuts;
  bool supported = false;
};

struct OpenShortcutRequest {
  std::string Name;
  std::string Do;
};

}  // namespace

namespace json {
template <>
struct Fields<SaveRequest> {
  static constexpr auto list = std::make_tuple(field("deck", &SaveRequest::Layout), field("base", &SaveRequest::Base),
                                               field("force", &SaveRequest::Force));
};
template <>
struct Fields<DeckOnly> {
  static constexpr auto list = std::make_tuple(field("deck", &DeckOnly::deck));
};
template <>
struct Fields<ProfilesAnswer> {
  static constexpr auto list = std::make_tuple(field("profiles", &ProfilesAnswer::profiles));
};
template <>
struct Fields<BackupList> {
  static constexpr auto list = std::make_tuple(field("backups", &BackupList::backups));
};
template <>
struct Fields<AppList> {
  static constexpr auto list = std::make_tuple(field("apps", &AppList::apps));
};
template <>
struct Fields<ShortcutList> {
  static constexpr auto list =
      std::make_tuple(field("shortcuts", &ShortcutList::shortcuts), field("supported", &ShortcutList::supported));
};
template <>
struct Fields<OpenShortcutRequest> {
  static constexpr auto list =
      std::make_tuple(field("name", &OpenShortcutRequest::Name), field("do", &OpenShortcutRequest::Do));
};
}  // namespace json

namespace {

bool digitsAt(const std::string& s, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < from + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// "deck-" + YYYY-MM-DD + ".json": a daily backup, never a path.
bool isBackupName(const std::string& n) {
  return n.size() == 20 && n.compare(0, 5, "deck-") == 0 && digitsAt(n, 5, 4) && n[9] == '-' &&
         digitsAt(n, 10, 2) && n[12] == '-' && digitsAt(n, 13, 2) && n.compare(15, 5, ".json") == 0;
}

}  // namespace

Reply saveLayout(const Request& req) {
  SaveRequest in;
  if (req.bodyTooLong || !json::decode(req.body, in)) return errorJ(400, "That layout could not be read.");
  if (auto e = checkDeck(in.Layout)) return errorJ(400, "Not saved: " + *e);

  std::lock_guard lock(state().mu);
  Deck& current = state().deck;
  if (!in.Force && in.Base != current.Saved) {
    return writeJ(409, Obj{{"error", "The keys were changed on another device. Loading the latest layout."},
                           {"saved", boost::json::string(current.Saved)}});
  }
  Deck kept = std::move(current);
  current = std::move(in.Layout);
  if (auto e = saveDeck()) {
    current = std::move(kept);
    return errorJ(500, "Could not save: " + *e);
  }
  return writeJ(200, Obj{{"ok", true}, {"saved", boost::json::string(current.Saved)}});
}

Reply starterProfiles(const Request&) {
  return writeJ(200, ProfilesAnswer{starterDeck(starterApps()).Profiles});
}

Reply backups(const Request& req) {
  const fs::path folder = dataDir() / "Backups";
  const std::string name = req.param("name");
  if (name.empty()) {
    BackupList list;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      if (isBackupName(n) && !it->is_directory(ec)) list.backups.push_back(n);
    }
    std::sort(list.backups.begin(), list.backups.end(), std::greater<>());
    if (!list.backups.empty()) list.backups.present();
    return writeJ(200, list);
  }
  if (!isBackupName(name)) return errorJ(400, "bad name");
  DeckOnly answer;
  auto text = sys::readFile(folder / name);
  if (!text || !json::decode(*text, answer.deck)) return errorJ(404, "That backup could not be read.");
  return writeJ(200, answer);
}

Reply installedApps(const Request&) { return writeJ(200, AppList{cachedApps()}); }

Reply choosePath(const Request& req) {
  auto chosen = chooseOnComputer(req.param("kind"));
  if (chosen.err) return writeJ(200, Obj{{"error", boost::json::string(*chosen.err)}});
  return writeJ(200, Obj{{"path", boost::json::string(chosen.value)}});
}

Reply shortcutList(const Request& req) {
  return writeJ(200, ShortcutList{listShortcuts(req.param("fresh") == "1"), shortcutsSupported()});
}

Reply openShortcut(const Request& req) {
  OpenShortcutRequest in;
  (void)json::decode(req.body, in);
  const std::string name = trimSpace(in.Name);
  if (name.empty() || name.size() > 200) return errorJ(400, "Type the shortcut's name first.");
  if (auto e = in.Do == "edit" ? openShortcutsEdit(name) : openShortcutsCreate(name)) return errorJ(500, *e);
  return okJ();
}

Reply tryAction(const Request& req) {
  Action a;
  (void)json::decode(req.body, a);  // what cannot be read stays empty
  if (auto e = checkAction(a, 0)) return errorJ(400, *e);
  // Page and profile keys act only on the deck page.
  if (a.T == "page" || a.T == "profile") return okJ();
  if (auto e = runDepth(0, a)) return errorJ(500, *e);
  return okJ();
}

void addEditorRoutes(Routes& r) {
  constexpr std::size_t KiB = 1024, MiB = KiB * KiB;
  r.add({"/api/deck/save", Guard::paired, Method::postOnly, 64 * MiB, saveLayout});
  r.add({"/api/apps", Guard::paired, Method::any, kDefaultBodyLimit, installedApps});
  r.add({"/api/starter", Guard::paired, Method::any, kDefaultBodyLimit, starterProfiles});
  r.add({"/api/backups", Guard::paired, Method::any, kDefaultBodyLimit, backups});
  r.add({"/api/choose", Guard::local, Method::any, kDefaultBodyLimit, choosePath});
  r.add({"/api/shortcuts", Guard::paired, Method::any, kDefaultBodyLimit, shortcutList});
  r.add({"/api/shortcuts/open", Guard::paired, Method::any, 4 * KiB, openShortcut});
  r.add({"/api/try", Guard::paired, Method::any, 1 * MiB, tryAction});
  addSmartHomeRoutes(r);
}

}  // namespace orv
