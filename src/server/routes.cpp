#include "server/routes.hpp"

#include "server/editor_api.hpp"
#include "server/guards.hpp"
#include "server/pairing.hpp"
#include "server/setup_api.hpp"
#include "server/smarthome_api.hpp"
#include "server/tablet_api.hpp"

namespace orv {

void Routes::add(Route r) {
  std::string path = r.path;
  table_.insert_or_assign(std::move(path), std::move(r));
}

const Route* Routes::find(const std::string& path) const {
  auto it = table_.find(path);
  return it == table_.end() ? nullptr : &it->second;
}

std::optional<Reply> Routes::refusal(const Route& r, const Request& req) const {
  // A page of another site open in this computer's browser must not act here.
  if (isLocal(req) && fromForeignPage(req)) return errorReply(403, "only on this computer");
  switch (r.guard) {
    case Guard::open: break;
    case Guard::local:
      if (!isLocal(req)) return errorReply(403, "only on this computer");
      break;
    case Guard::paired:
      if (!isPaired_(req)) return errorReply(401, "not paired");
      break;
    case Guard::pairedText:
      if (!isPaired_(req)) return textReply(401, "not paired");
      break;
  }
  if (r.method != Method::any && req.method != "POST") {
    if (r.method == Method::postOnly) return errorReply(405, "POST only");
    return errorReply(401, "not paired");
  }
  return std::nullopt;
}

Routes makeRoutes(const ApiServices& s, const WebFiles& pages) {
  Routes r(staticPages(pages), [&store = s.store, &clock = s.clock](const Request& req) {
    return isPairedOrLocal(store, clock, req);
  });
  addPairingRoutes(r, s);
  addTabletRoutes(r, s);
  addSetupRoutes(r, s);
  addEditorRoutes(r, s);
  addSmartHomeRoutes(r, s);
  return r;
}

}  // namespace orv
