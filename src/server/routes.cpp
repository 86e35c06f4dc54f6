/*
 * Holds the route table and decides, before a handler runs, whether a request may use its route.
 * Both refusal functions settle the paired question in their own way and then share refusalGiven,
 * so their answers agree. makeRoutes fills the table from each group of routes, with static pages
 * as the fallback.
 */
#include "server/routes.hpp"

#include "server/editor_api.hpp"
#include "server/guards.hpp"
#include "server/pairing.hpp"
#include "server/setup_api.hpp"
#include "server/smarthome_api.hpp"
#include "server/tablet_api.hpp"

namespace orv {

void Routes::add(Route r) {
  // Copied, so the stored route keeps its own path; adding a path again replaces its route.
  std::string path = r.path;
  table_.insert_or_assign(std::move(path), std::move(r));
}

const Route* Routes::find(std::string_view path) const {
  auto it = table_.find(path);
  return it == table_.end() ? nullptr : &it->second;
}

namespace {

bool asksPaired(const Route& r) { return r.guard == Guard::paired || r.guard == Guard::pairedText; }

}  // namespace

std::optional<Reply> Routes::refusal(const Route& r, const Request& req) const {
  // The && skips the paired check, which may wait for the state lock, for routes that do not need
  // it.
  return refusalGiven(r, req, asksPaired(r) && isPaired_(req));
}

// Two levels of none: an empty outer optional means the question is still open and refusal() must
// be asked, while an empty Verdict inside it lets the request through.
std::optional<Verdict> Routes::refusalNow(const Route& r, const Request& req) const {
  if (!asksPaired(r)) return refusalGiven(r, req, false);
  if (!isPairedNow_) return std::nullopt;
  const std::optional<bool> paired = isPairedNow_(req);
  if (!paired) return std::nullopt;
  return refusalGiven(r, req, *paired);
}

std::optional<Reply> Routes::refusalGiven(const Route& r, const Request& req, bool paired) const {
  // A page of another site open in this computer's browser must not act here.
  if (isLocal(req) && fromForeignPage(req)) return errorReply(403, "only on this computer");
  // The guard comes before the method, so a GET from another computer to a local postOnly route
  // gets 403, not 405.
  switch (r.guard) {
    case Guard::open: break;
    case Guard::local:
      if (!isLocal(req)) return errorReply(403, "only on this computer");
      break;
    case Guard::paired:
      if (!paired) return errorReply(401, "not paired");
      break;
    case Guard::pairedText:
      if (!paired) return textReply(401, "not paired");
      break;
  }
  if (r.method != Method::any && req.method != "POST") {
    if (r.method == Method::postOnly) return errorReply(405, "POST only");
    return errorReply(401, "not paired");
  }
  return std::nullopt;
}

Routes makeRoutes(const ApiServices& s, const WebFiles& pages) {
  Routes r(
      staticPages(pages),
      [&store = s.store, &clock = s.clock](const Request& req) { return isPairedOrLocal(store, clock, req); },
      [&store = s.store, &clock = s.clock](const Request& req) { return isPairedOrLocalNow(store, clock, req); });
  addPairingRoutes(r, s);
  addTabletRoutes(r, s);
  addSetupRoutes(r, s);
  addEditorRoutes(r, s);
  addSmartHomeRoutes(r, s);
  return r;
}

}  // namespace orv
