#include "server/http.hpp"

#include <boost/url/parse_query.hpp>
#include <boost/url/params_view.hpp>

namespace orv {

std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (json::sameNameIgnoringCase(k, name)) return v;
  }
  return "";
}

std::string Request::param(std::string_view name) const {
  if (!boost::urls::parse_query(query)) return "";
  boost::urls::encoding_opts opt;
  opt.space_as_plus = true;
  for (auto p : boost::urls::params_view(query, opt)) {
    if (p.key == name) return p.value;
  }
  return "";
}

Reply errorReply(int status, const std::string& sentence) { return jsonReply(status, JsonObject{{"error", boost::json::string(sentence)}}); }

Reply okReply() { return jsonReply(200, JsonObject{{"ok", true}}); }

Reply textReply(int status, const std::string& message) {
  Reply r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = message + "\n";
  return r;
}

}  // namespace orv
