/*
 * Serves the layout editor: saving the deck, listing and reading backups, offering starter
 * profiles, apps and shortcuts, and trying out a single action. addEditorRoutes binds each path to
 * a guard, a method rule, a body limit and a lambda that calls the helpers above it or a service
 * directly. The small structs are the JSON shapes of requests and answers, and their Fields
 * specializations give the key names. Input is checked before it reaches the file system, the
 * shortcuts or the runner.
 */
#include "server/editor_api.hpp"

#include <algorithm>
#include <filesystem>

#include "core/starter.hpp"
#include "core/text.hpp"
#include "core/validate.hpp"
#include "os/files.hpp"
#include "platform/memory.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {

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
  std::string name;
  std::string action;
};

}  // namespace

namespace json {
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
// The JSON key "do" is a C++ keyword and cannot name a member, so it maps to action.
template <>
struct Fields<OpenShortcutRequest> {
  static constexpr auto list =
      std::make_tuple(field("name", &OpenShortcutRequest::name), field("do", &OpenShortcutRequest::action));
};
}  // namespace json

namespace {

// Does no range check of its own: s must hold at least from + n characters.
bool digitsAt(const std::string& s, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < from + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// "deck-" + YYYY-MM-DD + ".json": a daily backup, never a path.
bool isBackupName(const std::string& n) {
  // The length is tested first, which keeps the later indexes in range: 5 for the prefix, 10 for
  // the date, 5 for the suffix make 20. Digits are not checked as a calendar date, so month 99
  // passes.
  return n.size() == 20 && n.compare(0, 5, "deck-") == 0 && digitsAt(n, 5, 4) && n[9] == '-' &&
         digitsAt(n, 10, 2) && n[12] == '-' && digitsAt(n, 13, 2) && n.compare(15, 5, ".json") == 0;
}

// A refused save of this size or more still gives the memory it used back.
constexpr std::size_t kLargeSave = std::size_t(1) << 20;

// Compares and replaces the deck within one store.update call. The new deck is moved out of the
// request, so in.deck must not be used afterwards.
Reply storeLayout(Store& store, LayoutSave& in) {
  return store.update([&](Store::Locked& s) {
    Deck& current = s.deck;
    // Example: an editor loads the deck when saved is "A", and another device's save makes it "B".
    // A save with base "A" then gets 409 and "B", and nothing is changed. With force set the
    // comparison is skipped.
    if (!in.force && in.base != current.saved) {
      return jsonReply(409, JsonObject{{"error", "The keys were changed on another device. Loading the latest layout."},
                                       {"saved", boost::json::string(current.saved)}});
    }
    // The old deck is set aside so that a failed save can put it back, leaving memory as it was
    // before the request.
    Deck kept = std::move(current);
    current = std::move(in.deck);
    if (auto saved = s.saveDeck(); !saved) {
      current = std::move(kept);
      return errorReply(500, "Could not save: " + saved.error());
    }
    return jsonReply(200, JsonObject{{"ok", true}, {"saved", boost::json::string(current.saved)}});
  });
}

// A body over the limit is not kept, so the flag has to be looked at before any parsing. The inner
// block ends before returnFreeMemory runs, because only memory already freed can be given back.
Reply saveLayout(Store& store, const Request& req) {
  if (req.bodyTooLong) return errorReply(400, "That layout could not be read.");
  Reply reply;
  {
    auto read = readLayoutSave(req.body);
    reply = read ? storeLayout(store, *read) : errorReply(400, read.error());
  }  // what was read, and the layout it replaced, are freed here
  // A stored layout frees the one before it, which may have been large.
  if (reply.status == 200 || req.body.size() >= kLargeSave) returnFreeMemory();
  return reply;
}

// Without a name it lists the backups; with one it returns the deck stored in that file.
Reply listBackups(const fs::path& dataFolder, const Request& req) {
  const fs::path folder = dataFolder / "Backups";
  const std::string name = req.param("name");
  if (name.empty()) {
    BackupList list;
    std::error_code ec;
    // A folder that cannot be opened sets ec and ends the loop at once, so the answer is an empty
    // list and not an error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      if (isBackupName(n) && !it->is_directory(ec)) list.backups.push_back(n);
    }
    // Year, month and day have fixed widths, so descending text order puts the newest first:
    // within a year, month 10 comes before month 09.
    std::sort(list.backups.begin(), list.backups.end(), std::greater<>());
    if (!list.backups.empty()) list.backups.present();
    return jsonReply(200, list);
  }
  // Only the exact backup pattern gets past here. It has no room for a slash, so the joined path
  // stays inside the Backups folder.
  if (!isBackupName(name)) return errorReply(400, "bad name");
  DeckOnly answer;
  auto text = os::readFile(folder / name);
  if (!text || !json::decode(*text, answer.deck)) return errorReply(404, "That backup could not be read.");
  return jsonReply(200, answer);
}

Reply choosePath(Apps& apps, const Request& req) {
  auto chosen = apps.chooseOnComputer(req.param("kind"));
  // A failed choice is also answered with 200: the client must look for "error" or "path", not at
  // the status.
  if (!chosen) return jsonReply(200, JsonObject{{"error", boost::json::string(chosen.error())}});
  return jsonReply(200, JsonObject{{"path", boost::json::string(*chosen)}});
}

Reply openShortcut(Shortcuts& shortcuts, const Request& req) {
  const auto in = requestBody<OpenShortcutRequest>(req);
  const std::string name = trimSpace(in.name);
  // Measured after trimming, so a name of spaces counts as empty. The limit of 200 is in bytes,
  // which accented letters in UTF-8 use up faster.
  if (name.empty() || name.size() > 200) return errorReply(400, "Type the shortcut's name first.");
  if (auto opened = in.action == "edit" ? shortcuts.openEdit(name) : shortcuts.openCreate(name); !opened)
    return errorReply(500, opened.error());
  return okReply();
}

// The action is checked before its kind is looked at, so a page or profile action that fails the
// check still gets 400, while a valid one gets an ok without being run.
Reply tryAction(ActionRunner& runner, const Request& req) {
  auto a = requestBody<Action>(req, &checkedReadLimits());
  if (auto checked = checkAction(a, 0); !checked) return errorReply(400, checked.error());
  // Page and profile keys act only on the deck page.
  if (a.kind == "page" || a.kind == "profile") return okReply();
  if (auto ran = runner.run(a); !ran) return errorReply(500, ran.error());
  return okReply();
}

}  // namespace

// The lambdas hold references to the single services, not to s. The ApiServices struct may go away
// after this call, but the services must outlive the routes.
void addEditorRoutes(Routes& r, const ApiServices& s) {
  constexpr std::size_t KiB = 1024, MiB = KiB * KiB;
  // A body over 64 MiB still reaches saveLayout, with bodyTooLong set and no content, and is
  // answered with 400.
  r.add({"/api/deck/save", Guard::paired, Method::postOnly, 64 * MiB,
         [&store = s.store](const Request& req) { return saveLayout(store, req); }});
  r.add({"/api/apps", Guard::paired, Method::any, kDefaultBodyLimit,
         [&apps = s.apps](const Request&) { return jsonReply(200, AppList{apps.sortedApps()}); }});
  r.add({"/api/starter", Guard::paired, Method::any, kDefaultBodyLimit,
         [&apps = s.apps](const Request&) {
           // The starter deck is a temporary; its profiles go into the answer and the stored deck
           // is not touched.
           return jsonReply(200, ProfilesAnswer{starterDeck(apps.starterApps()).profiles});
         }});
  r.add({"/api/backups", Guard::paired, Method::any, kDefaultBodyLimit,
         [&store = s.store](const Request& req) { return listBackups(store.folder(), req); }});
  // Uses Guard::local where the other routes here use Guard::paired, as the path is chosen on this
  // computer.
  r.add({"/api/choose", Guard::local, Method::postOnly, kDefaultBodyLimit,
         [&apps = s.apps](const Request& req) { return choosePath(apps, req); }});
  r.add({"/api/shortcuts", Guard::paired, Method::any, kDefaultBodyLimit,
         [&shortcuts = s.shortcuts](const Request& req) {
           return jsonReply(200, ShortcutList{shortcuts.list(req.param("fresh") == "1"), shortcuts.supported()});
         }});
  r.add({"/api/shortcuts/open", Guard::paired, Method::any, 4 * KiB,
         [&shortcuts = s.shortcuts](const Request& req) { return openShortcut(shortcuts, req); }});
  r.add({"/api/try", Guard::paired, Method::any, 1 * MiB,
         [&runner = s.runner](const Request& req) { return tryAction(runner, req); }});
}

}  // namespace orv
