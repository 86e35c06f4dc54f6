// The pages compiled into the program. "/setup" and "/edit" open only on this computer.
// Browsers check back for a newer page each time; an unchanged page costs them a 304.
#include <cstdint>
#include <cstdio>
#include <memory>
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
      {".mp4", "video/mp4"},
  };
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) {
    if (auto it = types.find(name.substr(dot)); it != types.end()) return it->second;
  }
  return "application/octet-stream";
}

// A strong entity tag for a file: its length and a 64-bit FNV-1a hash of its bytes.
std::string entityTag(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char tag[48];
  std::snprintf(tag, sizeof tag, "\"%zx-%016llx\"", bytes.size(), static_cast<unsigned long long>(h));
  return tag;
}

// Whether an If-None-Match value names the tag: "*", or the tag in its list, weak ("W/") or strong.
bool noneMatchNames(std::string_view header, std::string_view tag) {
  std::size_t i = 0;
  while (i < header.size()) {
    const char c = header[i];
    if (c == ' ' || c == '\t' || c == ',') {
      ++i;
    } else if (c == '*') {
      return true;
    } else {
      if (header.compare(i, 2, "W/") == 0) i += 2;
      if (i >= header.size() || header[i] != '"') return false;
      const std::size_t end = header.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      if (header.substr(i, end - i + 1) == tag) return true;
      i = end + 1;
    }
  }
  return false;
}

struct ServedFile {
  std::string_view bytes;
  std::string etag;
};
using Pages = std::map<std::string, ServedFile, std::less<>>;

// The file a path names: "/" is the deck page, "/setup" and "/edit" their pages, the icon stands in
// for "/favicon.ico"; empty when the path names none.
std::string fileName(const std::string& path) {
  if (path == "/") return "index.html";
  if (path == "/setup" || path == "/edit") return path.substr(1) + ".html";
  if (path == "/favicon.ico") return "icon-256.png";
  return path.size() > 1 ? path.substr(1) : "";
}

Reply serveStatic(const Pages& pages, const Request& req) {
  if ((req.path == "/setup" || req.path == "/edit") && !isLocal(req)) {
    return textReply(403, "Open this on the computer running Orvane.");
  }
  Reply r;
  r.cacheControl = "no-cache";
  if (req.path == "/index.html") {
    r.status = 301;
    r.location = "/";
    return r;
  }
  const std::string name = fileName(req.path);
  auto it = pages.find(name);
  if (it == pages.end()) {
    r = textReply(404, "404 page not found");
    r.cacheControl = "no-cache";
    return r;
  }
  r.etag = it->second.etag;
  if (noneMatchNames(req.header("If-None-Match"), r.etag)) {
    r.status = 304;
    return r;
  }
  r.contentType = contentType(name);
  r.body.assign(it->second.bytes);
  return r;
}

}  // namespace

Handler staticPages(const WebFiles& files) {
  auto pages = std::make_shared<Pages>();
  for (const auto& [name, bytes] : files) pages->emplace(std::string(name), ServedFile{bytes, entityTag(bytes)});
  return [pages](const Request& req) { return serveStatic(*pages, req); };
}

}  // namespace orv
