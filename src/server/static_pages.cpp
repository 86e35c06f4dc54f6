// The pages compiled into the program. "/setup" and "/edit" open only on this computer.
#include <string>

#include "server/guards.hpp"
#include "server/routes.hpp"

namespace orv {

namespace {

std::string contentType(const std::string& name) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
  };
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) {
    if (auto it = types.find(name.substr(dot)); it != types.end()) return it->second;
  }
  return "application/octet-stream";
}

Reply serveStatic(const WebFiles& files, const Request& req) {
  std::string name;
  if (req.path == "/setup" || req.path == "/edit") {
    if (!isLocal(req)) return textReply(403, "Open this on the computer running Orvane.");
    name = req.path.substr(1) + ".html";
  } else if (req.path == "/index.html") {
    Reply r;
    r.status = 301;
    r.location = "/";
    r.cacheControl = "no-cache";
    return r;
  } else if (req.path == "/") {
    name = "index.html";
  } else if (req.path.size() > 1) {
    name = req.path.substr(1);
  }
  auto it = name.empty() ? files.end() : files.find(name);
  if (it == files.end()) {
    Reply r = textReply(404, "404 page not found");
    r.cacheControl = "no-cache";
    return r;
  }
  Reply r;
  r.contentType = contentType(name);
  r.cacheControl = "no-cache";
  r.body.assign(it->second);
  return r;
}

}  // namespace

Handler staticPages(const WebFiles& files) {
  return [files](const Request& req) { return serveStatic(files, req); };
}

}  // namespace orv
