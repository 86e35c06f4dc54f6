#include "net/http_client.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace orv {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  HttpResponse resp;
  std::size_t maxBody = 0;
  bool cut = false;  // the body reached its limit and reading stopped
  // Of the latest answer: its header ended, and it names another place (a redirect to follow).
  bool headerDone = false, moved = false;
};

std::string reasonFor(int code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {  // a new status line (after a redirect, the last one counts)
    auto sp = line.find(' ');
    t->resp.statusLine = sp == std::string::npos ? "" : line.substr(sp + 1);
    t->headerDone = t->moved = false;
  } else if (line.empty()) {
    t->headerDone = true;
  } else if (line.size() > 9 && curl_strnequal(line.c_str(), "location:", 9)) {
    const int code = std::atoi(t->resp.statusLine.c_str());
    t->moved = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  const size_t room = t->maxBody - t->resp.body.size();
  if (len > room) {
    t->resp.body.append(data, room);
    t->cut = true;
    return 0;  // stops the transfer
  }
  t->resp.body.append(data, len);
  return len;
}

}  // namespace

Result<HttpResponse> httpDo(const HttpRequest& req) {
  globalInit();
  CURL* c = curl_easy_init();
  if (!c) return {{}, "could not start an HTTP request"};
  Transfer t;
  t.maxBody = req.maxBody;
  char errbuf[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.limit.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvane/1.0.2");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  if (req.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (!req.body.empty() || req.method == "POST") {
    if (req.method == "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }

  struct curl_slist* hdrs = nullptr;
  bool hasType = false;
  for (const auto& [name, value] : req.headers) {
    if (curl_strequal(name.c_str(), "Content-Type")) hasType = true;
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    hdrs = curl_slist_append(hdrs, line.c_str());
  }
  if (!hasType) hdrs = curl_slist_append(hdrs, "Content-Type:");  // no form type by default
  hdrs = curl_slist_append(hdrs, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdrs);

  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  curl_slist_free_all(hdrs);
  curl_easy_cleanup(c);

  const bool answered = t.headerDone && !t.moved && code >= 200;
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.cut) && !(req.keepPartialBody && answered)) {
    // The detail first, then curl's short name of the failure, so the text
    // always ends in ": " and a short reason (what shortNetErr shows).
    const std::string reason = curl_easy_strerror(rc);
    std::string why = errbuf;
    if (why.empty()) return {{}, reason};
    if (why.size() < reason.size() || why.compare(why.size() - reason.size(), reason.size(), reason) != 0)
      why += ": " + reason;
    return {{}, why};
  }
  t.resp.status = static_cast<int>(code);
  // A status line without a reason phrase (HTTP/2) gets the standard one.
  if (t.resp.statusLine.empty() || t.resp.statusLine.find(' ') == std::string::npos) {
    std::string reason = reasonFor(t.resp.status);
    t.resp.statusLine = std::to_string(t.resp.status) + (reason.empty() ? "" : " " + reason);
  }
  return {std::move(t.resp), {}};
}

std::string pathSegment(const std::string& text) {
  if (!text.empty() && text.find_first_not_of('.') == std::string::npos) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) out += "%2E";
    return out;
  }
  return boost::urls::encode(text, boost::urls::pchars);
}

bool validAddress(const std::string& url) {
  auto u = boost::urls::parse_uri(url);
  return u.has_value() && u->has_authority() && !u->host().empty();
}

}  // namespace orv
