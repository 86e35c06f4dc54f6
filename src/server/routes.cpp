#include "server/routes.hpp"

#include "server/editor_api.hpp"
#include "server/guards.hpp"
#include "server/pairing.hpp"
#include "server/setup_api.hpp"
#include "server/tablet_api.hpp"
#include "server/web_files.hpp"

namespace orv {

void Routes::add(Route r) {
  std::string path = r.path;
  table_.insert_or_assign(std::move(path), std::move(r));
}

const Route* Routes::find(const std::string& path) const {
  auto it = table_.find(path);
  return it == table_.end() ? nullptr : &it->second;
}

std::optional<Reply> refusal(const Route& r, const Request& req) {
  // A page of another site open in this computer's browser must not act here.
  if (isLocal(req) && fromForeignPage(req)) return errorJ(403, "only on this computer");
  switch (r.guard) {
    case Guard::open: break;
    case Guard::local:
      if (!isLocal(req)) return errorJ(403, "only on this computer");
      break;
    case Guard::paired:
      if (!authed(req)) return errorJ(401, "not paired");
      break;
    case Guard::pairedText:
      if (!authed(req)) return textReply(401, "not paired");
      break;
  }
  if (r.method != Method::any && req.method != "POST") {
    if (r.method == Method::postOnly) return errorJ(405, "POST only");
    return errorJ(401, "not paired");
  }
  return std::nullopt;
}

Routes newMux(const WebFiles& files) {
  Routes r(staticPages(files));
  constexpr std::size_t KiB = 1024;

  // Pairing; the typed code is rate-limited inside.
  r.add({"/api/pair", Guard::open, Method::any, 4 * KiB, pairHandler()});

  // The deck page of a tablet or phone.
  r.add({"/api/deck", Guard::paired, Method::any, kDefaultBodyLimit, deckAnswer});
  r.add({"/api/press", Guard::paired, Method::postElseNotPaired, kDefaultBodyLimit, pressKey});
  r.add({"/api/state", Guard::paired, Method::any, kDefaultBodyLimit, stateAnswer});
  r.add({"/api/icon", Guard::pairedText, Method::any, kDefaultBodyLimit, appIcon});

  // The setup page on this computer.
  r.add({"/api/setup", Guard::local, Method::any, kDefaultBodyLimit, setupAnswer});
  r.add({"/api/qr.png", Guard::local, Method::any, kDefaultBodyLimit, qrImage});
  r.add({"/api/devices/remove", Guard::local, Method::any, kDefaultBodyLimit, removeDevice});
  r.add({"/api/paircode/new", Guard::local, Method::any, kDefaultBodyLimit, newPairCodes});
  r.add({"/api/loginitem", Guard::local, Method::any, kDefaultBodyLimit, loginItem});
  r.add({"/api/accessibility", Guard::local, Method::any, kDefaultBodyLimit, accessibility});
  r.add({"/api/test", Guard::local, Method::any, kDefaultBodyLimit, testAction});

  // The editor, and the smart-home connections.
  addEditorRoutes(r);
  return r;
}

Routes newMux() { return newMux(webFiles()); }

}  // namespace orv
