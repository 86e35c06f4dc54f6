#include "net/http_client.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <curl/curl.h>

#include <sys/socket.h>

#include <cstdlib>

#include "os/sockets.hpp"

namespace orv {

namespace {

struct Transfer {
  HttpResponse resp;
  int ownPort = 0;          // no connection may go to this port on this computer
  bool ownRefused = false;  // one was about to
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

// Makes the socket of each connection, to the address it is about to be made
// to: refused (no socket) when that is this program's own port here.
curl_socket_t openSocket(void* user, curlsocktype, struct curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ownPort != 0 && os::portOf(&address->addr) == t->ownPort && os::isThisComputer(&address->addr)) {
    t->ownRefused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// One easy handle and its header list, cleaned up together.
struct Exchange {
  CURL* handle = curl_easy_init();
  struct curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Exchange() {
    curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
};

void setCommonOptions(Exchange& x, const HttpRequest& req, Transfer& t) {
  CURL* c = x.handle;
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.limit.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvane/1.0.2");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, x.error);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
}

void setMethodAndBody(Exchange& x, const HttpRequest& req) {
  CURL* c = x.handle;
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
}

void setHeaders(Exchange& x, const HttpRequest& req) {
  bool hasType = false;
  for (const auto& [name, value] : req.headers) {
    if (curl_strequal(name.c_str(), "Content-Type")) hasType = true;
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    x.headers = curl_slist_append(x.headers, line.c_str());
  }
  if (!hasType) x.headers = curl_slist_append(x.headers, "Content-Type:");  // no form type by default
  x.headers = curl_slist_append(x.headers, "Expect:");
  curl_easy_setopt(x.handle, CURLOPT_HTTPHEADER, x.headers);
}

// The sentence of a failed exchange: curl's detail first, then its short name
// of the failure, so the text always ends in ": " and a short reason (what
// shortNetworkReason shows).
Failure failureOf(CURLcode rc, const std::string& detail) {
  const std::string reason = curl_easy_strerror(rc);
  std::string why = detail;
  if (why.empty()) return fail(reason);
  if (why.size() < reason.size() || why.compare(why.size() - reason.size(), reason.size(), reason) != 0)
    why += ": " + reason;
  return fail(why);
}

}  // namespace

HttpClient::HttpClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

HttpClient::~HttpClient() { curl_global_cleanup(); }

Result<HttpResponse> HttpClient::send(const HttpRequest& req) const {
  Exchange x;
  if (!x.handle) return fail("could not start an HTTP request");
  Transfer t;
  t.maxBody = req.maxBody;
  t.ownPort = ownPort_;
  setCommonOptions(x, req, t);
  setMethodAndBody(x, req);
  setHeaders(x, req);

  const CURLcode rc = curl_easy_perform(x.handle);
  long code = 0;
  curl_easy_getinfo(x.handle, CURLINFO_RESPONSE_CODE, &code);
  const bool answered = t.headerDone && !t.moved && code >= 200;
  if (rc == CURLE_COULDNT_CONNECT && t.ownRefused) return fail(kOwnPortRefused);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.cut) && !(req.keepPartialBody && answered))
    return failureOf(rc, x.error);
  t.resp.status = static_cast<int>(code);
  // A status line without a reason phrase (HTTP/2) gets the standard one.
  if (t.resp.statusLine.empty() || t.resp.statusLine.find(' ') == std::string::npos) {
    std::string reason = reasonFor(t.resp.status);
    t.resp.statusLine = std::to_string(t.resp.status) + (reason.empty() ? "" : " " + reason);
  }
  return std::move(t.resp);
}

std::string escapePathSegment(const std::string& text) {
  if (!text.empty() && text.find_first_not_of('.') == std::string::npos) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) out += "%2E";
    return out;
  }
  return boost::urls::encode(text, boost::urls::pchars);
}

bool isValidAddress(const std::string& url) {
  auto u = boost::urls::parse_uri(url);
  return u.has_value() && u->has_authority() && !u->host().empty();
}

}  // namespace orv
